# The sample page's test page server and the settings that point a home at it, for the
# scripts that load the sample page (fetch_sample.sh, app/zarvo/testing/vesk_run.sh). Sourced, not
# run; the caller has `set -euo pipefail`.
#
#   start_sample_server BUILD_DIR OUT_DIR
#     writes the sample page's document to OUT_DIR/sample.vark and serves it with the test
#     page server on 127.0.0.1 (a port the system picks), which answers every address with
#     it; sets $socket and $http to its two addresses and $sample_server to its process,
#     which an EXIT trap stops.
#   write_sample_settings HOME_DIR RENEW
#     HOME_DIR/Documents/pellix.ini: written when the home has none; otherwise used as it
#     stands (it may name another page server), except that with RENEW=1 a page server it
#     names that no longer answers is replaced by this run's (its two addresses; the other
#     settings stay). Prints which it did when it keeps a file.

start_sample_server() {
  local build=$1 out=$2
  "$build/tools/vesk-fetch/vesk-sample-page" "$out/sample.vark"
  # An earlier run's file would name that run's port until the new server's output replaces
  # it, which on a busy machine can take seconds: it goes first.
  rm -f "$out/server.txt"
  "$build/tools/test-page-server/test-page-server" --document "$out/sample.vark" --log "$out/requests.txt" > "$out/server.txt" &
  sample_server=$!
  trap 'kill "$sample_server" 2> /dev/null || true; wait "$sample_server" 2> /dev/null || true' EXIT
  # Its one line, whole (it ends with a newline); a server that ended gives none.
  local waited
  for waited in $(seq 300); do
    [ -s "$out/server.txt" ] && [ -z "$(tail -c 1 "$out/server.txt")" ] && break
    kill -0 "$sample_server" 2> /dev/null || break
    sleep 0.1
  done
  socket="" http=""
  [ -s "$out/server.txt" ] && { read -r socket http < "$out/server.txt" || true; }
  if [ -z "$socket" ] || [ -z "$http" ]; then
    echo "the test page server gave no addresses (waited $((waited / 10)) s)" >&2
    exit 1
  fi
}

# Whether a socket:// or http:// address's host and port take a connection.
sample_server_answers() {
  local hostport=${1#*://}
  hostport=${hostport%%/*}
  local host=${hostport%:*} port=${hostport##*:}
  [ -n "$host" ] && [ -n "$port" ] && [ "$port" != "$hostport" ] || return 1
  timeout 2 bash -c 'exec 3<> "/dev/tcp/$0/$1"' "$host" "$port" 2> /dev/null
}

# The settings with [VeskServer]'s Socket and Http set to this run's server (added where
# missing), every other line kept, written whole in place of the old file.
renew_sample_server() {
  local settings=$1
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

write_sample_settings() {
  local home=$1 renew=$2
  local settings="$home/Documents/pellix.ini"
  mkdir -p "$home/Documents"
  if [ -e "$settings" ]; then
    local named
    named=$(awk '/^\[/ { s = ($0 == "[VeskServer]") } s && /^Socket=/ { sub(/^Socket=/, ""); print; exit }' "$settings")
    if [ "$renew" = 1 ] && ! sample_server_answers "$named"; then
      echo "The page server named in $settings (${named:-none}) does not answer: using this run's, $socket"
      renew_sample_server "$settings"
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
}
