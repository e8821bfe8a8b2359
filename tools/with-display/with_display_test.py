#!/usr/bin/env python3
"""with_display.py's own test: under the X server it starts, the command and the processes
it starts keep the usual meaning of SIGTERM, so that a script can stop a server of its own
(a background process ended by SIGTERM reports it). Skips (exit 77) where Xvfb cannot run.
"""
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SKIP = 77


def main():
    if shutil.which("Xvfb") is None:
        print("with_display_test.py: no Xvfb here")
        sys.exit(SKIP)
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    # A long sleep started in the background and stopped at once: it must end by the signal
    # (status 143), not sleep on with the signal ignored.
    script = 'sleep 120 & p=$!; kill -TERM $p; wait $p; echo "ended with $?"'
    run = subprocess.run([sys.executable, os.path.join(HERE, "with_display.py"), "sh", "-c", script], env=env,
                         stdout=subprocess.PIPE, text=True, timeout=280)
    if run.returncode == 127:
        print("with_display_test.py: Xvfb cannot start here")
        sys.exit(SKIP)
    if run.stdout.strip() != "ended with 143":
        sys.exit("with_display_test.py: a process the command started was not ended by SIGTERM: %r" % run.stdout)
    print("with_display_test.py: SIGTERM ends what the command starts")


if __name__ == "__main__":
    main()
