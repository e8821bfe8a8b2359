#!/usr/bin/env bash
# The system's main job for `make run`, given the build folder: the runtime boots the
# bundle's program "ui.dat", and the program loads a page from our own test page server
# (started here and stopped after): the start address given, else the bundled sample page.
# It prints the program's log of the load (each state change, the page's title) and writes
# the painted page as a PNG, whose path it prints last. With --home DIR the runtime runs in
# that home (its page-server settings are written for the test page server when it has
# none).
#   run-main.sh BUILD_DIR [--home DIR] [URL]
set -euo pipefail
build=$1
shift
args=()
while [ $# -gt 0 ]; do
  case $1 in
    --home)
      if [ -z "${2:-}" ]; then
        echo "usage: run-main.sh BUILD_DIR [--home DIR] [URL]" >&2
        exit 2
      fi
      args+=(--home "$2")
      shift 2
      ;;
    -*)
      echo "usage: run-main.sh BUILD_DIR [--home DIR] [URL]" >&2
      exit 2
      ;;
    *)
      args+=("$1")
      shift
      ;;
  esac
done
exec "$(dirname "$0")/vesk-fetch/fetch_sample.sh" "$build" "$build/run" --program "${args[@]}"
