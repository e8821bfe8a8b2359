#!/usr/bin/env bash
# `make run`'s script as people run it: two runs at the same time, then two runs one after
# the other in the same home (the second finds the first run's page server gone and must
# use its own, keeping the home's other settings), a URL with "(" and "&", its usage on
# --help and on an unknown option, and --window without a display. Every run also draws
# zarvo's screen in the Normal mode (640x1136 pixels).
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
echo "make run: every case passed"
