#!/usr/bin/env bash
# A page kept in the URL cache across launches: starts the loopback HTTP test server
# (sdk/network/testing/http_test_server.py, stopped at the end), stores the Normal mode in
# a fresh home, and runs zarvo headless twice in that home on the server's sample page
# that caches may keep for a day ("/sample/kept"). Each launch draws its screen into
# OUT/zarvo-<n>.png once its pages have loaded and ends. The paths the server received
# are written to OUT/log.json.
#   cached_page_run.sh BUILD_DIR OUT_DIR
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: cached_page_run.sh BUILD_DIR OUT_DIR" >&2; exit 2; }
build=$1 out=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/run_support.sh"
zarvo="$build/app/zarvo/zarvo"
rm -rf "$out"
mkdir -p "$out/home"

start_test_server "cached page run"
url="http://127.0.0.1:$port/sample/kept"

"$here/set_browsing_mode.py" "$out/home" normal
for launch in 1 2; do
  shot="$out/zarvo-$launch.png"
  "${run[@]}" "$zarvo" --home "$out/home" --headless --screenshot "$shot" --url "zarvo-$url"
  [ -s "$shot" ] || { echo "cached page run: launch $launch drew no screen" >&2; exit 1; }
done
curl -s --max-time 10 "http://127.0.0.1:$port/log" > "$out/log.json"
echo "cached page run: the server's log is in $out/log.json"
