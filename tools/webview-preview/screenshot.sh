#!/usr/bin/env bash
# webview-preview, headless, draws /hello of the loopback test server into a PNG: the file
# must be a PNG of the screen's pixels (320x568 points at scale 2) in more than a handful of
# colours, with the page's word drawn at its top left.
set -euo pipefail
run=$1 server=$2 certificates=$3 out=$4
mkdir -p "$out"
shot=$out/webview.png
rm -f "$shot"
rm -rf "$out/home"
sh "$certificates" "$out/certs" >/dev/null 2>&1
coproc SERVER { exec python3 "$server" "$out/certs"; }
read -r ports <&"${SERVER[0]}"
port=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["http"])' "$ports")
python3 "$(dirname "$0")/../with-display/with_display.py" "$run" --home "$out/home" --headless --url "http://127.0.0.1:$port/hello" --screenshot "$shot"
exec {SERVER[1]}>&-
python3 "$(dirname "$0")/../png-check/png_check.py" "$shot" --size 640x1136 --min-colours 5 --region 14,28,84x26=3
