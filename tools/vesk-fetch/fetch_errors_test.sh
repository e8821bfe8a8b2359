#!/usr/bin/env bash
# vesk-fetch's failures as people meet them:
#  - without --home it stops at once with its usage (exit 2) instead of loading through
#    the user's default home;
#  - a load that fails names the page server it dialled. The home's settings name one
#    socket address, while its routing rules send the page to another socket port of the
#    same host (and the same HTTP address, so that the client keeps to it after a
#    failure): the settings' socket address is never dialled and must not be named.
# The page servers are listeners of this script on 127.0.0.1 that take each connection
# and close it at once, noting the port.
#   fetch_errors_test.sh BUILD_DIR OUT_DIR
set -uo pipefail
build=$1
out=$2
fetch="$build/tools/vesk-fetch/vesk-fetch"
rm -rf "$out"
mkdir -p "$out"
umask 077
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# No --home, with a HOME of our own so that no default home of the user's is touched.
HOME="$out/user" "$fetch" --out "$out/none.png" http://example.com/ > "$out/nohome.out" 2> "$out/nohome.err"
status=$?
cat "$out/nohome.err"
[ $status = 2 ] || fail "without --home: exit $status, not 2"
grep -q -- "--home" "$out/nohome.err" || fail "without --home: the message does not ask for --home"
[ ! -e "$out/user" ] || fail "without --home: a default home was made in $out/user"

# Three listeners: the settings' socket address, the routed socket address and the HTTP
# address both share.
python3 - "$out/ports.txt" "$out/connections.txt" << 'PY' &
import socket, sys, select
listeners = []
for _ in range(3):
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    s.listen(16)
    listeners.append(s)
with open(sys.argv[1] + ".new", "w") as f:
    f.write(" ".join(str(s.getsockname()[1]) for s in listeners) + "\n")
import os
os.rename(sys.argv[1] + ".new", sys.argv[1])
log = open(sys.argv[2], "a", buffering=1)
while True:
    ready, _, _ = select.select(listeners, [], [])
    for s in ready:
        connection, _ = s.accept()
        log.write("%d\n" % s.getsockname()[1])
        connection.close()
PY
listener=$!
trap 'kill "$listener" 2> /dev/null || true; wait "$listener" 2> /dev/null || true' EXIT
for _ in $(seq 100); do
  [ -s "$out/ports.txt" ] && break
  sleep 0.1
done
read -r named routed http < "$out/ports.txt" || fail "the listeners gave no ports"

home="$out/home"
mkdir -p "$home/Documents"
cat > "$home/Documents/pellix.ini" << INI
[VeskServer]
Socket=socket://127.0.0.1:$named
Http=http://127.0.0.1:$http/
Cluster=0
DefaultServerType=Socket
UseEncryption=FALSE
[General]
TrafficRoutingDebug=FALSE
[Encryption]
MasterKey=AAAA
INI
# The page server's routing rules: server slot 5 on 127.0.0.1 with the HTTP port and the
# routed socket port, and one rule that sends every address to it.
python3 - "$home/Documents/trmkii.dat" "$http" "$routed" << 'PY'
import struct, sys
def text(b):
    return struct.pack(">H", len(b)) + b
blob = bytes([1]) + bytes([5, 0]) + text(b"127.0.0.1") + struct.pack(">HHH", int(sys.argv[2]), int(sys.argv[3]), 0)
blob += bytes([1]) + text(b"*") + text(b"*") + struct.pack(">H", 0) + text(b"*") + bytes([5])
open(sys.argv[1], "wb").write(blob)
PY

"$fetch" --home "$home" --out "$out/page.png" http://example.com/ > "$out/load.out" 2> "$out/load.err"
status=$?
cat "$out/load.err"
[ $status = 1 ] || fail "a load from a closing page server: exit $status, not 1"
message=$(grep "^vesk-fetch: http://example.com/: not loaded" "$out/load.err") || fail "no message of the failed load"
grep -qx "$named" "$out/connections.txt" && fail "the settings' socket address was dialled after all"
case $message in
  *":$named"*) fail "the message names the settings' socket address, which was never dialled: $message" ;;
esac
dialled=0
for port in $(sort -u "$out/connections.txt"); do
  case $message in *"127.0.0.1:$port"*) dialled=1 ;; esac
done
[ $dialled = 1 ] || fail "the message names no address that was dialled (ports $(sort -u "$out/connections.txt" | tr '\n' ' ')): $message"
echo "vesk-fetch's failures name what they should"
