#!/usr/bin/env bash
# The browser in the Normal mode on a page of our own: starts the loopback HTTP test
# server (sdk/network/testing/http_test_server.py, stopped at the end), stores the Normal
# mode ("Settings_CompressionMode" 1) in the home's user defaults, and hands zarvo the
# server's sample page as another application would ("zarvo-http://127.0.0.1:PORT/sample").
# Headless (under an X server of its own when there is no display), zarvo draws its screen into
# OUT/zarvo-normal.png once the page has loaded; with --window it opens its desktop window
# instead. The User-Agent fields the server received are written to OUT/agents.json.
# Headless, it first shows a new tab in a fresh home (OUT/new-tab-home) whose Speed Dial
# the speed-dial tool has given the sample page: OUT/zarvo-new-tab.png.
#   normal_run.sh BUILD_DIR OUT_DIR HOME_DIR [--window]
set -euo pipefail
[ $# -ge 3 ] || { echo "usage: normal_run.sh BUILD_DIR OUT_DIR HOME_DIR [--window]" >&2; exit 2; }
build=$1 out=$2 home=$3 window=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/run_support.sh"
zarvo="$build/app/zarvo/zarvo"
mkdir -p "$out" "$home"

start_test_server "normal run"
url="http://127.0.0.1:$port/sample"

# The Normal mode, kept with whatever the home's user defaults already hold.
"$here/set_browsing_mode.py" "$home" normal
if [ "$window" = --window ]; then
  echo "zarvo: opening its window on $url (close it to end)"
  "${run[@]}" "$zarvo" --home "$home" --url "zarvo-$url"
else
  # A new tab in a fresh home: the Speed Dial with the Bookmarks folder and the sample page.
  fresh="$out/new-tab-home" new_tab="$out/zarvo-new-tab.png"
  rm -rf "$fresh" "$new_tab"
  mkdir -p "$fresh"
  "$here/set_browsing_mode.py" "$fresh" normal
  "$build/tools/speed-dial/speed-dial" --home "$fresh" --add "Sample page" "$url" >/dev/null ||
    { echo "normal run: the sample page could not be put on the Speed Dial" >&2; exit 1; }
  "${run[@]}" "$zarvo" --home "$fresh" --headless --screenshot "$new_tab"
  [ -s "$new_tab" ] || { echo "normal run: zarvo drew no new tab" >&2; exit 1; }
  echo "zarvo's new tab with the sample page on its Speed Dial: $new_tab"

  shot="$out/zarvo-normal.png"
  rm -f "$shot"
  # The picture is taken once no web view has been loading for a moment (the Speed Dial
  # tab's placeholder ends its load before the sample page does).
  "${run[@]}" "$zarvo" --home "$home" --headless --screenshot "$shot" --url "zarvo-$url"
  [ -s "$shot" ] || { echo "normal run: zarvo drew no screen" >&2; exit 1; }
  echo "zarvo's screen with $url in the Normal mode: $shot"
fi
curl -s --max-time 10 "http://127.0.0.1:$port/agents" > "$out/agents.json"
