#!/usr/bin/env bash
# What the programs say when they fail: one table of command lines, each with the exit
# status it must end with and words its standard error must hold (the file, server or
# setting, and the reason). Programs that would write a home must leave it unmade when
# their inputs are wrong.
#   errors_test.sh BUILD_DIR
set -uo pipefail
build=$1
tools="$build/tools"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
printf 'not an image at all' > not-an-image
mkdir empty-bundle dead-home dead-home/Documents
# A home whose settings name a page server nobody listens on (port 1 of loopback), as the
# configured cluster (0) so that the load really goes there.
printf '[VeskServer]\nSocket=socket://127.0.0.1:1\nHttp=http://127.0.0.1:1\nCluster=0\nDefaultServerType=Socket\nUseEncryption=FALSE\n[Encryption]\nMasterKey=AAAA\n' \
  > dead-home/Documents/pellix.ini
# A home whose settings file is a folder that cannot be moved aside (as many damaged copies
# beside it as are ever kept): its settings can never be saved.
mkdir -p blocked-home/Documents/pellix.ini/inside
for copy in "" $(seq -f -%g 2 100); do : > "blocked-home/Documents/pellix.ini.damaged$copy"; done
export HOME="$work/user"
# The desktop libraries under WebKit's network process keep their settings' change marker in
# the runtime folder, and in the home's cache only when there is none: give them one, so
# the check below sees what the programs themselves write.
mkdir -m 700 runtime
export XDG_RUNTIME_DIR="$work/runtime"

failures=0
# zarvo shows pages over WebKit, which needs a display, headless too.
display=()
[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || display=(python3 "$(dirname "$0")/../with-display/with_display.py")
# check STATUS "WORDS" COMMAND...: each run's output goes to files of its own, and a
# failure is marked in the file "failed", so that a check that waits long can run in the
# background (check ... &) beside the others.
check() {
  local expected=$1 words=$2 output
  shift 2
  output=$(mktemp -d "$work/check.XXXXXX")
  timeout 120 "$@" > "$output/out.txt" 2> "$output/err.txt"
  local status=$?
  if [ $status != "$expected" ] || ! grep -qF -- "$words" "$output/err.txt"; then
    echo "FAILED: $* ended with $status (expected $expected), its errors:" >&2
    cat "$output/err.txt" >&2
    echo "  (expected to hold: $words)" >&2
    echo "$*" >> "$work/failed"
  fi
}

check 1 "not-an-image: not a Dovra image (bad magic)" "$tools/dovra-asm/dovra-asm" -d not-an-image
check 1 "missing.dasm: No such file or directory" "$tools/dovra-asm/dovra-asm" missing.dasm -o out.img
check 2 "no output: give -o OUT.img" "$tools/dovra-asm/dovra-asm" not-an-image
check 1 "missing.img: No such file or directory" "$tools/dovra-run/dovra-run" missing.img
check 1 "not-an-image: not a well-formed Dovra image" "$tools/dovra-run/dovra-run" not-an-image
check 2 "--export: expected an export number, got 'abc'" "$tools/dovra-run/dovra-run" not-an-image --export abc
check 2 "--steps: expected a number of steps" "$tools/dovra-run/dovra-run" not-an-image --steps -5
check 1 "missing.vark: No such file or directory" "$tools/vark-dump/cli/vark-dump" missing.vark
check 2 "--width: expected a number of pixels from 16 to 4096, got 'x'" \
  "$tools/vesk-fetch/vesk-fetch" --home new-home --out page.png --width x http://a.example/
check 2 "no picture to write: give --out FILE" "$tools/vesk-fetch/vesk-fetch" --home new-home http://a.example/
check 1 "empty-bundle/ui.dat cannot be used (No such file or directory)" \
  "$tools/vesk-fetch/vesk-fetch" --home new-home --bundle empty-bundle --out page.png http://a.example/
check 1 "empty-bundle/ui.dat cannot be used (No such file or directory)" \
  "$tools/pellix-run/pellix-run" --home new-home --bundle empty-bundle
# The page server's connection gives up after some seconds of retries: the others run
# meanwhile.
check 1 "http://a.example/: not loaded from the page server socket://127.0.0.1:1: " \
  "$tools/vesk-fetch/vesk-fetch" --home dead-home --out page.png http://a.example/ &
dead=$!
check 1 "blocked-home/Documents/pellix.ini: the settings could not be saved: " \
  "$tools/pellix-run/pellix-run" --home blocked-home
check 1 "blocked-home/Documents/pellix.ini: the settings could not be saved: " \
  "${display[@]}" "$build/app/zarvo/zarvo" --home blocked-home --headless --screenshot shot.png
check 1 "zarvo: web pages cannot be shown: WebKit needs a display" \
  env -u DISPLAY -u WAYLAND_DISPLAY "$build/app/zarvo/zarvo" --home no-display-home --headless
# An address given with --url is no command-line error: it is judged as one another
# application hands over, and a refused one is told in the window (typed_address_run.py).
check 1 "missing.png cannot be read as a picture" "$tools/vesk-fetch/vesk-golden-compare" missing.png not-an-image
check 2 "--channel: expected a difference from 0 to 255, got '300'" \
  "$tools/vesk-fetch/vesk-golden-compare" a.png b.png --channel 300
check 1 "no-folder/out.png: cannot be written (No such file or directory)" \
  "$tools/element-atlas/element-atlas-gen" no-folder/out.png
check 1 "not-an-image/skin/menu/arrow.png: cannot be written (Not a directory)" \
  "$tools/skin-images/skin-images-gen" not-an-image
check 1 "missing.vark: cannot be read (No such file or directory)" \
  "$tools/test-page-server/test-page-server" --document missing.vark

wait $dead
[ ! -e "$work/failed" ] || failures=$((failures + $(wc -l < "$work/failed")))
[ ! -e new-home ] || { echo "FAILED: a program made the home though its inputs were wrong" >&2; failures=$((failures + 1)); }
[ ! -e "$HOME" ] || { echo "FAILED: a program wrote into the user's home" >&2; failures=$((failures + 1)); }
[ -d blocked-home/Documents/pellix.ini/inside ] ||
  { echo "FAILED: the settings were saved over what stood in their place" >&2; failures=$((failures + 1)); }
[ ! -e page.png ] || { echo "FAILED: a failed load wrote a picture" >&2; failures=$((failures + 1)); }
[ $failures = 0 ] || exit 1
echo "every failure named its cause"
