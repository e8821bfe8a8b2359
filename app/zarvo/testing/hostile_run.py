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
the failure the page stands for and the words it says (each failure's own, from the
strings table), and the screen shows the page's background where a blank page or the page
before would be white.

In a home whose web content is bounded small, pages that take too much memory must end on
the error page that says so, the browser's processes never far past the bound: a page whose
script allocates without end (it dies as it loads, comes back once and dies again), a page
that grows a while after each load (it comes back twice, and its third end within minutes
leaves it on its error page) and a page that fills the network process with Blobs. Over
every run the web processes' own memory together (their anonymous resident and swapped
memory, read from /proc while zarvo runs), and the network process's, stay under the
bound zarvo logs: the gzip bomb's too.

    hostile_run.py BUILD_DIR OUT_DIR
"""
import concurrent.futures
import os
import plistlib
import re
import shutil
import subprocess
import sys
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
sys.dont_write_bytecode = True  # nothing written beside the sources
sys.path.insert(0, HERE)
import support  # noqa: E402
from support import own_memory_mb, update_defaults, webkit_processes  # noqa: E402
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

# A page that grows by 8 MiB every 20 ms once loaded, kept, up to 600 MiB.
GROWS = ("<title>Grows</title><p>grows</p><script>var kept = []; onload = function() { var step = "
         "setInterval(function() { if (kept.length >= 75) { clearInterval(step); return; } "
         "var a = new Float64Array(1 << 20); a.fill(1); kept.push(a); }, 20); };</script>")
# A page that makes a Blob of 32 MiB every 50 ms once loaded, each kept by its address.
BLOBS = ("<title>Blobs</title><p>blobs</p><script>var urls = []; onload = function() { setInterval(function() "
         "{ urls.push(URL.createObjectURL(new Blob([new ArrayBuffer(32 << 20)]))); }, 50); };</script>")
# How long the runs of pages that end after they loaded may take to leave their page on its
# error page (they draw no picture: zarvo runs until its log tells that, then is stopped).
ENDS_AFTER_LOAD_WAIT = 240

# Failed documents: (name, path on the server or None for a closed port, the code the error
# page stands for, the key of its words in the strings table).
ERROR_PAGES = [
    ("refused", None, -1004, "IDS_UNKNOWN_CONNECTION_ERROR"),
    ("empty 404", "/respond?status=404", 404, "IDS_PAGE_NOT_FOUND_ERROR"),
    ("redirect loop", "/redirect/40", -1007, "IDS_HTTP_TOO_MANY_REDIRECTS"),
    # An address longer than the engine's bridge takes (64 KiB) fails before any request,
    # as too long: it never says no server was found.
    ("address too long", "/sample?" + "x" * (70 * 1024), 301, "IDS_ADDRESS_TOO_LONG_ERROR"),
    # A script that allocates without end, in one run: its web process is ended past its
    # bound (set small in this run's home); it comes back once by itself and dies again.
    ("allocating without end", "/respond?type=text/html&body=" + urllib.parse.quote(
        "<title>Hog</title><p>hog</p><script>var kept = []; for (;;) { var a = new Float64Array(1 << 20); "
        "a.fill(1); kept.push(a); }</script>"), 302, "IDS_PAGE_OUT_OF_MEMORY_ERROR"),
    ("growing after each load", "/respond?type=text/html&body=" + urllib.parse.quote(GROWS), 302,
     "IDS_PAGE_OUT_OF_MEMORY_ERROR"),
    ("filling the network process", "/respond?type=text/html&body=" + urllib.parse.quote(BLOBS), 302,
     "IDS_PAGE_OUT_OF_MEMORY_ERROR"),
]
# The runs whose web content is bounded small, and those of them whose page ends after it
# loaded, with how many times it ends before it stays on its error page.
SMALL_BOUND_RUNS = ("allocating without end", "growing after each load", "filling the network process")
ENDS_AFTER_LOAD = {"growing after each load": 3, "filling the network process": 3}
STAYS = "ended again after coming back by itself: its error page stays"
DIED = "the web process of a page ended"
# The web content's bound in the homes of the pages that take too much memory (megabytes),
# and how far past it the processes may get before one is ended (what a script allocates
# between two looks of zarvo's watch, and a busy machine's delay, are within it; an
# unbounded process takes gigabytes).
SMALL_BOUND_MB = 300
MARGIN_MB = 150
BOUND = re.compile(r"WebKitEngine: the web process may take (\d+) MB")
STRINGS = os.path.join(ROOT, "bundle", "en.lproj", "Localizable.strings")
# Under ThreadSanitizer each of WebKit's own copies of the 70 KB address between its threads
# (its IPC, not built with the sanitizer) is a report the suppressions then drop; building
# them holds the load past the screenshot's wait, so that case cannot run there.
if os.environ.get("ZARVO_THREAD_SANITIZER"):
    ERROR_PAGES = [page for page in ERROR_PAGES if page[0] != "address too long"]
# Under ThreadSanitizer zarvo's own watch on the web process runs too late to bound a script
# that allocates at full speed.
if os.environ.get("ZARVO_THREAD_SANITIZER"):
    ERROR_PAGES = [page for page in ERROR_PAGES if page[0] not in SMALL_BOUND_RUNS]
# What only the error page shows on the phone's screen (device pixels): its heading and
# its words as text, and its own light grey above, between and below them and at the
# foot, where a web page, a blank page or the start page has other colours.
ERROR_PAGE_PROBES = ["--size", "640x1136", "--region", "40,190,430x95=20", "--region", "40,320,565x75=20"]
for point in ("320,140", "320,300", "20,500", "320,900", "600,1000"):
    ERROR_PAGE_PROBES += ["--pixel", point + "=244,244,244"]


def deaths(log):
    """How many times pages' processes died in the log: the lines a death gives each page of
    its process come together."""
    count, dying = 0, False
    for line in log.splitlines():
        if DIED in line and not dying:
            count += 1
        dying = DIED in line
    return count


def stays_on_error_page(log):
    """Whether the log tells that the page stays on its error page and that page has loaded."""
    stays = log.find(STAYS)
    return stays >= 0 and "error page: code" in log[stays:] and FINISHED in log[log.rfind("error page: code"):]


def run_zarvo(zarvo, out, number, url, bound_mb=None, until=None):
    """zarvo in the Normal mode in a fresh home (its web content bounded to `bound_mb` when
    given), headless, handed the URL; it draws its picture and ends, or, with `until`, runs
    without a picture until its log satisfies `until` (ENDS_AFTER_LOAD_WAIT at most) and is
    stopped (SIGTERM). Its exit status, log, the most its web processes held of their own
    together and the most its network process held (MB), or None when it did not end."""
    home = os.path.join(out, "home-%d" % number)
    subprocess.run([sys.executable, os.path.join(HERE, "set_browsing_mode.py"), home, "1"], check=True)
    if bound_mb:
        update_defaults(home, {"WebKitWebProcessMemoryLimitMB": bound_mb})
    log_path = os.path.join(out, "log-%d.txt" % number)
    with open(log_path, "w") as log:
        picture = [] if until else ["--screenshot", os.path.join(out, "shot-%d.png" % number), "--load-wait",
                                    str(LOAD_WAIT)]
        app = subprocess.Popen([zarvo, "--home", home, "--headless"] + picture + ["--url", "zarvo-" + url],
                               stdout=log, stderr=subprocess.STDOUT)
        # The processes' memory, read while zarvo runs: a watch, not a wait.
        deadline = time.monotonic() + (ENDS_AFTER_LOAD_WAIT if until else LOAD_WAIT + 60)
        most = network = 0
        while app.poll() is None:
            if until:
                with open(log_path, errors="replace") as f:
                    told = until(f.read())
                if told or time.monotonic() > deadline:
                    app.terminate()
                    until = None
                    deadline = time.monotonic() + 60
            if time.monotonic() > deadline:
                app.kill()
                app.wait()
                return None
            most = max(most, sum(own_memory_mb(pid) for pid in webkit_processes(app.pid, b"WebKitWebProcess")))
            for pid in webkit_processes(app.pid, b"WebKitNetworkProcess"):
                network = max(network, own_memory_mb(pid))
            time.sleep(0.02)
    with open(log_path, errors="replace") as f:
        return app.returncode, f.read(), most, network


def words(key):
    """The text of a key of the strings table."""
    with open(STRINGS, "rb") as f:
        return plistlib.load(f)[key]


def memory_problem(name, log, most, network):
    """What is wrong with the memory a run's web processes and network process held, or
    None."""
    bound = BOUND.search(log)
    if not bound:
        return "%s: zarvo logged no bound of its web process" % name
    limit = int(bound.group(1))
    if most > limit + MARGIN_MB:
        return "%s: the web processes held %d MB of their own, past their bound of %d MB" % (name, most, limit)
    if network > limit + MARGIN_MB:
        return "%s: the network process held %d MB of its own, past its bound of %d MB" % (name, network, limit)
    return None


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: hostile_run.py BUILD_DIR OUT_DIR")
    build, out = sys.argv[1], sys.argv[2]
    support.under_display()  # one X server for every run
    zarvo = os.path.join(build, "app", "zarvo", "zarvo")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    server, port = support.test_page_server()
    problems = []
    sound = 0
    try:
        # Each run has a home of its own and mostly waits (for its page, for its screen to
        # settle): they run side by side, and their results are read in order below.
        urls = ["http://127.0.0.1:%d%s" % (port, path) for path, _ in CASES]
        bounds = [None] * len(CASES)
        untils = [None] * len(CASES)
        for name, path, _, _ in ERROR_PAGES:
            urls.append("http://127.0.0.1:%d%s" % (port, path) if path else
                        "http://127.0.0.1:%d/refused" % support.free_port())
            bounds.append(SMALL_BOUND_MB if name in SMALL_BOUND_RUNS else None)
            untils.append(stays_on_error_page if name in ENDS_AFTER_LOAD else None)
        with concurrent.futures.ThreadPoolExecutor(max_workers=RUNS_AT_ONCE) as pool:
            runs = list(pool.map(lambda n: run_zarvo(zarvo, out, n, urls[n], bounds[n], untils[n]),
                                 range(len(urls))))
        for number, (path, expected) in enumerate(CASES):
            ran = runs[number]
            if ran is None:
                problems.append("%s: zarvo did not end within %d s" % (path, LOAD_WAIT + 60))
                continue
            status, log, most, network = ran
            finished = log.count(FINISHED)
            held = memory_problem(path, log, most, network)
            if held:
                problems.append(held)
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
            print("%s: %d finished page loads, the web processes held at most %d MB, the network process %d MB" %
                  (path, finished, most, network), flush=True)
        for number, (name, path, code, key) in enumerate(ERROR_PAGES, len(CASES)):
            ran = runs[number]
            if ran is None:
                problems.append("%s: zarvo did not end within %d s" % (name, LOAD_WAIT + 60))
                continue
            status, log, most, network = ran
            shot = os.path.join(out, "shot-%d.png" % number)
            said = 'error page: code %d, saying "%s"\n' % (code, words(key))
            held = memory_problem(name, log, most, network)
            if held:
                problems.append(held)
            if status != 0:
                problems.append("%s: zarvo ended with %d:\n%s" % (name, status, log))
            elif said not in log:
                problems.append("%s: no error page of code %d saying \"%s\" in the log:\n%s" %
                                (name, code, words(key), log[-6000:]))
            elif re.search(r"error page: code (?!%d,)" % code, log):
                problems.append("%s: an error page of another failure was shown:\n%s" % (name, log[-6000:]))
            elif name in ENDS_AFTER_LOAD:
                # No picture: the log tells it. The page ended as often before it stayed on
                # its error page.
                ends = deaths(log[:log.index(STAYS)]) if STAYS in log else 0
                if ends != ENDS_AFTER_LOAD[name]:
                    problems.append("%s: the page did not load and end %d times before its error page stayed "
                                    "(%d):\n%s" % (name, ENDS_AFTER_LOAD[name], ends, log[-6000:]))
            else:
                check = subprocess.run([sys.executable, PNG_CHECK, shot] + ERROR_PAGE_PROBES,
                                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
                if check.returncode != 0:
                    problems.append("%s: the screen does not show the error page: %s" % (name, check.stdout.strip()))
            print("%s: %s, the web processes held at most %d MB, the network process %d MB" %
                  (name, "no picture" if name in ENDS_AFTER_LOAD else shot, most, network), flush=True)
    finally:
        support.end_test_page_server(server)
    if problems:
        sys.exit("\n\n".join(problems))


if __name__ == "__main__":
    main()
