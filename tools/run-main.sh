#!/usr/bin/env bash
# The system's main job for `make run`, given the build folder: the page client loads a
# sample page from our own test page server (started here and stopped after) through the
# runtime and its document engine, prints the load states and events, and writes the
# painted page as a PNG, whose path it prints last. With --home DIR the runtime runs in
# that home (its page-server settings are written for the test page server).
set -euo pipefail
build=$1
shift
home=""
if [ "${1:-}" = "--home" ] && [ -n "${2:-}" ]; then
  home=$2
elif [ $# -gt 0 ]; then
  echo "usage: run-main.sh BUILD_DIR [--home DIR]" >&2
  exit 2
fi
exec "$(dirname "$0")/vesk-fetch/fetch_sample.sh" "$build" "$build/run" "$home"
