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
import shutil
import subprocess
import sys

# An X server of the run's own, on a display no other run can take.
WITH_DISPLAY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools", "with-display",
                            "with_display.py")

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
PNG_CHECK = os.path.join(ROOT, "tools", "png-check", "png_check.py")
SKIP = 77
# The phone's screen, and where the alert's title and message are drawn on it.
SCREEN = "640x1136"
ALERT_TEXT = "60,390,520x260"
# Mounts the home given as $0 read-only over itself, then runs the command that follows.
READ_ONLY_MOUNT = 'mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" && exec "$@"'


def fail(message):
    """Ends the run (this one, or one that takes these helpers) as failed, saying why."""
    print("%s: %s" % (os.path.basename(sys.argv[0]), message), file=sys.stderr)
    sys.exit(1)


def display():
    """What zarvo is run under: WebKit needs a display, headless too."""
    if os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY"):
        return []
    return [sys.executable, WITH_DISPLAY]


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


def arguments(argv):
    """The zarvo program of BUILD_DIR and OUT_DIR, made afresh, from the command line; ends
    the script with its usage (status 2) when they are not given."""
    if len(argv) != 3:
        print(sys.modules["__main__"].__doc__, file=sys.stderr)
        sys.exit(2)
    shutil.rmtree(argv[2], ignore_errors=True)
    os.makedirs(argv[2])
    return os.path.join(argv[1], "app", "zarvo", "zarvo"), argv[2]


def filled_home(zarvo, out):
    """A home in OUT_DIR that a first run, which could write, filled: its path."""
    home = os.path.join(out, "home")
    os.makedirs(home)
    first = subprocess.run(display() + [zarvo, "--home", home, "--headless", "--screenshot",
                                        os.path.join(out, "first.png")],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120)
    if first.returncode != 0:
        fail("the first run, in a writable home, ended with %d:\n%s" % (first.returncode, first.stderr))
    return home


def check_told(run, home, shot, reason=""):
    """That the run in a home it could not write ended with status 1 after one alert naming a
    folder of the home (and the reason, when given), shown on its screen and said again at
    its end: the folder named."""
    if run.returncode != 1:
        fail("zarvo ended with %d, not 1:\n%s" % (run.returncode, run.stderr))
    alerts = [line for line in run.stderr.splitlines() if "launch: " in line and "cannot be written" in line]
    if len(alerts) != 1:
        fail("not one alert of the home logged:\n%s" % run.stderr)
    named = alerts[0].split("launch: ", 1)[1].split(" cannot be written", 1)[0]
    if not named.startswith(home + os.sep):
        fail("the alert names %r, not a folder of the home %s" % (named, home))
    said = "zarvo: %s cannot be written" % named + (" (%s)" % reason if reason else "")
    if said not in run.stderr:
        fail("the end of the run does not say %r:\n%s" % (said, run.stderr))
    if "nothing of this run will be kept" not in alerts[0]:
        fail("the alert's line does not say that nothing of the run will be kept: " + alerts[0])
    check = subprocess.run([sys.executable, PNG_CHECK, shot, "--size", SCREEN, "--region", ALERT_TEXT + "=3"],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if check.returncode != 0:
        fail("the screen shows no alert: " + check.stdout.strip())
    return named


def main(argv):
    zarvo, out = arguments(argv)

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
