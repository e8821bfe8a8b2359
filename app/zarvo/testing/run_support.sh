# What the shell runs of this folder share. Sourced, not run; the caller has
# `set -euo pipefail`.
#
#   $source_root: the source tree. $run: the command zarvo runs under, an X server of its
#   own when there is no display (WebKit needs one, headless too).
#   start_test_server WHO
#     the sdk's loopback test server (its sample and hostile pages) as the coprocess
#     `server`, which ends with the script as its standard input closes; sets $port to its
#     HTTP port. WHO names the run in the line that says the server did not start.

source_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
run=()
[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || run=(python3 "$source_root/tools/with-display/with_display.py")

start_test_server() {
  coproc server { exec python3 "$source_root/sdk/network/testing/http_test_server.py" --http-only; }
  local ports
  read -r -t 120 ports <&"${server[0]}" || { echo "$1: the test server did not start" >&2; exit 1; }
  port=$(python3 -c 'import json, sys; print(json.loads(sys.argv[1])["http"])' "$ports")
}
