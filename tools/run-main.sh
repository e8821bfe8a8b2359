#!/usr/bin/env bash
# The system's main job for `make run`, given the build folder: until the runtime host
# exists, assemble the sample program and run it in the Dovra VM.
set -euo pipefail
build=$1
root=$(cd "$(dirname "$0")/.." && pwd)
image="$build/fib25.img"
"$build/tools/dovra-asm/cli/dovra-asm" "$root/tools/dovra-run/fib25.dasm" -o "$image"
"$build/tools/dovra-run/dovra-run" "$image"
