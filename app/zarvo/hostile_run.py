#!/usr/bin/env python3
"""zarvo in the Normal mode against pages that go wrong after their head: the loopback
test server's hostile pages (sdk/network/testing/http_test_server.py), each handed to a
headless zarvo in a fresh home as another application would, after a sound page. zarvo
must end normally every time, and a hostile page must never finish as a complete page
(the root controller logs one finished page load fewer than for the sound page: the first
tab's own), and one cut short ends as a failed one, keeping what it showed; the gzip bomb
must be refused by the loader. A page that stalls is not run here: its load would wait
for the request's minute-long time-out (the loader's tests and the browser's error-page
tests show it with a short one).

Then documents that fail before their page (a refused connection, an empty 404, a
redirect loop, an address too long to load) must show their error page: the log names
the failure the page stands for, and the screen shows the page's background where a blank
page or the page before would be white (the words of each page are checked by the
browser's own tests, which read them).

    hostile_run.py BUILD_DIR OUT_DIR
"""
import concurrent.futures
import json
import os
import shutil
import socket
import subprocess
import sys

# An X server of the run's own, on a display no other run can take.
WITH_DISPLAY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "with-display",
                            "with_display.py")

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
PNG_CHECK = os.path.join(ROOT, "tools", "png-check", "png_check.py")

# The sound page first, then the hostile ones with a line their log must hold (or None).
CASES = [
    ("/sample", None),
    ("/hostile/reset", None),
    ("/hostile/short", None),
    ("/hostile/bad-chunk", None),
    ("/hostile/bomb?gib=10", "HTTP loader: the body from 127.0.0.1 decodes to more than 200 times its size: refused"),
]
# How many zarvo runs go at once, each in its own home under the one X server.
RUNS_AT_ONCE = 4
# How long a run's picture waits for its pages: a sound run draws as soon as its pages have
# loaded, but on a machine loaded several times over WebKit can take half a minute to send a
# first load, and the sound run's count of finished loads is what the others are held to.
LOAD_WAIT = 90
GAVE_UP = "screenshot: pages still loading after"
FINISHED = "root controller: a page load finished"
FAILED = "root controller: a page load failed"
STARTED = "root controller: a page load started"

# Failed documents: (name, path on the server or None for a closed port, the code the error
# page stands for).
ERROR_PAGES = [
    ("refused", None, -1004),
    ("empty 404", "/respond?status=404", 404),
    ("redirect loop", "/redirect/40", -1007),
    # An address longer than the engine's bridge takes (64 KiB) fails before any request.
    ("address too long", "/sample?" + "x" * (70 * 1024), -1000),
]
# Under ThreadSanitizer each of WebKit's own copies of the 70 KB address between its threads
# (its IPC, not built with the sanitizer) is a report the suppressions then drop; building
# them holds the load past the screenshot's wait, so that case cannot run there.
if os.environ.get("ZARVO_THREAD_SANITIZER"):
    ERROR_PAGES = [page for page in ERROR_PAGES if page[0] != "address too long"]
# What only the error page shows on the phone's screen (device pixels): its heading and
# its words as text, and its own light grey above, between and below them and at the
# foot, where a web page, a blank page or the start page has other colours.
ERROR_PAGE_PROBES = ["--size", "640x1136", "--region", "40,190,430x95=20", "--region", "40,320,565x75=20"]
for point in ("320,140", "320,300", "20,500", "320,900", "600,1000"):
    ERROR_PAGE_PROBES += ["--pixel", point + "=244,244,244"]


def closed_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def run_zarvo(zarvo, out, number, url):
    """zarvo in the Normal mode in a fresh home, headless, handed the URL; its exit status
    and log, or None when it did not end."""
    home = os.path.join(out, "home-%d" % number)
    subprocess.run([sys.executable, os.path.join(HERE, "set_browsing_mode.py"), home, "1"], check=True)
    try:
        run = subprocess.run([zarvo, "--home", home, "--headless", "--screenshot",
                              os.path.join(out, "shot-%d.png" % number), "--load-wait", str(LOAD_WAIT),
                              "--url", "zarvo-" + url],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=LOAD_WAIT + 60)
    except subprocess.TimeoutExpired:
        return None
    with open(os.path.join(out, "log-%d.txt" % number), "w") as f:
        f.write(run.stdout)
    return run.returncode, run.stdout


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: hostile_run.py BUILD_DIR OUT_DIR")
    build, out = sys.argv[1], sys.argv[2]
    if not os.environ.get("DISPLAY") and not os.environ.get("WAYLAND_DISPLAY"):
        # One X server for every run.
        os.execvp(sys.executable, [sys.executable, WITH_DISPLAY, sys.executable] + sys.argv)
    zarvo = os.path.join(build, "app", "zarvo", "zarvo")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    server = subprocess.Popen([sys.executable, os.path.join(ROOT, "sdk", "network", "testing", "http_test_server.py"),
                               "--http-only"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    problems = []
    sound = 0
    try:
        port = json.loads(server.stdout.readline())["http"]
        # Each run has a home of its own and mostly waits (for its page, for its screen to
        # settle): they run side by side, and their results are read in order below.
        urls = ["http://127.0.0.1:%d%s" % (port, path) for path, _ in CASES]
        for _, path, _ in ERROR_PAGES:
            urls.append("http://127.0.0.1:%d%s" % (port, path) if path else
                        "http://127.0.0.1:%d/refused" % closed_port())
        with concurrent.futures.ThreadPoolExecutor(max_workers=RUNS_AT_ONCE) as pool:
            runs = list(pool.map(lambda n: run_zarvo(zarvo, out, n, urls[n]), range(len(urls))))
        for number, (path, expected) in enumerate(CASES):
            ran = runs[number]
            if ran is None:
                problems.append("%s: zarvo did not end within %d s" % (path, LOAD_WAIT + 60))
                continue
            status, log = ran
            finished = log.count(FINISHED)
            if status != 0:
                problems.append("%s: zarvo ended with %d:\n%s" % (path, status, log))
            elif number == 0:
                sound = finished
                if sound == 0 or GAVE_UP in log:
                    problems.append("%s: the sound page did not finish:\n%s" % (path, log))
            elif finished >= sound:
                problems.append("%s: the page finished as if it were whole:\n%s" % (path, log))
            elif expected is None and FAILED not in log:
                # The bomb's refusal comes after decoding 64 MiB, which under load can
                # outlast the screenshot's wait; the others fail at once.
                problems.append("%s: the page never ended as a failed load:\n%s" % (path, log))
            elif expected is None and STARTED in log[log.rfind(FAILED):]:
                # What the failed document still sends (its body, its DOM ready) is no new load.
                problems.append("%s: a page load started after the page failed:\n%s" % (path, log))
            elif expected and expected not in log:
                problems.append("%s: no \"%s\" in the log:\n%s" % (path, expected, log))
            print("%s: %d finished page loads" % (path, finished), flush=True)
        for number, (name, path, code) in enumerate(ERROR_PAGES, len(CASES)):
            ran = runs[number]
            if ran is None:
                problems.append("%s: zarvo did not end within %d s" % (name, LOAD_WAIT + 60))
                continue
            status, log = ran
            shot = os.path.join(out, "shot-%d.png" % number)
            if status != 0:
                problems.append("%s: zarvo ended with %d:\n%s" % (name, status, log))
            elif "error page: code %d\n" % code not in log:
                problems.append("%s: no error page of code %d in the log:\n%s" % (name, code, log))
            else:
                check = subprocess.run([sys.executable, PNG_CHECK, shot] + ERROR_PAGE_PROBES,
                                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
                if check.returncode != 0:
                    problems.append("%s: the screen does not show the error page: %s" % (name, check.stdout.strip()))
            print("%s: %s" % (name, shot), flush=True)
    finally:
        server.stdin.close()
        server.wait(timeout=10)
    if problems:
        sys.exit("\n\n".join(problems))


if __name__ == "__main__":
    main()
