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
source "$(dirname "$0")/sample_server.sh"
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

start_sample_server "$build" "$out"
write_sample_settings "$home" "$renew"

"$build/tools/vesk-fetch/vesk-fetch" --home "$home" --out "$out/sample.png" \
  "${mode[@]}" "$url"
python3 "$(dirname "$0")/../png-check/png_check.py" "$out/sample.png" > /dev/null
echo "The page's picture: $out/sample.png"
