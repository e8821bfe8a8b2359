#!/usr/bin/env bash
# The system's main job for `make run`, given the build folder.
set -euo pipefail
build=$1
echo "Built libraries:"
find "$build" -name 'libzarvo_*.a' -printf '  %f\n' | sort
echo "No runnable program yet."
