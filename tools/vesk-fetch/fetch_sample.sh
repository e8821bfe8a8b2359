#!/usr/bin/env bash
# Loads the sample page through the page client and writes its picture: writes the sample
# page's document, serves it with the test page server on 127.0.0.1 (a port the system
# picks), points a fresh home's settings at that server, runs vesk-fetch, and stops the
# server again. Prints the load states and events, then where the picture is.
#   fetch_sample.sh BUILD_DIR OUT_DIR [HOME_DIR]
# Without HOME_DIR a fresh home is made in OUT_DIR. A given home keeps what it holds: its
# settings are written only when it has none, else they are used as they stand.
set -euo pipefail
# The home holds user data: the owner alone reads it.
umask 077
build=$1
out=$2
home=${3:-}
if [ -z "$home" ]; then
  home="$out/home"
  rm -rf "$home"
fi
mkdir -p "$home/Documents" "$out"

"$build/tools/vesk-fetch/vesk-sample-page" "$out/sample.vark"
"$build/tools/test-page-server/cli/test-page-server" --document "$out/sample.vark" > "$out/server.txt" &
server=$!
trap 'kill "$server" 2> /dev/null || true; wait "$server" 2> /dev/null || true' EXIT
for _ in $(seq 50); do
  [ -s "$out/server.txt" ] && break
  sleep 0.1
done
read -r socket http < "$out/server.txt"
settings="$home/Documents/pellix.ini"
if [ -e "$settings" ]; then
  echo "Using the page server named in $settings"
else
  cat > "$settings" << INI
[VeskServer]
Socket=$socket
Http=$http
DefaultServerType=Socket
UseEncryption=FALSE
[General]
TrafficRoutingDebug=FALSE
INI
fi

"$build/tools/vesk-fetch/vesk-fetch" --home "$home" --bundle "$build/bundle" --out "$out/sample.png" \
  http://sample.zarvo/index.html
[ -s "$out/sample.png" ]
echo "The sample page's picture: $out/sample.png"
