#!/usr/bin/env bash
# kesto-preview, headless, under an X server of its own: the page of the loopback origin
# reaches the web view through the test proxy. Every request the origin served must have
# come through the proxy, the page's cookie must come back with its subresources, the
# redirected picture must be fetched, and the PNG must be the screen's pixels (320x568
# points at scale 2) in more than a handful of colours with the page's heading, its text
# and its first picture drawn where they stand, in colours of their own.
set -euo pipefail
run=$1 out=$2
mkdir -p "$out"
shot=$out/kesto.png
rm -f "$shot"
rm -rf "$out/home"
log=$(python3 "$(dirname "$0")/../with-display/with_display.py" "$run" --home "$out/home" --headless --after 6 --screenshot "$shot")
echo "$log"
grep -q '^origin served 5 requests, the proxy carried 5:' <<< "$log"
grep -q '^  /style.css (cookie: visit=kesto)$' <<< "$log"
grep -q '^  /redirected.svg (cookie: visit=kesto)$' <<< "$log"
python3 "$(dirname "$0")/../png-check/png_check.py" "$shot" --size 640x1136 --min-colours 5 \
  --region 30,60,460x180=3 --region 30,300,560x130=3 --region 32,472,480x160=3
