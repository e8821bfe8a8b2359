#!/usr/bin/env bash
# webview-preview, headless, draws /hello of the loopback test server into a PNG: the file
# must be a PNG of the screen's pixels (320x568 points at scale 2) that is not all one colour.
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
xvfb-run -a "$run" --home "$out/home" --headless --url "http://127.0.0.1:$port/hello" --screenshot "$shot"
exec {SERVER[1]}>&-
python3 - "$shot" <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n', 'not a PNG'
width, height = struct.unpack('>II', data[16:24])
assert (width, height) == (640, 1136), (width, height)
pixels, at = b'', 8
while at < len(data):
    length, kind = struct.unpack('>I', data[at:at + 4])[0], data[at + 4:at + 8]
    if kind == b'IDAT':
        pixels += data[at + 8:at + 8 + length]
    at += 12 + length
raw = zlib.decompress(pixels)
assert len(set(raw)) > 4, 'the screenshot is all one colour: the page was not drawn'
print('screenshot', width, 'x', height)
PY
