#!/usr/bin/env python3
"""zarvo given each kind of address the browser does not open, as typed (--open) and as
another application hands it over (--url, the open-URL path): a local file outside the
saved pages, a script (in any letter case), a host whose encoded label is no name, an
address holding a null character, a scheme nothing opens and an address of the browser's
own news scheme. Each run is headless in a fresh home, drawn into a PNG. The person must be
told why, in the same words whichever way the address came (the root controller logs the
toast's text as it opens it), and nothing may be opened or run: the run starts no page
load beyond a plain launch's (measured first, in a home of its own), fails none, and its
screen still shows the start page's Speed Dial as the plain launch's does.

    typed_address_run.py BUILD_DIR OUT_DIR
"""
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "png-check"))
import png_check  # noqa: E402

# How each address is given, the address and what the person is told.
FILE = "Local files are not opened here, only saved pages."
SCRIPT = "Scripts typed as an address are not run."
HOST = "xn--zz is not a valid host name, so the address is not opened."
NULL = "An address holding a null character is not opened."
CASES = [
    ("--open", "file:///etc/passwd", FILE),
    ("--open", "javascript:alert(document.cookie)", SCRIPT),
    ("--open", "http://xn--zz/", HOST),
    ("--open", "http://example.com/a%00b", NULL),
    ("--open", "foo:bar", "No application here opens foo:bar."),
    ("--open", "nuvex:x", "No application here opens nuvex:x."),
    ("--url", "file:///etc/passwd", FILE),
    ("--url", "JaVaScRiPt:alert(1)", SCRIPT),
    ("--url", "http://xn--zz/", HOST),
    ("--url", "zarvo-http://exa%00mple.com/", NULL),
    ("--url", "zarvo://open?url=nuvex:x", "No application here opens nuvex:x."),
]
TOLD = " address is not opened, the person is told: "
STARTED = "root controller: a page load started"
# The start page's own document: its load is reported once as asked and once more as the
# engine begins it, which a launch's screenshot may or may not wait for.
START_PAGE_LOAD = " (the start page)"
FAILED = "root controller: a page load failed"
# Points of the phone's screen (device pixels) where the start page shows: the address
# field with its placeholder, the Speed Dial's section title and its first tile.
START_PAGE_POINTS = [(320, 76), (320, 130), (92, 256)]


def fail(message, log=""):
    print("typed address run: " + message, file=sys.stderr)
    if log:
        print(log, file=sys.stderr)
    sys.exit(1)


def display():
    """What zarvo is run under: WebKit needs a display, headless too."""
    if os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY"):
        return []
    return [sys.executable, os.path.join(ROOT, "tools", "with-display", "with_display.py")]


def run_zarvo(zarvo, out, name, option=None, address=None):
    home = os.path.join(out, name)
    shot = os.path.join(out, name + ".png")
    command = display() + [zarvo, "--home", home, "--headless", "--screenshot", shot]
    if address is not None:
        command += [option, address]
    run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=300)
    if run.returncode != 0:
        fail("zarvo %s ended with %d" % (address or "(plain launch)", run.returncode), run.stdout)
    return run.stdout, png_check.read(shot)


def lines_with(log, text):
    return [line for line in log.splitlines() if text in line]


def pages_started(log):
    """The page loads a run started beyond the start page's own document."""
    return [line for line in lines_with(log, STARTED) if START_PAGE_LOAD not in line]


def near(a, b, tolerance=6):
    return all(abs(x - y) <= tolerance for x, y in zip(a[:3], b[:3]))


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    zarvo = os.path.join(argv[1], "app", "zarvo", "zarvo")
    out = argv[2]
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)

    plain_log, plain = run_zarvo(zarvo, out, "plain")
    plain_starts = len(pages_started(plain_log))
    if lines_with(plain_log, TOLD):
        fail("a plain launch told of a refused address", plain_log)

    for number, (option, address, told) in enumerate(CASES):
        log, picture = run_zarvo(zarvo, out, "given-%d" % number, option, address)
        address = "%s %s" % (option, address)
        said = [line.split(TOLD, 1)[1] for line in lines_with(log, TOLD)]
        if said != [told]:
            fail("%s: the person was told %r, not %r" % (address, said, told), log)
        starts = len(pages_started(log))
        if starts != plain_starts or lines_with(log, FAILED):
            fail("%s: %d page loads started (a plain launch: %d), %d failed" %
                 (address, starts, plain_starts, len(lines_with(log, FAILED))), log)
        for x, y in START_PAGE_POINTS:
            if not near(picture.rgba(x, y), plain.rgba(x, y)):
                fail("%s: at %d,%d the screen is %s where the start page shows %s" %
                     (address, x, y, picture.rgba(x, y), plain.rgba(x, y)))
        print("%s: not opened; told \"%s\"" % (address, told))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
