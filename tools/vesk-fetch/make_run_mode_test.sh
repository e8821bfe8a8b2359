#!/usr/bin/env bash
# `make run` with a mode it does not know stops before it installs, configures or builds
# anything, naming the mode; a known mode still builds that run's own targets.
#   make_run_mode_test.sh SOURCE_DIR
set -uo pipefail
source=$1
fail() {
  echo "FAILED: $*" >&2
  exit 1
}
# Only what make would do is printed (-n); the outer make's flags and mode stay out.
plan() {
  env -u MAKEFLAGS -u MAKELEVEL -u MFLAGS -u MODE make -C "$source" --no-print-directory -n run "$@" 2>&1
}
for mode in typo "vesk x" Vesk; do
  output=$(plan MODE="$mode")
  status=$?
  [ $status != 0 ] || fail "MODE=$mode was not refused"
  grep -qF "unknown MODE $mode" <<< "$output" || fail "MODE=$mode: the refusal does not name it: $output"
  grep -qE 'cmake|install-deps' <<< "$output" && fail "MODE=$mode: something would run before the refusal: $output"
done
output=$(plan MODE=vesk) || fail "MODE=vesk was refused: $output"
grep -qE -- '--target zarvo vesk-sample-page test-page-server$' <<< "$output" ||
  fail "MODE=vesk does not build its run's targets: $output"
output=$(plan) || fail "make run without a mode was refused: $output"
grep -qF 'tools/run-main.sh' <<< "$output" || fail "make run without a mode runs nothing: $output"
echo "make run refuses an unknown mode before building"
