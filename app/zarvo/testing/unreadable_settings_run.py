#!/usr/bin/env python3
"""zarvo with its settings file unreadable for one launch, as a person meets it after taking
the file's permissions away (chmod 000) and giving them back. A home an earlier run filled,
with the Vesk browsing mode chosen in its settings: the launch that cannot read the file
runs headless on the defaults, ends with status 0, logs one line naming the file and why,
and leaves the file as it is (nothing kept aside, nothing written over it). Once the
permissions are back, the file holds the chosen browsing mode and everything else it held.

The superuser reads past permissions: run as root, zarvo is started without the powers
to (setpriv drops them from its bounding set). Where that cannot be had the test is
skipped (status 77).

    unreadable_settings_run.py BUILD_DIR OUT_DIR
"""
import os
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing written beside the sources
import support  # noqa: E402
from support import SKIP, VESK, defaults_path, display, fail, read_defaults, update_defaults  # noqa: E402

# Run as root, zarvo runs without the powers that read and search past permissions.
WITHOUT_READ_PAST_PERMISSIONS = ["setpriv", "--bounding-set", "-dac_override,-dac_read_search"]


def unprivileged_prefix(out):
    """What keeps zarvo from reading a file of mode 000; None when nothing can."""
    if os.geteuid() != 0:
        return []
    probe = os.path.join(out, "probe")
    with open(probe, "w") as f:
        f.write("x")
    os.chmod(probe, 0)
    try:
        check = subprocess.run(WITHOUT_READ_PAST_PERMISSIONS + ["sh", "-c", 'test ! -r "$0"', probe],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        return WITHOUT_READ_PAST_PERMISSIONS if check.returncode == 0 else None
    except OSError:
        return None
    finally:
        os.remove(probe)


def launch(zarvo, home, shot, prefix=()):
    command = display() + list(prefix) + [zarvo, "--home", home, "--headless", "--screenshot", shot]
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=180)


def main(argv):
    zarvo, out = support.zarvo_and_out(argv)
    home = os.path.join(out, "home")
    os.makedirs(home)
    prefix = unprivileged_prefix(out)
    if prefix is None:
        print("unreadable settings: no way to keep the superuser from reading a file here (no setpriv)")
        return SKIP

    first = launch(zarvo, home, os.path.join(out, "first.png"))
    if first.returncode != 0:
        fail("the first run ended with %d" % first.returncode, first.stderr)
    update_defaults(home, {"Settings_CompressionMode": VESK})
    settings = defaults_path(home)
    before = read_defaults(home)
    mode = os.stat(settings).st_mode & 0o7777

    os.chmod(settings, 0)
    try:
        run = launch(zarvo, home, os.path.join(out, "unreadable.png"), prefix)
    finally:
        os.chmod(settings, mode)
    with open(os.path.join(out, "unreadable.log"), "w") as log:
        log.write(run.stderr)
    if run.returncode != 0:
        fail("the run that could not read its settings ended with %d" % run.returncode, run.stderr)
    named = [line for line in run.stderr.splitlines() if settings in line]
    if len(named) != 1 or "cannot be opened (Permission denied)" not in named[0]:
        fail("not one line naming %s and why it could not be read:" % settings, "\n".join(named) or run.stderr)
    aside = [name for name in os.listdir(os.path.dirname(settings)) if ".damaged" in name]
    if aside:
        fail("the settings were kept aside as if damaged: %s" % aside)
    after = read_defaults(home)
    if after.get("Settings_CompressionMode") != VESK:
        fail("the chosen browsing mode is gone: the settings hold %r" % after.get("Settings_CompressionMode"))
    if after != before:
        fail("the settings changed while they could not be read:\nbefore %r\nafter  %r" % (before, after))
    print("unreadable settings: zarvo ran on the defaults, logged \"%s\"; the chosen browsing mode is still there"
          % named[0].split("] ", 1)[-1])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
