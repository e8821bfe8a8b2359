#!/usr/bin/env python3
"""The start page's news page, headless, when the news service gives it nothing to show.

    news_failure_run.py SOURCE_ROOT ZARVO OUT_DIR

Three runs side by side, each in a fresh home:

  no-service    the news hosts are a port of 127.0.0.1 on which nothing listens
  unknown-host  no news hosts set: a fresh home's own, which no name server knows
  failing       the news hosts are an HTTP server of this script on 127.0.0.1 that answers
                every request with a 500

zarvo opens "zarvo:startpage?news" and draws its screen once the page stops waiting for its
content (the screenshot waits up to LOAD_WAIT until no view waits). A service that cannot
be reached at all (the refused port, the unknown name) is no reason to wait: the page must
say so as soon as the engine's requests have failed, so those two runs keep the engine's
whole 180 s wait for news and draw within LOAD_WAIT, well below it. A service that answers,
if only with errors, may come back: the failing run shows the failure once the wait is
over, shortened for the run by ZARVO_TEST_NEWS_WAIT (the engine's tests show the whole wait
on virtual time). On a machine without a network, where the system says so, the unknown
host is not asked at all and the engine waits for the network as long as for a failing
service: that run then takes the shortened wait too.

Each run must end with status 0, log one line naming the service's address and what went
wrong (zarvo ends once it has drawn: a picture drawn before the page gave up leaves no such
line), settle (no spinner left turning) and show the connection failure text in the middle
of the feed, drawn in the theme's start-page text colour: a picture checked by pixel
probes. The failing service must have been asked.

A fourth run beside them is fed by the sample news service (news_test_service.py --sample)
through a proxy of this script that cuts the first article's picture short: its tile must
show the placeholder picture (its grey outline) where the picture would be, as for a
missing picture, not an empty area; the second article's picture shows as sent.

Exits 1 with the reason on the first check that fails.
"""
import fcntl
import http.server
import json
import os
import shutil
import socket
import struct
import subprocess
import sys
import threading
import time
import urllib.error
import urllib.request

sys.path.insert(0, os.path.join(sys.argv[1] if len(sys.argv) > 1 else ".", "tools", "png-check"))
import png_check  # noqa: E402

sys.dont_write_bytecode = True  # nothing written beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import support  # noqa: E402
from support import BUNDLE_ID, fail, write_defaults  # noqa: E402

# The engine's wait for news when shortened for a run, and how long the picture may wait
# at most for the page to settle: a generous bound for a busy machine, never waited out by
# a run that works, and below the engine's whole wait (180 s), which a run that does not
# shorten it therefore cannot have waited out.
WAIT = 10
LOAD_WAIT = 150
# Each run's theme, and what its start-page text colour is drawn as over its background:
# the standard theme's dark text, and a theme of white text (which a label left in its
# own black would not show).
THEMES = {"no-service": None, "unknown-host": None, "failing": "Pink"}
# A fresh home's news service.
FRESH_HOME_API = "https://api.news.invalid/api/1.0/"


def dark(rgba):
    return rgba[3] == 255 and max(rgba[:3]) < 80


def white(rgba):
    return rgba[3] == 255 and min(rgba[:3]) > 240


TEXT = {"no-service": dark, "unknown-host": dark, "failing": white}
# The failure text sits in the middle of the feed's visible part: a band across the
# phone's screen (640x1136 pixels) around its middle, below the news header.
BAND_TOP, BAND_BOTTOM = 420, 760


class FailingService(http.server.ThreadingHTTPServer):
    """Answers every request on 127.0.0.1 with a 500, counting them."""

    def __init__(self):
        outer = self
        self.requests = 0

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                outer.requests += 1
                body = b"internal error"
                self.send_response(500)
                self.send_header("Content-Type", "text/plain")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        super().__init__(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.serve_forever, daemon=True).start()


class CuttingProxy(http.server.ThreadingHTTPServer):
    """Passes every GET on to the server at `target`, but cuts the body of the first
    article's picture (a path ending in "/sample1.webp") to its first 40 bytes."""

    def __init__(self, target):
        outer = self
        self.cut = 0

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                try:
                    with urllib.request.urlopen(f"http://{target}{self.path}", timeout=30) as reply:
                        status, headers, body = reply.status, reply.getheaders(), reply.read()
                except urllib.error.HTTPError as error:
                    status, headers, body = error.code, error.headers.items(), error.read()
                if self.path.split("?")[0].endswith("/sample1.webp"):
                    outer.cut += 1
                    body = body[:40]
                self.send_response(status)
                for key, value in headers:
                    if key.lower() not in ("content-length", "connection", "transfer-encoding", "date", "server"):
                        self.send_header(key, value)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        super().__init__(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.serve_forever, daemon=True).start()


def has_network():
    """Whether the system reports a network as zarvo reads it: an interface other than
    loopback, up and running, with an address."""
    ipv6 = set()
    try:
        with open("/proc/net/if_inet6") as f:
            ipv6 = {line.split()[-1] for line in f if line.split()}
    except OSError:
        pass
    probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        for _, name in socket.if_nameindex():
            try:
                with open(f"/sys/class/net/{name}/flags") as f:
                    flags = int(f.read(), 16)
                with open(f"/sys/class/net/{name}/operstate") as f:
                    state = f.read().strip()
            except (OSError, ValueError):
                continue
            # Running, as the system reports it to zarvo, is an operational state of "up" or
            # "unknown"; the flags file holds only the flags set on the interface.
            up, loopback = 0x1, 0x8
            if flags & loopback or not flags & up or state not in ("up", "unknown"):
                continue
            if name in ipv6:
                return True
            try:  # SIOCGIFADDR: the interface's IPv4 address
                fcntl.ioctl(probe.fileno(), 0x8915, struct.pack("256s", name.encode()[:15]))
                return True
            except OSError:
                continue
        return False
    finally:
        probe.close()


def write_news_defaults(home, host, theme, assets=None):
    values = {}
    if host:
        values = {"NewsAPIHost": host, "NewsAssetHost": assets or host, "NewsAdHost": assets or host}
    if theme:
        values["com.zarvo.themes.current.name"] = theme
    write_defaults(home, values)


def text_rows(picture, is_text):
    """The rows of the band that hold pixels of the text colour, and how many pixels."""
    rows, count = [], 0
    for y in range(BAND_TOP, BAND_BOTTOM):
        n = sum(1 for x in range(picture.width) if is_text(picture.rgba(x, y)))
        if n:
            rows.append(y)
            count += n
    return rows, count


def run(zarvo, out, name, host, waits, results):
    """One run; `waits`: whether the engine's wait for news is what ends it (shortened)."""
    home = os.path.join(out, name)
    shutil.rmtree(home, ignore_errors=True)
    os.makedirs(home, mode=0o700)
    write_news_defaults(home, host, THEMES[name])
    shot = os.path.join(out, f"news-{name}.png")
    if os.path.exists(shot):
        os.remove(shot)
    env = dict(os.environ)
    env.pop("ZARVO_TEST_NEWS_WAIT", None)
    if waits:
        env["ZARVO_TEST_NEWS_WAIT"] = str(WAIT)
    # Each line of the log with the moment it came, to tell how long after the engine was
    # made the page said it has no news.
    lines = []
    process = subprocess.Popen([zarvo, "--home", home, "--headless", "--open", "zarvo:startpage?news", "--load-wait",
                                str(LOAD_WAIT), "--screenshot", shot], stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, env=env)
    killer = threading.Timer(LOAD_WAIT + 120, process.kill)
    killer.start()
    for raw in process.stdout:
        lines.append((time.monotonic(), raw.decode("utf-8", "replace")))
    status = process.wait()
    killer.cancel()
    made = [t for t, line in lines if "News: the news engine is made" in line]
    said = [t for t, line in lines if "gave no news to show" in line]
    after = said[0] - made[0] if made and said else None
    results[name] = (status, "".join(line for _, line in lines), shot, after)


def check(name, api, reason, result):
    status, log, shot, _ = result
    if status != 0:
        fail(f"{name}: zarvo ended with {status}", log)
    said = f"News: the news service at {api} gave no news to show: "
    lines = [line for line in log.splitlines() if said in line]
    if len(lines) != 1:
        fail(f"{name}: not one log line says: {said}...", log)
    if reason and f": {reason}; the page says so" not in lines[0]:
        fail(f"{name}: the log line does not give the reason {reason!r}: {lines[0]}", log)
    if "still loading" in log:
        fail(f"{name}: the screen had not settled when it was drawn (a spinner still turning)", log)
    try:
        picture = png_check.read(shot)
    except png_check.Bad as bad:
        fail(f"{name}: {bad}", log)
    if (picture.width, picture.height) != (640, 1136):
        fail(f"{name}: the screen is {picture.width}x{picture.height}, not a phone's 640x1136")
    rows, count = text_rows(picture, TEXT[name])
    # Two or three lines of text: some hundreds of pixels of its colour over 40 to 150 rows.
    if count < 300 or not rows or not 40 <= rows[-1] - rows[0] + 1 <= 150:
        fail(f"{name}: no failure text in the theme's text colour in the middle of the feed "
             f"({count} pixels over rows {rows[:1]}..{rows[-1:]}): {shot}")
    # Wrapped within the screen: no text pixel at its left and right edges.
    for x in (0, 1, picture.width - 2, picture.width - 1):
        if any(TEXT[name](picture.rgba(x, y)) for y in rows):
            fail(f"{name}: the failure text runs off the screen at column {x}: {shot}")
    return lines[0]


# The first tile's picture on the phone's screen (pixels): 150 x 112 from (10, 152), below
# the news header; the second tile's at (276, 152).
FIRST_PICTURE = (10, 152, 150, 112)
SECOND_PICTURE = (276, 152, 150, 112)
SAMPLE_RED, SAMPLE_GREEN = (220, 40, 40), (40, 160, 60)


def count(picture, area, test):
    x0, y0, w, h = area
    return sum(1 for y in range(y0, y0 + h) for x in range(x0, x0 + w) if test(picture.rgba(x, y)))


def near(rgba, rgb, tolerance=12):
    return rgba[3] == 255 and all(abs(a - b) <= tolerance for a, b in zip(rgba, rgb))


def outline(rgba):
    """The placeholder's grey outline: a neutral grey, darker than the feed's background
    highlights."""
    r, g, b, a = rgba
    return a == 255 and max(r, g, b) - min(r, g, b) <= 12 and 90 <= r <= 190


def run_sample(zarvo, out, source, results):
    service = subprocess.Popen([sys.executable, os.path.join(source, "news", "engine", "testing",
                                                             "news_test_service.py"), "--sample"],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    try:
        ports = json.loads(service.stdout.readline())
        proxy = CuttingProxy(f"127.0.0.1:{ports['assets']}")
        home = os.path.join(out, "undecodable")
        shutil.rmtree(home, ignore_errors=True)
        os.makedirs(home, mode=0o700)
        write_news_defaults(home, f"127.0.0.1:{ports['api']}", None, f"127.0.0.1:{proxy.server_address[1]}")
        shot = os.path.join(out, "news-undecodable.png")
        if os.path.exists(shot):
            os.remove(shot)
        done = subprocess.run([zarvo, "--home", home, "--headless", "--open", "zarvo:startpage?news", "--screenshot",
                               shot], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=180)
        results["undecodable"] = (done.returncode, done.stdout.decode("utf-8", "replace"), shot, proxy.cut)
    finally:
        service.stdin.close()
        service.wait(timeout=30)


def check_sample(result):
    status, log, shot, cut = result
    if status != 0:
        fail(f"undecodable: zarvo ended with {status}", log)
    if not cut:
        fail("undecodable: the first article's picture was never asked for", log)
    if "sample1.webp" not in log or "does not decode" not in log:
        fail("undecodable: no log line names the picture that does not decode", log)
    try:
        picture = png_check.read(shot)
    except png_check.Bad as bad:
        fail(f"undecodable: {bad}", log)
    if count(picture, SECOND_PICTURE, lambda p: near(p, SAMPLE_GREEN)) < 150 * 112 // 2:
        fail(f"undecodable: the second article's picture is not shown: {shot}")
    if count(picture, FIRST_PICTURE, lambda p: near(p, SAMPLE_RED)):
        fail(f"undecodable: the cut picture shows red: {shot}")
    lines = count(picture, FIRST_PICTURE, outline)
    if lines < 100:
        fail(f"undecodable: no placeholder where the first article's picture would be ({lines} pixels of its "
             f"outline): {shot}")


def main():
    _, zarvo, out = support.headless_arguments("usage: news_failure_run.py SOURCE_ROOT ZARVO OUT_DIR", 3)
    os.makedirs(out, exist_ok=True)
    service = FailingService()
    network = has_network()
    refused = f"127.0.0.1:{support.free_port()}"
    failing = f"127.0.0.1:{service.server_address[1]}"
    # name: (news hosts, the service's address the log names, the reason it gives, whether
    # the engine's wait ends the run).
    runs = {
        # Without a network the loading system calls a refused connection "No network".
        "no-service": (refused, f"http://{refused}/api/1.0/", "Connection refused" if network else "No network",
                       False),
        "unknown-host": (None, FRESH_HOME_API, "Unknown host" if network else "no network",
                         not network),
        "failing": (failing, f"http://{failing}/api/1.0/", None, True),
    }
    results = {}
    threads = [threading.Thread(target=run, args=(zarvo, out, name, host, waits, results))
               for name, (host, _, _, waits) in runs.items()]
    threads.append(threading.Thread(target=run_sample, args=(zarvo, out, sys.argv[1], results)))
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    if "undecodable" not in results:
        fail("undecodable: the sample news service or zarvo did not run")
    check_sample(results["undecodable"])
    said = {name: check(name, api, reason, results[name]) for name, (_, api, reason, _) in runs.items()}
    if service.requests == 0:
        fail("failing: the news service was never asked", results["failing"][1])
    for name, (_, _, _, waits) in runs.items():
        how = (f"after the engine's wait, shortened to {WAIT} s" if waits
               else "without waiting for the engine's 180 s")
        after = results[name][3]
        when = f"{after:.1f} s after the engine was made" if after is not None else "when the engine was made"
        print(f"news failure run: {name}: {said[name].strip()} ({how}: said {when}; {results[name][2]})")
    if not network:
        print("news failure run: unknown-host: this machine has no network, so the engine waited for one")
    print(f"news failure run: undecodable: the placeholder where the cut picture would be ({results['undecodable'][2]})")


if __name__ == "__main__":
    main()
