#!/usr/bin/env bash
# Runs every program given as a newcomer first runs it, in an empty folder with an empty
# home and no display:
#   PROGRAM --help             exits 0, prints its usage ("usage: ...") on standard
#                              output and nothing on standard error;
#   PROGRAM --no-such-option   exits 2, names the option and shows the usage on standard
#                              error, prints nothing on standard output;
# and neither run writes any file (in the folder it runs in or in the home).
#   programs_test.sh PROGRAM...
set -uo pipefail
[ $# -gt 0 ] || { echo "usage: programs_test.sh PROGRAM..." >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# Runs the program in a fresh folder; sets rc, out, err and written (the files it left).
run() {
  local dir="$work/run"
  rm -rf "$dir" "$work/out" "$work/err"
  mkdir -p "$dir/home"
  (cd "$dir" && env -u DISPLAY -u WAYLAND_DISPLAY -u ZARVO_HOME -u ZARVO_BUNDLE -u XDG_DATA_HOME HOME="$dir/home" \
    timeout 60 "$@" > "$work/out" 2> "$work/err")
  rc=$?
  out=$(cat "$work/out")
  err=$(cat "$work/err")
  written=$(cd "$dir" && find . -mindepth 1 ! -path ./home | tr '\n' ' '; find home -mindepth 1 | tr '\n' ' ')
}

for program in "$@"; do
  name=$(basename "$program")
  run "$program" --help
  [ $rc = 0 ] || fail "$name --help exited $rc: $err"
  [[ "$out" == "usage: $name"* ]] || fail "$name --help printed no usage on standard output: '$out'"
  [ -z "$err" ] || fail "$name --help wrote to standard error: $err"
  [ -z "$written" ] || fail "$name --help wrote $written"

  run "$program" --no-such-option
  [ $rc = 2 ] || fail "$name --no-such-option exited $rc"
  [[ "$err" == *"--no-such-option"* ]] || fail "$name did not name the unknown option: '$err'"
  [[ "$err" == *"usage: $name"* ]] || fail "$name did not show its usage for an unknown option: '$err'"
  [ -z "$out" ] || fail "$name --no-such-option wrote to standard output: $out"
  [ -z "$written" ] || fail "$name --no-such-option wrote $written"
done
[ $failures = 0 ] || exit 1
echo "$# programs: help and usage as expected"
