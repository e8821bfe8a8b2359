#!/usr/bin/env bash
# kesto-preview, headless, under an X server of its own: the page of the loopback origin
# reaches the web view through the test proxy. Every request the origin served must have
# come through the proxy, the page's cookie must come back with its subresources, the
# redirected picture must be fetched, and the PNG must be the screen's pixels, not all one
# colour.
set -euo pipefail
run=$1 out=$2
mkdir -p "$out"
shot=$out/kesto.png
rm -f "$shot"
rm -rf "$out/home"
log=$(xvfb-run -a "$run" --home "$out/home" --headless --after 6 --screenshot "$shot")
echo "$log"
grep -q '^origin served 5 requests, the proxy carried 5:' <<< "$log"
grep -q '^  /style.css (cookie: visit=kesto)$' <<< "$log"
grep -q '^  /redirected.svg (cookie: visit=kesto)$' <<< "$log"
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
print('screenshot', sys.argv[1], width, 'x', height)
PY
