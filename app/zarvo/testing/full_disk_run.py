#!/usr/bin/env python3
"""zarvo in a home on a full disk, as a person would meet it. A home an earlier run filled is
put on a small file system of the run's own (a tmpfs mounted over the home in a mount
namespace of its own, unshare) and the rest of that file system filled up, so that files
can still be made there but take no data. zarvo runs, shows one alert naming a folder that
cannot be written and why (the disk is full: its screen, drawn into a PNG, has the alert's
words in the middle), logs that nothing of the run will be kept, and ends with status 1,
saying why on standard error.

The mount needs root, or an unprivileged user namespace (unshare -U) where the system
allows one; where neither can be had the test is skipped (status 77).

    full_disk_run.py BUILD_DIR OUT_DIR
"""
import os
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing written beside the sources
import support  # noqa: E402

SKIP = support.SKIP
FULL = "No space left on device"
# Mounts a tmpfs of $1 bytes over the home $0, copies the home's files (kept in $2) into it,
# fills what is left, then runs the command that follows.
FULL_DISK_MOUNT = ('cp -a "$0"/. "$2" && mount -t tmpfs -o size="$1",mode=0700 tmpfs "$0" && cp -a "$2"/. "$0" && '
                   '{ dd if=/dev/zero of="$0/filler" bs=4096 2>/dev/null; true; } && shift 2 && exec "$@"')


def namespace():
    """The command prefix that gives the run a mount namespace of its own in which it may
    mount, or None when none can be had here."""
    prefixes = [["unshare", "-m"]] if os.geteuid() == 0 else []
    for prefix in prefixes + [["unshare", "-U", "-r", "-m"]]:
        probe = prefix + ["sh", "-c", 'd=$(mktemp -d) && mount -t tmpfs -o size=64k tmpfs "$d" && umount "$d"; '
                                      'r=$?; rmdir "$d"; exit $r']
        try:
            if subprocess.run(probe, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30).returncode == 0:
                return prefix
        except OSError:
            pass
    return None


def folder_bytes(folder):
    total = 0
    for top, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(top, name)
            if not os.path.islink(path):
                total += os.path.getsize(path)
    return total


def main(argv):
    zarvo, out = support.zarvo_and_out(argv)
    prefix = namespace()
    if prefix is None:
        print("full disk: no mount namespace to make a full disk in here (not root, no user namespace)")
        return SKIP

    home = support.filled_home(zarvo, out)
    # Room for the home as the first run left it and a little more, all of which the
    # filler then takes.
    size = folder_bytes(home) + (4 << 20)
    kept = os.path.join(out, "kept")
    os.makedirs(kept)
    shot = os.path.join(out, "full.png")
    command = prefix + ["sh", "-c", FULL_DISK_MOUNT, home, str(size), kept] + support.display() + [
        zarvo, "--home", home, "--headless", "--screenshot", shot]
    run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=300)
    named = support.check_told(run, home, shot, FULL)
    print("full disk: one alert naming %s (%s), status 1" % (named, FULL))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
