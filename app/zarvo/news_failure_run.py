#!/usr/bin/env python3
"""The start page's news page, headless, when the news service gives it nothing to show.

    news_failure_run.py SOURCE_ROOT ZARVO OUT_DIR

Two runs side by side, each in a fresh home whose user defaults name news hosts on
127.0.0.1 (a loopback service is reached whatever other interfaces the machine has):

  no service  nothing listens on the hosts' port
  failing     an HTTP server of this script answers every request with a 500

zarvo opens "zarvo:startpage?news" and draws its screen once the engine's wait for news is
over: 180 s in the product, shortened here by ZARVO_TEST_NEWS_WAIT (the engine's tests show
the whole wait on virtual time), as what the page shows after it does not depend on its
length. The picture waits for that event, not for a time: the news page counts as waiting
for its content until it shows something, here the failure text, and the screenshot waits
(up to LOAD_WAIT) until no view waits. Each run must end with status 0, log one line naming
the service's address and what went wrong (zarvo ends once it has drawn: a picture drawn
before the wait was over leaves no such line), settle (no spinner left turning) and show
the connection failure text in the middle of the feed, drawn in the theme's start-page text
colour: a picture checked by pixel probes. The failing service must have been asked.

A third run beside them is fed by the sample news service (news_test_service.py --sample)
through a proxy of this script that cuts the first article's picture short: its tile must
show the placeholder picture (its grey outline) where the picture would be, as for a
missing picture, not an empty area; the second article's picture shows as sent.

Exits 1 with the reason on the first check that fails.
"""
import http.server
import json
import os
import shutil
import socket
import subprocess
import sys
import threading
import urllib.error
import urllib.request

sys.path.insert(0, os.path.join(sys.argv[1] if len(sys.argv) > 1 else ".", "tools", "png-check"))
import png_check  # noqa: E402

sys.dont_write_bytecode = True  # nothing written beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from home_defaults import BUNDLE_ID, write_defaults  # noqa: E402

# An X server of the run's own, on a display no other run can take.
WITH_DISPLAY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "with-display",
                            "with_display.py")

# The engine's wait for something to show (shortened for this run), and how long the
# picture may wait at most for the screen to settle after it: a generous bound for a busy
# machine, never waited out by a run that works.
WAIT = 10
LOAD_WAIT = WAIT + 140
# Each run's theme, and what its start-page text colour is drawn as over its background:
# the standard theme's dark text, and a theme of white text (which a label left in its
# own black would not show).
THEMES = {"no-service": None, "failing": "Pink"}


def dark(rgba):
    return rgba[3] == 255 and max(rgba[:3]) < 80


def white(rgba):
    return rgba[3] == 255 and min(rgba[:3]) > 240


TEXT = {"no-service": dark, "failing": white}
# The failure text sits in the middle of the feed's visible part: a band across the
# phone's screen (640x1136 pixels) around its middle, below the news header.
BAND_TOP, BAND_BOTTOM = 420, 760


def fail(reason, log=""):
    print(f"news failure run: {reason}", file=sys.stderr)
    if log:
        print(log, file=sys.stderr)
    sys.exit(1)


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


def closed_port():
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def write_news_defaults(home, host, theme, assets=None):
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


def run(zarvo, out, name, host, results):
    home = os.path.join(out, name)
    shutil.rmtree(home, ignore_errors=True)
    os.makedirs(home, mode=0o700)
    write_news_defaults(home, host, THEMES[name])
    shot = os.path.join(out, f"news-{name}.png")
    if os.path.exists(shot):
        os.remove(shot)
    done = subprocess.run([zarvo, "--home", home, "--headless", "--open", "zarvo:startpage?news", "--load-wait",
                           str(LOAD_WAIT), "--screenshot", shot], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          timeout=LOAD_WAIT + 120, env=dict(os.environ, ZARVO_TEST_NEWS_WAIT=str(WAIT)))
    results[name] = (done.returncode, done.stdout.decode("utf-8", "replace"), shot)


def check(name, host, result):
    status, log, shot = result
    if status != 0:
        fail(f"{name}: zarvo ended with {status}", log)
    said = f"News: the news service at http://{host}/api/1.0/ gave no news to show: "
    lines = [line for line in log.splitlines() if said in line]
    if len(lines) != 1:
        fail(f"{name}: not one log line says: {said}...", log)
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
    if len(sys.argv) != 4:
        sys.exit("usage: news_failure_run.py SOURCE_ROOT ZARVO OUT_DIR")
    zarvo, out = sys.argv[2], sys.argv[3]
    if not os.environ.get("DISPLAY") and not os.environ.get("WAYLAND_DISPLAY"):
        # zarvo shows pages over WebKit, which needs a display, headless too.
        os.execvp(sys.executable, [sys.executable, WITH_DISPLAY, sys.executable] + sys.argv)
    os.makedirs(out, exist_ok=True)
    service = FailingService()
    hosts = {"no-service": f"127.0.0.1:{closed_port()}", "failing": f"127.0.0.1:{service.server_address[1]}"}
    results = {}
    threads = [threading.Thread(target=run, args=(zarvo, out, name, host, results)) for name, host in hosts.items()]
    threads.append(threading.Thread(target=run_sample, args=(zarvo, out, sys.argv[1], results)))
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    if "undecodable" not in results:
        fail("undecodable: the sample news service or zarvo did not run")
    check_sample(results["undecodable"])
    said = {name: check(name, host, results[name]) for name, host in hosts.items()}
    if service.requests == 0:
        fail("failing: the news service was never asked", results["failing"][1])
    for name in hosts:
        print(f"news failure run: {name}: {said[name].strip()} ({results[name][2]})")
    print(f"news failure run: undecodable: the placeholder where the cut picture would be ({results['undecodable'][2]})")


if __name__ == "__main__":
    main()
