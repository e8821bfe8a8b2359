#!/usr/bin/env bash
# Loads the sample page through the page client (fetch_sample.sh) and compares its picture
# with the golden one within the tolerance of vesk-golden-compare.
#   golden_sample.sh BUILD_DIR OUT_DIR GOLDEN
# With ZARVO_UPDATE_GOLDENS=1 in the environment the golden is written from the picture
# instead (look at it before committing it).
set -euo pipefail
build=$1
out=$2
golden=$3
"$(dirname "$0")/fetch_sample.sh" "$build" "$out"
if [ "${ZARVO_UPDATE_GOLDENS:-}" = 1 ]; then
  cp "$out/sample.png" "$golden"
  echo "Wrote the golden $golden"
  exit 0
fi
if [ ! -e "$golden" ]; then
  echo "No golden $golden: run with ZARVO_UPDATE_GOLDENS=1 to write it" >&2
  exit 1
fi
"$build/tools/vesk-fetch/vesk-golden-compare" "$out/sample.png" "$golden"
