#!/usr/bin/env bash
# webview-preview, headless, draws a page of the loopback test server into a PNG: the file
# must be a PNG of the screen's pixels (320x568 points at scale 2) showing that page. The
# page (served by /respond) is one no other page looks like: green from edge to edge, a
# yellow block of 120x60 points at 20,20 and the word "hello" in white below it. Its colours
# are probed at the screen's corners and in the block, and the word's place must hold text:
# a server's "not found", an empty page or a blank screen is white or one colour there.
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
page='<!DOCTYPE html><meta name="viewport" content="width=device-width">
<body style="margin:0;background:#1e6e50">
<div style="margin:20px;width:120px;height:60px;background:#f0b428"></div>
<p style="margin:20px;font:bold 40px sans-serif;color:#ffffff">hello</p></body>'
body=$(python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1], safe=""))' "$page")
python3 "$(dirname "$0")/../with-display/with_display.py" "$run" --home "$out/home" --headless \
  --url "http://127.0.0.1:$port/respond?type=text/html&body=$body" --screenshot "$shot"
exec {SERVER[1]}>&-
green=30,110,80 yellow=240,180,40
python3 "$(dirname "$0")/../png-check/png_check.py" "$shot" --size 640x1136 --min-colours 5 \
  --pixel 10,10=$green --pixel 630,1130=$green --pixel 600,100=$green \
  --pixel 44,44=$yellow --pixel 160,100=$yellow --pixel 276,156=$yellow --region 40,220,200x70=20
