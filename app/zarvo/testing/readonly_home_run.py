#!/usr/bin/env python3
"""zarvo in a home it cannot write, as a person would meet it. A home an earlier run filled
and that was then made read-only: zarvo runs, shows one alert naming the folder that cannot
be written (its screen, drawn into a PNG, has the alert's words in the middle), logs it
once, and ends with status 1, saying why on standard error. An empty read-only home: zarvo
ends at once with status 1, naming the folder it could not make.

Permissions make the home read-only; root, whom permissions do not stop, gets a read-only
bind mount of it in a mount namespace of the run's own (unshare). Where neither can be
had the test is skipped (status 77).

    readonly_home_run.py BUILD_DIR OUT_DIR
"""
import os
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing written beside the sources
import support  # noqa: E402
from support import SKIP, check_told, display, fail, filled_home  # noqa: E402

# Mounts the home given as $0 read-only over itself, then runs the command that follows.
READ_ONLY_MOUNT = 'mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" && exec "$@"'


def set_writable(home, writable):
    """Permissions of every folder and file of the home, for a user who is not root."""
    for folder, folders, files in os.walk(home):
        for name in files:
            path = os.path.join(folder, name)
            if not os.path.islink(path):
                os.chmod(path, 0o600 if writable else 0o400)
        os.chmod(folder, 0o700 if writable else 0o500)


def read_only_prefix(home):
    """The command prefix that shows zarvo the home read-only, or None when it cannot be had."""
    if os.geteuid() != 0:
        return []
    probe = ["unshare", "-m", "sh", "-c", READ_ONLY_MOUNT, home, "sh", "-c", '! touch "$0/.probe" 2>/dev/null', home]
    try:
        if subprocess.run(probe, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30).returncode == 0:
            return ["unshare", "-m", "sh", "-c", READ_ONLY_MOUNT, home]
    except OSError:
        pass
    return None


def run_read_only(zarvo, home, shot):
    prefix = read_only_prefix(home)
    if prefix is None:
        print("readonly home: no way to make a home read-only here (not root, or no mount namespace)")
        sys.exit(SKIP)
    if os.geteuid() != 0:
        set_writable(home, False)
    try:
        command = prefix + display() + [zarvo, "--home", home, "--headless", "--screenshot", shot]
        return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120)
    finally:
        if os.geteuid() != 0:
            set_writable(home, True)


def main(argv):
    zarvo, out = support.zarvo_and_out(argv)

    # A home an earlier run filled, then read-only.
    home = filled_home(zarvo, out)
    shot = os.path.join(out, "read-only.png")
    named = check_told(run_read_only(zarvo, home, shot), home, shot)

    # An empty home, read-only from the start: nothing to run in.
    empty = os.path.join(out, "empty-home")
    os.makedirs(empty)
    run = run_read_only(zarvo, empty, os.path.join(out, "empty.png"))
    if run.returncode != 1:
        fail("zarvo in the empty read-only home ended with %d, not 1:\n%s" % (run.returncode, run.stderr))
    if ("zarvo: the home cannot be used: cannot make the folder %s" % os.path.join(empty, "")) not in run.stderr:
        fail("zarvo did not name the folder of the empty home it could not make:\n%s" % run.stderr)
    print("readonly home: one alert naming %s, status 1; the empty home refused with status 1" % named)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
