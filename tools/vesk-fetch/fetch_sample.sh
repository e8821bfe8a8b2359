#!/usr/bin/env bash
# Loads a page through the page client and writes its picture: writes the sample page's
# document, serves it with the test page server on 127.0.0.1 (a port the system picks),
# points a fresh home's settings at that server, runs vesk-fetch, and stops the server
# again. Prints the load states and events, then where the picture is.
#   fetch_sample.sh BUILD_DIR OUT_DIR [--home DIR] [--program] [--renew-server] [URL]
# Without --home a fresh home is made in OUT_DIR. A given home keeps what it holds: its
# settings are written only when it has none, else they are used as they stand (and may
# name another page server), except that with --renew-server a page server they name
# that no longer answers is replaced by this run's (its two addresses; the other settings
# stay). With --program the bundle's program loads the page (else vesk-fetch's own
# document engine). The URL defaults to the sample page's address; the test page server
# answers every address with the sample page.
set -euo pipefail
# The home holds user data: the owner alone reads it.
umask 077
usage="usage: fetch_sample.sh BUILD_DIR OUT_DIR [--home DIR] [--program] [--renew-server] [URL]"
[ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
build=$1
out=$2
shift 2
home=""
mode=()
renew=0
url=http://sample.zarvo/index.html
url_given=0
while [ $# -gt 0 ]; do
  case $1 in
    --home)
      [ -n "${2:-}" ] || { echo "$usage" >&2; exit 2; }
      home=$2
      shift 2
      ;;
    --program)
      mode=(--program)
      shift
      ;;
    --renew-server)
      renew=1
      shift
      ;;
    -*)
      echo "$usage" >&2
      exit 2
      ;;
    *)
      [ $url_given = 0 ] || { echo "$usage" >&2; exit 2; }
      url=$1
      url_given=1
      shift
      ;;
  esac
done
if [ -z "$home" ]; then
  home="$out/home"
  rm -rf "$home"
fi
mkdir -p "$home/Documents" "$out"

"$build/tools/vesk-fetch/vesk-sample-page" "$out/sample.vark"
"$build/tools/test-page-server/test-page-server" --document "$out/sample.vark" > "$out/server.txt" &
server=$!
trap 'kill "$server" 2> /dev/null || true; wait "$server" 2> /dev/null || true' EXIT
for _ in $(seq 50); do
  [ -s "$out/server.txt" ] && break
  sleep 0.1
done
read -r socket http < "$out/server.txt"
settings="$home/Documents/pellix.ini"

# Whether a socket:// or http:// address's host and port take a connection.
answers() {
  local hostport=${1#*://}
  hostport=${hostport%%/*}
  local host=${hostport%:*} port=${hostport##*:}
  [ -n "$host" ] && [ -n "$port" ] && [ "$port" != "$hostport" ] || return 1
  timeout 2 bash -c 'exec 3<> "/dev/tcp/$0/$1"' "$host" "$port" 2> /dev/null
}

# The settings with [VeskServer]'s Socket and Http set to this run's server (added where
# missing), every other line kept, written whole in place of the old file.
renew_server() {
  awk -v socket="$socket" -v http="$http" '
    function finish() {
      if (!hasSocket) print "Socket=" socket
      if (!hasHttp) print "Http=" http
    }
    /^\[/ { if (inServer) finish(); inServer = ($0 == "[VeskServer]"); if (inServer) seen = 1 }
    inServer && /^Socket=/ { print "Socket=" socket; hasSocket = 1; next }
    inServer && /^Http=/ { print "Http=" http; hasHttp = 1; next }
    { print }
    END { if (inServer) finish(); else if (!seen) { print "[VeskServer]"; finish() } }
  ' "$settings" > "$settings.new"
  mv "$settings.new" "$settings"
}

if [ -e "$settings" ]; then
  named=$(awk '/^\[/ { s = ($0 == "[VeskServer]") } s && /^Socket=/ { sub(/^Socket=/, ""); print; exit }' "$settings")
  if [ $renew = 1 ] && ! answers "$named"; then
    echo "The page server named in $settings (${named:-none}) does not answer: using this run's, $socket"
    renew_server
  else
    echo "Using the page server named in $settings"
  fi
else
  # The test page server is the configured cluster (0), which every request reaches while
  # the server pushes no routes of its own; the cluster's master key is read only by
  # encrypted links.
  cat > "$settings" << INI
[VeskServer]
Socket=$socket
Http=$http
Cluster=0
DefaultServerType=Socket
UseEncryption=FALSE
[General]
TrafficRoutingDebug=FALSE
[Encryption]
MasterKey=AAAA
INI
fi

"$build/tools/vesk-fetch/vesk-fetch" --home "$home" --out "$out/sample.png" \
  "${mode[@]}" "$url"
[ -s "$out/sample.png" ]
echo "The page's picture: $out/sample.png"
