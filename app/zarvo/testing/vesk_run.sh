#!/usr/bin/env bash
# The browser in the Vesk mode on the sample page: starts the test page server with the
# sample page (stopped at the end), points the home's runtime settings at it as
# fetch_sample.sh does (a page server they name that no longer answers is replaced by this
# run's), stores the Vesk mode ("Settings_CompressionMode" 3) in the home's user defaults
# and hands zarvo the sample page's address as another application would
# ("zarvo-http://sample.zarvo/index.html", or the URL given: the server answers every
# address with the sample page). The page server lays the page out, the bundle's program
# loads it and the tab's Vark page view paints it. Headless (under an X server of its own when there is
# no display), zarvo draws its screen into OUT/zarvo-vesk.png; with --window it opens its
# desktop window instead, where the page scrolls with the mouse and zooms with Alt and a
# drag. The page server writes each address it is asked for to OUT/requests.txt, whose path
# the run prints at its end (with --window, once the window is closed).
#   vesk_run.sh BUILD_DIR OUT_DIR HOME_DIR [--window] [URL]
set -euo pipefail
usage="usage: vesk_run.sh BUILD_DIR OUT_DIR HOME_DIR [--window] [URL]"
[ $# -ge 3 ] || { echo "$usage" >&2; exit 2; }
build=$1 out=$2 home=$3
shift 3
window=0
url=http://sample.zarvo/index.html
while [ $# -gt 0 ]; do
  case $1 in
    --window) window=1 ;;
    -*) echo "$usage" >&2; exit 2 ;;
    *) url=$1 ;;
  esac
  shift
done
here=$(cd "$(dirname "$0")" && pwd)
source "$here/run_support.sh"
source "$source_root/tools/vesk-fetch/sample_server.sh"
zarvo="$build/app/zarvo/zarvo"
# The home holds user data: the owner alone reads it.
umask 077
mkdir -p "$out" "$home"

start_sample_server "$build" "$out"
write_sample_settings "$home" 1

# The Vesk mode, kept with whatever the home's user defaults already hold.
"$here/set_browsing_mode.py" "$home" vesk

if [ $window = 1 ]; then
  echo "zarvo: opening its window on $url in the Vesk mode (close it to end)"
  "${run[@]}" "$zarvo" --home "$home" --url "zarvo-$url"
  # Once the window is closed, what the run made, as the headless run names it.
  echo "The addresses the page server was asked for: $out/requests.txt"
else
  shot="$out/zarvo-vesk.png"
  rm -f "$shot"
  # The screen is drawn once the page has loaded and been painted (30 s at most).
  "${run[@]}" "$zarvo" --home "$home" --headless --screenshot "$shot" --url "zarvo-$url"
  [ -s "$shot" ] || { echo "vesk run: zarvo drew no screen" >&2; exit 1; }
  echo "zarvo's screen with $url in the Vesk mode: $shot"
  echo "The addresses the page server was asked for: $out/requests.txt"
fi
