#!/usr/bin/env python3
"""zarvo given each kind of address the browser does not open, as typed (--open) and as
another application hands it over (--url, the open-URL path): a local file outside the
saved pages, a script (in any letter case), a host whose encoded label is no name, an
address holding a null character (written out in a handed-over query too), a scheme
nothing opens, ftp (which nothing here loads, also in its handed-over "zarvo-ftp" form),
an address of the browser's own news scheme, a text that is no address and a theme
package that is no zip archive. Each run is headless in a fresh home, drawn into a PNG.
The person must be told why, in the same words whichever way the address came (the log
has the toast's text as it is opened), and nothing may be opened or run: the run starts
no page load beyond a plain launch's (measured first, in a home of its own), fails none,
and its screen still shows the start page's Speed Dial as the plain launch's does.

Then the addresses handed over that open, read as the same text typed: a loopback page as
it is, wrapped, with a space in its path, and as a host and port without a scheme
(localhost), the last also opened as typed (--open). The loopback server must be asked for
each and the page must show.

Whatever the address, the run ends with status 0: a --url is taken, opened or told.

    typed_address_run.py BUILD_DIR OUT_DIR
"""
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "png-check"))
import png_check  # noqa: E402
import support  # noqa: E402
from support import display, fail  # noqa: E402

# How each address is given, the address and what the person is told. "{theme}" stands
# for the path of a theme package that is no zip archive.
FILE = "Local files are not opened here, only saved pages."
SCRIPT = "Scripts typed as an address are not run."
HOST = "xn--zz is not a valid host name, so the address is not opened."
NULL = "An address holding a null character is not opened."
FTP = "No application here opens ftp://127.0.0.1:2121/f."
CASES = [
    ("--open", "file:///etc/passwd", FILE),
    ("--open", "javascript:alert(document.cookie)", SCRIPT),
    ("--open", "http://xn--zz/", HOST),
    ("--open", "http://example.com/a%00b", NULL),
    ("--open", "foo:bar", "No application here opens foo:bar."),
    ("--open", "nuvex:x", "No application here opens nuvex:x."),
    ("--open", "ftp://127.0.0.1:2121/f", FTP),
    ("--url", "file:///etc/passwd", FILE),
    ("--url", "JaVaScRiPt:alert(1)", SCRIPT),
    ("--url", "http://xn--zz/", HOST),
    ("--url", "zarvo-http://exa%00mple.com/", NULL),
    ("--url", "zarvo://open?url=http%3A%2F%2Fa.example%2F%00b", NULL),
    ("--url", "zarvo://open?url=nuvex:x", "No application here opens nuvex:x."),
    ("--url", "ftp://127.0.0.1:2121/f", FTP),
    ("--url", "zarvo-ftp://127.0.0.1:2121/f", FTP),
    ("--url", "not a url", "not a url is not an address, so nothing is opened."),
    ("--url", "zarvo://open?url=two%0D%0Alines", "two%0D%0Alines is not an address, so nothing is opened."),
    ("--url", "{theme}", "The theme package broken.theme is not installed: it cannot be unpacked as a zip archive."),
]
# Addresses that open, how each is given and the path the loopback server must be asked
# for; "%d" stands for its port.
OPENS = [
    ("--url", "http://127.0.0.1:%d/a", "/a"),
    ("--url", "zarvo-http://127.0.0.1:%d/a?wrapped", "/a?wrapped"),
    ("--url", "http://127.0.0.1:%d/a?with space", "/a?with%20space"),
    ("--url", "localhost:%d/a?bare", "/a?bare"),
    ("--open", "localhost:%d/a?typed", "/a?typed"),
]
TOLD = ", the person is told: "
STARTED = "root controller: a page load started"
# The start page's own document: its load is reported once as asked and once more as the
# engine begins it, which a launch's screenshot may or may not wait for.
START_PAGE_LOAD = " (the start page)"
FAILED = "root controller: a page load failed"
# Points of the phone's screen (device pixels) where the start page shows: the address
# field with its placeholder, the Speed Dial's section title and its first tile.
START_PAGE_POINTS = [(320, 76), (320, 130), (92, 256)]
# Points of the screen (device pixels) inside the page, between the bars.
PAGE_POINTS = [(120, 400), (520, 600), (320, 900)]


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

    theme = os.path.join(out, "broken.theme")
    with open(theme, "w") as f:
        f.write("no zip archive\n")
    for number, (option, address, told) in enumerate(CASES):
        address = address.replace("{theme}", "file://" + theme)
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

    server = support.serve(support.RecordingSite)
    try:
        for number, (option, address, path) in enumerate(OPENS):
            address = address % server.server_address[1]
            del support.RecordingSite.paths[:]
            log, picture = run_zarvo(zarvo, out, "opens-%d" % number, option, address)
            given = "%s %s" % (option, address)
            if lines_with(log, TOLD):
                fail("%s: the person was told %r" % (given, lines_with(log, TOLD)), log)
            if path not in support.RecordingSite.paths:
                fail("%s: the server was asked for %r, not %r" % (given, support.RecordingSite.paths, path), log)
            for x, y in PAGE_POINTS:
                if not near(picture.rgba(x, y), support.RED, 40):
                    fail("%s: at %d,%d the screen is %s, not the page's red" % (given, x, y, picture.rgba(x, y)))
            print("%s: opened, the server asked for %s" % (given, path))
    finally:
        server.shutdown()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
