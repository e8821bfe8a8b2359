#!/usr/bin/env bash
# The browser on the start page's news feed: starts the sample news service
# (news/engine/testing/news_test_service.py --sample, plain HTTP on 127.0.0.1: sixteen
# articles, with pictures each of its own colour or of text alone, in categories with
# icons; stopped at the end), stores its
# addresses and the Normal mode in the home's user defaults, and opens the start page's
# news page ("zarvo:startpage?news") as a person would at the command line (--open).
# Headless (under an X server of its own when there is no display), zarvo draws its screen into
# OUT/zarvo-news.png once the feed has its tiles; then, in the same home, a tap on the news
# header's gear opens the news settings, drawn into OUT/zarvo-news-settings.png, and a tap on
# the feed's first tile opens its article, drawn into OUT/zarvo-news-article.png once the
# article's first page picture is in (the article view waits while its page spins).
#   news_run.sh BUILD_DIR OUT_DIR HOME_DIR
set -euo pipefail
[ $# = 3 ] || { echo "usage: news_run.sh BUILD_DIR OUT_DIR HOME_DIR" >&2; exit 2; }
build=$1 out=$2 home=$3
here=$(cd "$(dirname "$0")" && pwd)
source_root=$(cd "$here/../../.." && pwd)
zarvo="$build/app/zarvo/zarvo"
mkdir -p "$out" "$home"

# The service runs until its standard input closes: the coprocess ends with this script.
coproc service { exec python3 "$source_root/news/engine/testing/news_test_service.py" --sample; }
read -r -t 120 ports <&"${service[0]}" || { echo "news run: the news service did not start" >&2; exit 1; }
api=$(python3 -c 'import json, sys; print(json.loads(sys.argv[1])["api"])' "$ports")
assets=$(python3 -c 'import json, sys; print(json.loads(sys.argv[1])["assets"])' "$ports")

# The service's addresses (a loopback address: the API over plain HTTP), kept with whatever
# else the home's user defaults hold; written whole, readable by the owner alone.
"$here/set_browsing_mode.py" "$home" normal
python3 - "$home" "127.0.0.1:$api" "127.0.0.1:$assets" <<'PY'
import os, plistlib, sys
path = os.path.join(sys.argv[1], "Library", "Preferences", "com.zarvo.browser.plist")
with open(path, "rb") as f:
    values = plistlib.load(f)
values.update({"NewsAPIHost": sys.argv[2], "NewsAssetHost": sys.argv[3], "NewsAdHost": sys.argv[3]})
with open(path + ".tmp", "wb") as f:
    plistlib.dump(values, f, fmt=plistlib.FMT_BINARY)
os.chmod(path + ".tmp", 0o600)
os.replace(path + ".tmp", path)
PY

run=()
[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || run=(python3 "$source_root/tools/with-display/with_display.py")
shot="$out/zarvo-news.png"
rm -f "$shot"
"${run[@]}" "$zarvo" --home "$home" --headless --open "zarvo:startpage?news" --screenshot "$shot"
[ -s "$shot" ] || { echo "news run: zarvo drew no screen" >&2; exit 1; }
echo "zarvo's news feed from the sample news service: $shot"

# The gear at the right end of the news header, in points of the phone's screen.
settings="$out/zarvo-news-settings.png"
rm -f "$settings"
"${run[@]}" "$zarvo" --home "$home" --headless --open "zarvo:startpage?news" --tap 296,50 --screenshot "$settings"
[ -s "$settings" ] || { echo "news run: zarvo drew no settings" >&2; exit 1; }
echo "zarvo's news settings: $settings"

# The first tile's picture, below the news header at the feed's left edge, in points.
article="$out/zarvo-news-article.png"
rm -f "$article"
"${run[@]}" "$zarvo" --home "$home" --headless --open "zarvo:startpage?news" --tap 40,100 --screenshot "$article"
[ -s "$article" ] || { echo "news run: zarvo drew no article" >&2; exit 1; }
echo "zarvo's news article: $article"
