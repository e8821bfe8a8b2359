#!/usr/bin/env bash
# The system's main job for `make run`, given the build folder: the browser, zarvo, in the
# Vesk mode on the sample page of our own test page server (started here and stopped after;
# app/zarvo/testing/vesk_run.sh): the page server lays the page out, the bundle's program loads it
# and the tab's Vark page view paints it; its screen is drawn into a PNG whose path it
# prints, with the page server's log of the addresses it was asked for. Then zarvo runs in
# the same home in the Normal mode (app/zarvo/testing/normal_run.sh): our loopback HTTP test
# server's sample page is handed over to it as another application would, loaded through
# the system's URL protocols, and drawn into a PNG whose path it prints. With --window
# zarvo opens its desktop window on the Vesk-mode page instead.
#
# Each run has a folder of its own under BUILD_DIR/run (made fresh, so that runs at the
# same time keep apart), with a fresh home in it unless --home DIR is given. What the steps
# print (zarvo's launch log, the servers' lines) goes to run.log in that folder; the run
# ends by printing that file's path and the paths of the pictures and lists it made, so
# that they are the last lines a person sees. A step that fails shows the end of the log. A given home
# keeps its settings; when they name a page server that no longer answers (the server of
# an earlier run, stopped with it), the fresh server's addresses replace those two.
#
# The arguments come from the environment variable RUN_ARGS, as `make run RUN_ARGS="..."`
# gives them, read as words without the shell's quoting, so that a URL with "(" or "&"
# reaches the program whole: "--home DIR" (a folder without spaces), "--window", and the
# rest is the URL.
#   RUN_ARGS="[--home DIR] [--window] [URL]" run-main.sh BUILD_DIR
set -euo pipefail
usage='usage: make run [RUN_ARGS="[--home DIR] [--window] [URL]"]
Runs the browser, zarvo, in the Vesk mode on URL (default: the sample page) from a test
page server started for the run, draws its screen into a PNG whose path it prints, with
the page server'\''s log of the addresses it was asked for; then zarvo in the same home in
the Normal mode on the sample page of a loopback HTTP test server, drawn into a PNG whose
path it prints. What the programs log goes to run.log in the run'\''s folder under
BUILD_DIR/run; the run ends by printing its path and the pictures'\'' paths.
  --home DIR   the home zarvo runs in (default: a fresh one in the run'\''s folder)
  --window     open zarvo'\''s desktop window on the Vesk-mode page instead (needs a display)
MODE=vesk: the Vesk-mode run only, without the Normal-mode one after it.
MODE=kesto: the Kesto mode end to end into a headless web view.
MODE=news: the start page'\''s news feed from a sample news service, its settings and an article.'
[ $# = 1 ] || { echo "usage: run-main.sh BUILD_DIR (the arguments in RUN_ARGS)" >&2; exit 2; }
# The printed paths are whole, wherever the person stands.
build=$(cd "$1" && pwd)
log=""
# A fresh run folder, and its log.
new_run() {
  mkdir -p "$build/run"
  out=$(mktemp -d "$build/run/XXXXXX")
  log="$out/run.log"
  : > "$log"
  echo "make run: the log of this run goes to $log"
}
# Runs a step with its output into the log; on failure, the end of the log and status 1.
step() {
  "$@" >> "$log" 2>&1 || {
    local status=$?
    echo "make run: ${1##*/} ended with status $status; the end of its log ($log):" >&2
    tail -n 25 "$log" >&2
    exit 1
  }
}
# The log's path, then the lines the steps print for what they made ("...: /path.png").
report() {
  echo "The log of this run: $log"
  # Which page server the Vesk step used: the home's, or this run's when the home's is gone.
  grep -E '^(Using the page server named|The page server named)' "$log" || true
  grep -vE '^(zarvo\[|\[)' "$log" | grep -E ': /[^ ]+\.(png|txt)$' || true
}
case ${MODE:-} in
  "" | kesto | news | vesk) ;;
  *)
    echo "make run: unknown MODE $MODE (kesto, news or vesk, or none)" >&2
    exit 2
    ;;
esac
# MODE=kesto (make run MODE=kesto): the Kesto mode end to end instead: a web view over the
# system's URL protocols loads a loopback origin's page through the test proxy, headless,
# into a PNG whose path it prints.
if [ "${MODE:-}" = kesto ]; then
  new_run
  step python3 "$(dirname "$0")/with-display/with_display.py" "$build/tools/kesto-preview/kesto-preview" \
    --home "$out/home" --headless --after 6 --screenshot "$out/kesto.png"
  [ -s "$out/kesto.png" ] || { echo "make run: kesto-preview drew no page (its log: $log)" >&2; exit 1; }
  echo "the Kesto page as the web view drew it: $out/kesto.png" >> "$log"
  report
  exit 0
fi
# MODE=news (make run MODE=news): zarvo headless on the start page's news page, fed by the
# sample news service (app/zarvo/testing/news_run.sh), its news settings opened by a tap on the
# gear and the first tile's article opened by a tap on it: three PNGs whose paths it prints.
if [ "${MODE:-}" = news ]; then
  new_run
  step "$(dirname "$0")/../app/zarvo/testing/news_run.sh" "$build" "$out" "$out/home"
  report
  exit 0
fi
read -r -a words <<< "${RUN_ARGS:-}"
url=""
home=""
window=0
for ((i = 0; i < ${#words[@]}; i++)); do
  word=${words[i]}
  case $word in
    -h | --help)
      echo "$usage"
      exit 0
      ;;
    --home)
      if [ $((i + 1)) -ge ${#words[@]} ]; then
        printf 'make run: --home needs a folder\n%s\n' "$usage" >&2
        exit 2
      fi
      i=$((i + 1))
      home=${words[i]}
      ;;
    --window)
      window=1
      ;;
    -*)
      printf 'make run: unknown option %s\n%s\n' "$word" "$usage" >&2
      exit 2
      ;;
    *)
      url=${url:+$url }$word
      ;;
  esac
done
if [ $window = 1 ] && [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "make run: --window needs a display, and neither DISPLAY nor WAYLAND_DISPLAY is set" >&2
  exit 1
fi
new_run
home=${home:-$out/home}
# zarvo in the Vesk mode on the sample page of a test page server, with the settings
# fetch_sample.sh writes (app/zarvo/testing/vesk_run.sh); --window opens its window on the page.
vesk=("$(dirname "$0")/../app/zarvo/testing/vesk_run.sh" "$build" "$out" "$home")
[ $window = 0 ] || vesk+=(--window)
[ -z "$url" ] || vesk+=("$url")
if [ $window = 1 ]; then
  echo "make run: zarvo's window opens on the Vesk-mode page; close it to end"
  step "${vesk[@]}"
  report
  exit 0
fi
step "${vesk[@]}"
# Then the Normal mode in the same home.
[ "${MODE:-}" = vesk ] || step "$(dirname "$0")/../app/zarvo/testing/normal_run.sh" "$build" "$out" "$home"
report
