#!/usr/bin/env bash
# The system's main job for `make run`, given the build folder: boot the runtime headless
# with the generated bundle, in the home given with --home (default: the user's data
# folder), print the boot-stage line and the program's log lines, and exit.
set -euo pipefail
build=$1
shift
exec "$build/tools/pellix-run/pellix-run" --bundle "$build/bundle" "$@"
