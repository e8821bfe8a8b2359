#!/usr/bin/env python3
"""One zarvo per home, as a person meets it from a terminal. A first zarvo runs headless on a
home; a second launched on the same home must end at once with status 1, saying that the
home is in use and naming the first one's process number, without launching (nothing of
the home read or written). Once the first has ended (SIGTERM), a launch on the home runs
as ever. Then a zarvo killed with SIGKILL leaves its lock file behind, naming it: the next
launch must not be blocked by it.

    home_lock_run.py BUILD_DIR OUT_DIR
"""
import os
import signal
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing written beside the sources
import support  # noqa: E402
from support import fail  # noqa: E402

LOCK_FILE = "zarvo.lock"
# How long a launch may take to be through, and a stopped zarvo to end, on a busy machine.
LAUNCH_WAIT = 120
END_WAIT = 60
LAUNCHED = "launch: done"


def start(zarvo, home, log_path):
    """A zarvo running headless on the home until stopped, once its launch is through."""
    log = open(log_path, "wb")
    process = subprocess.Popen([zarvo, "--home", home, "--headless"], stdout=log, stderr=subprocess.STDOUT)
    deadline = time.monotonic() + LAUNCH_WAIT
    while time.monotonic() < deadline and process.poll() is None:
        with open(log_path, errors="replace") as f:
            if LAUNCHED in f.read():
                return process
        time.sleep(0.1)
    process.kill()
    process.wait()
    fail("the zarvo on %s did not launch (status %s)" % (home, process.returncode), open(log_path).read())


def launch(zarvo, home, shot):
    """A whole headless launch that draws its screen and ends: its status and output."""
    run = subprocess.run([zarvo, "--home", home, "--headless", "--screenshot", shot], stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, text=True, timeout=300)
    return run.returncode, run.stdout


def main(argv):
    support.under_display()
    zarvo, out = support.zarvo_and_out(argv)
    home = support.set_browsing_mode(os.path.join(out, "home"), support.NORMAL)
    lock_file = os.path.join(home, LOCK_FILE)

    first = start(zarvo, home, os.path.join(out, "first.log"))
    try:
        status, log = launch(zarvo, home, os.path.join(out, "second.png"))
        if status != 1:
            fail("a second zarvo on the home in use ended with %d, not 1" % status, log)
        said = "the home %s is in use by another zarvo (process %d)" % (home, first.pid)
        if said not in log:
            fail("the second zarvo did not say %r" % said, log)
        if "launch: will finish launching" in log or os.path.exists(os.path.join(out, "second.png")):
            fail("the second zarvo launched before it ended", log)
        print("a second zarvo on the home in use: status 1, \"%s\"" % said, flush=True)
    finally:
        first.send_signal(signal.SIGTERM)
        try:
            first.wait(timeout=END_WAIT)
        except subprocess.TimeoutExpired:
            first.kill()
            first.wait()
    if first.returncode != 0:
        fail("the first zarvo ended with %d after SIGTERM" % first.returncode, open(os.path.join(out, "first.log")).read())

    status, log = launch(zarvo, home, os.path.join(out, "after.png"))
    if status != 0:
        fail("a zarvo on the home once the first had ended ended with %d" % status, log)
    print("once the first has ended, the home takes a zarvo again", flush=True)

    killed = start(zarvo, home, os.path.join(out, "killed.log"))
    killed.send_signal(signal.SIGKILL)
    killed.wait()
    with open(lock_file) as f:
        left = f.read().strip()
    if left != str(killed.pid):
        fail("the killed zarvo's lock file names %r, not its process %d" % (left, killed.pid))
    status, log = launch(zarvo, home, os.path.join(out, "after-kill.png"))
    if status != 0:
        fail("the lock file left by a killed zarvo blocked the next launch (status %d)" % status, log)
    print("the lock file left by a zarvo killed with SIGKILL (naming %s) blocks nothing" % left, flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
