#!/usr/bin/env bash
# `make run`'s script as people run it: two runs at the same time, then two runs one after
# the other in the same home (the second finds the first run's page server gone and must
# use its own, keeping the home's other settings), a URL with "(" and "&", its usage on
# --help and on an unknown option, --window without a display, and --window under an X server
# of its own, whose run ends with the paths it made once the window is closed. Every headless
# run also draws zarvo's screen in the Normal mode (640x1136 pixels).
#   run_main_test.sh BUILD_DIR OUT_DIR
set -uo pipefail
build=$1
out=$2
script="$(dirname "$0")/../run-main.sh"
rm -rf "$out"
mkdir -p "$out"
fail() {
  echo "FAILED: $*" >&2
  exit 1
}
# Runs make run's script with RUN_ARGS; its output in $out/$1.txt; both screens it printed
# must be pictures at the phone's size with something drawn on them.
screen_of() {
  local name=$1 mode=$2 screen
  screen=$(sed -n "s/^zarvo's screen with .* in the $mode mode: //p" "$out/$name.txt")
  [ -n "$screen" ] || fail "run $name printed no screen of zarvo in the $mode mode"
  python3 "$(dirname "$0")/../png-check/png_check.py" "$screen" --size 640x1136 > /dev/null ||
    fail "run $name: zarvo's $mode-mode screen is not the phone's"
  echo "$screen"
}
run() {
  local name=$1
  RUN_ARGS=$2 "$script" "$build" > "$out/$name.txt" 2>&1
  local status=$?
  cat "$out/$name.txt"
  [ $status = 0 ] || fail "run $name ended with $status"
  screen_of "$name" Vesk > "$out/$name.picture" || exit 1
  screen_of "$name" Normal > /dev/null || exit 1
  sed -n "s/^The addresses the page server was asked for: //p" "$out/$name.txt" > "$out/$name.requests"
  [ -s "$(cat "$out/$name.requests")" ] || fail "run $name: the page server was asked for nothing"
}

# Two at once: each in a folder of its own.
run first "" &
first=$!
run second "" &
second=$!
wait $first || fail "the first of two runs at once failed"
wait $second || fail "the second of two runs at once failed"
[ "$(cat "$out/first.picture")" != "$(cat "$out/second.picture")" ] || fail "two runs wrote the same picture"

# A URL with "(" and "&" reaches the page server whole (a text with spaces is no URL:
# zarvo refuses it). In a folder of its own, beside the two runs in one home below.
url='http://sample.zarvo/a(b).html?x=1&y=2'
run url "$url" > "$out/url.output" &
url_run=$!

# Twice in the same home, whose settings hold one more key the runs must keep.
home="$out/home"
run home1 "--home $home"
grep -qxF "Using the page server named in $home/Documents/pellix.ini" "$out/home1.txt" &&
  fail "a fresh home was taken for one with settings"
printf '[Extra]\nKept=yes\n' >> "$home/Documents/pellix.ini"
run home2 "--home $home"
grep -q "does not answer: using this run's" "$out/home2.txt" || fail "the stopped page server was not replaced"
grep -qxF "Kept=yes" "$home/Documents/pellix.ini" || fail "the home's other settings were lost"
[ "$(grep -c '^Socket=' "$home/Documents/pellix.ini")" = 1 ] || fail "the page server is named twice"

wait $url_run
status=$?
cat "$out/url.output"
[ $status = 0 ] || fail "the run with a URL failed"
grep -qxF "$url" "$(cat "$out/url.requests")" || fail "the URL did not reach the page server whole"

# Its own usage, not the inner scripts'.
RUN_ARGS=--help "$script" "$build" > "$out/help.txt" 2>&1 || fail "--help failed"
grep -q '^usage: make run' "$out/help.txt" || fail "no usage for --help"
RUN_ARGS=--bogus "$script" "$build" > "$out/bogus.txt" 2>&1
[ $? = 2 ] || fail "an unknown option was not refused with 2"
grep -q '^usage: make run' "$out/bogus.txt" || fail "no usage for an unknown option"
grep -q -- '--bogus' "$out/bogus.txt" || fail "the unknown option was not named"
# The desktop window needs a display: without one the run says so and fails.
env -u DISPLAY -u WAYLAND_DISPLAY RUN_ARGS=--window "$script" "$build" > "$out/window.txt" 2>&1
[ $? != 0 ] || fail "--window without a display did not fail"
grep -q 'needs a display' "$out/window.txt" || fail "--window without a display did not say why"

# The window run, under an X server of its own: once zarvo's window shows, it is closed as a
# desktop closes it (SIGTERM to the window's process, which keeps its session); the run then
# ends by printing the paths of its log and of the page server's requests, as the headless
# run does. Where Xvfb or xdotool cannot run, this case is left out.
window_run() {
  local script=$1 build=$2 home=$3 output=$4 wid="" pid="" i
  RUN_ARGS="--home $home --window" "$script" "$build" > "$output" 2>&1 &
  local run=$!
  # zarvo's launch takes a while on a busy machine: up to two minutes.
  for ((i = 0; i < 1200; i++)); do
    wid=$(xdotool search --onlyvisible --name '^Zarvo$' 2> /dev/null | head -n 1)
    [ -n "$wid" ] && pid=$(xdotool getwindowpid "$wid" 2> /dev/null)
    [ -n "$pid" ] && break
    kill -0 $run 2> /dev/null || break
    sleep 0.1
  done
  if [ -z "$pid" ]; then
    echo "FAILED: the window run showed no window of zarvo" >> "$output"
    kill $run 2> /dev/null
    wait $run
    return 1
  fi
  # The page the window shows has been asked of the page server (the run's folder is the
  # one its first line names) before the window is closed.
  local folder
  folder=$(sed -n '1s/^make run: the log of this run goes to \(.*\)\/run.log$/\1/p' "$output")
  for ((i = 0; i < 1200; i++)); do
    [ -n "$folder" ] && grep -qxF "http://sample.zarvo/index.html" "$folder/requests.txt" 2> /dev/null && break
    sleep 0.1
  done
  kill -TERM "$pid"
  wait $run
}
if command -v Xvfb > /dev/null && command -v xdotool > /dev/null; then
  export -f window_run
  # Never a display of the person's: the X server's only window is this run's.
  env -u DISPLAY -u WAYLAND_DISPLAY python3 "$(dirname "$0")/../with-display/with_display.py" \
    bash -c 'window_run "$@"' window_run "$script" "$build" "$out/window-home" "$out/window-run.txt"
  status=$?
  cat "$out/window-run.txt"
  [ $status = 0 ] || fail "the window run ended with $status"
  # Its last lines: the log's path (then which page server it used, when it kept the
  # home's), then the requests' path; both files are there, and the page server was asked
  # for the sample page.
  log=$(tail -n 3 "$out/window-run.txt" | sed -n 's/^The log of this run: //p')
  requests=$(tail -n 1 "$out/window-run.txt" | sed -n 's/^The addresses the page server was asked for: //p')
  [ -n "$log" ] && [ -s "$log" ] || fail "the window run did not end with the path of its log"
  [ -n "$requests" ] || fail "the window run did not end with the path of the page server's requests"
  grep -qxF "http://sample.zarvo/index.html" "$requests" || fail "the window run's requests ($requests) lack the sample page"
else
  echo "make run: the window run is left out (no Xvfb or xdotool here)"
fi
echo "make run: every case passed"
