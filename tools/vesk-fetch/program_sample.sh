#!/usr/bin/env bash
# The whole `make run` path: the bundle's program loads the sample page from the test page
# server (fetch_sample.sh --program). Checks what the program reported (its states in
# order, ending with the finished document; the page's title, logged by the program and
# given to its listener) and that the picture is the sample page (the golden one, within
# the tolerance of vesk-golden-compare). Then a load from a page server that nobody runs
# (the first run's settings naming a port on which nobody listens) must end in the
# program's connection error and fail.
#   program_sample.sh BUILD_DIR OUT_DIR GOLDEN
set -euo pipefail
build=$1
out=$2
golden=$3
title="Zarvo sample page"
mkdir -p "$out"
log="$out/run.txt"
"$(dirname "$0")/fetch_sample.sh" "$build" "$out" --program > "$log"
cat "$log"

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# Every state line names the state and the load status beside their numbers, as a person
# reads them.
declare -A state_names=([0]=none [1]=started [2]=header [3]=document [5]=complete [6]=stopped [7]="stopped early")
declare -A status_names=([0]=loaded [2]="not loaded")
named='^ui: state changed : state=([0-9]+) \(([a-z ]+)\), status=([0-9]+) \(([a-z ]+)\), percent=[0-9]+$'
check_names() {
  local line
  while read -r line; do
    [[ $line =~ $named ]] || fail "a state line without its names: $line"
    [ "${BASH_REMATCH[2]}" = "${state_names[${BASH_REMATCH[1]}]:-}" ] || fail "a state misnamed: $line"
    [ "${BASH_REMATCH[4]}" = "${status_names[${BASH_REMATCH[3]}]:-}" ] || fail "a status misnamed: $line"
  done < <(grep '^ui: state changed' "$1")
}
check_names "$log"

# The states the program logged, in order: the load starts (1), its document arrives (3)
# and it completes (5) as the last state, the page's load then a good one.
states=$(sed -n 's/^ui: state changed : state=\([0-9]*\) .*/\1/p' "$log" | tr '\n' ' ')
[ "${states%% *}" = 1 ] || fail "the first state is not 1 (started): $states"
[[ " $states" == *" 3 "* ]] || fail "no document state: $states"
sorted=$(echo "$states" | tr ' ' '\n' | grep . | sort -n | tr '\n' ' ')
[ "$states" = "$sorted" ] || fail "the states go back: $states"
last=$(echo "$states" | awk '{ print $NF }')
[ "$last" = 5 ] || fail "the last state is not 5 (complete): $states"
grep '^ui: state changed' "$log" | tail -1 | grep -qF 'status=0 (loaded)' || fail "the completed load is not a good one"
grep -qxF "listener: loading started" "$log" || fail "the listener was not told the start"

# The title: read from the page's header, given with the navigation, and with the end.
url=http://sample.zarvo/index.html
grep -qF "ui: header read : title=\"$title\", width=" "$log" || fail "no header with the title"
grep -qxF "listener: navigated to $url, title \"$title\"" "$log" || fail "the listener was not told the navigation"
grep -qxF "ui: document finished : title=\"$title\", url=\"$url\"" "$log" ||
  fail "the program did not report the finished document"
grep -qxF "listener: loading ended" "$log" || fail "the listener was not told the end"
grep -qxF "title: $title" "$log" || fail "no title line"

"$build/tools/vesk-fetch/vesk-golden-compare" "$out/sample.png" "$golden"

# A home that names a page server nobody runs reaches nobody. The first run's own port is
# not that address: once its server stopped, a page server of another test running at
# the same time may be given the same port. A port held bound without listening, for as
# long as the check runs, refuses every connection and cannot be given to anyone else.
coproc HOLD {
  exec python3 -c '
import socket, sys
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1], flush=True)
sys.stdin.read()
'
}
trap 'kill "$HOLD_PID" 2> /dev/null || true' EXIT
read -r held <&"${HOLD[0]}"
[ -n "$held" ] || fail "no port could be held for the unreachable page server"
home="$out/unreachable"
rm -rf "$home"
mkdir -p "$home/Documents"
sed -e "s|^Socket=.*|Socket=socket://127.0.0.1:$held|" -e "s|^Http=.*|Http=http://127.0.0.1:$held|" \
  "$out/home/Documents/pellix.ini" > "$home/Documents/pellix.ini"
failed="$out/unreachable.txt"
if "$(dirname "$0")/fetch_sample.sh" "$build" "$out/gone" --home "$home" --program > "$failed"; then
  cat "$failed"
  fail "a load from a stopped page server succeeded"
fi
cat "$failed"
grep -q '^ui: connection error : kind=' "$failed" || fail "the program did not log the connection error"
grep -qxF "listener: the connection failed" "$failed" || fail "the listener was not told the failure"
check_names "$failed"
grep '^ui: state changed' "$failed" | tail -1 | grep -qF 'state=7 (stopped early), status=2 (not loaded)' ||
  fail "the load did not end stopped before any content (7) without a good load"
! grep -q '^ui: document finished' "$failed" || fail "a failed load was reported finished"
