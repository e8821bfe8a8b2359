#!/usr/bin/env python3
"""The start page's news page, headless, when the news service gives it nothing to show.

    news_failure_run.py SOURCE_ROOT ZARVO OUT_DIR

Two runs side by side, each in a fresh home whose user defaults name news hosts on
127.0.0.1 (a loopback service is reached whatever other interfaces the machine has):

  no service  nothing listens on the hosts' port
  failing     an HTTP server of this script answers every request with a 500

zarvo opens "zarvo:startpage?news" and draws its screen once the engine's wait for news
(180 s) is over. Each run must end with status 0, log one line naming the service's
address and what went wrong, settle (no spinner left turning) and show the connection
failure text in the middle of the feed, drawn in the skin's start-page text colour (white
on the standard skin's dark background): a picture checked by pixel probes. The failing
service must have been asked. Exits 1 with the reason on the first check that fails.
"""
import http.server
import os
import plistlib
import shutil
import socket
import subprocess
import sys
import threading

sys.path.insert(0, os.path.join(sys.argv[1] if len(sys.argv) > 1 else ".", "tools", "png-check"))
import png_check  # noqa: E402

BUNDLE_ID = "com.zarvo.browser"
# The engine's wait for something to show, and what the picture may take after it.
WAIT = 180
AFTER = WAIT + 6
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


def closed_port():
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def write_defaults(home, host, theme):
    path = os.path.join(home, "Library", "Preferences", BUNDLE_ID + ".plist")
    os.makedirs(os.path.dirname(path), mode=0o700, exist_ok=True)
    values = {"NewsAPIHost": host, "NewsAssetHost": host, "NewsAdHost": host}
    if theme:
        values["com.zarvo.themes.current.name"] = theme
    with open(path + ".tmp", "wb") as f:
        plistlib.dump(values, f, fmt=plistlib.FMT_BINARY)
    os.chmod(path + ".tmp", 0o600)
    os.replace(path + ".tmp", path)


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
    write_defaults(home, host, THEMES[name])
    shot = os.path.join(out, f"news-{name}.png")
    if os.path.exists(shot):
        os.remove(shot)
    done = subprocess.run([zarvo, "--home", home, "--headless", "--open", "zarvo:startpage?news", "--after",
                           str(AFTER), "--screenshot", shot], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          timeout=AFTER + 120)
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


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: news_failure_run.py SOURCE_ROOT ZARVO OUT_DIR")
    zarvo, out = sys.argv[2], sys.argv[3]
    if not os.environ.get("DISPLAY") and not os.environ.get("WAYLAND_DISPLAY"):
        # zarvo shows pages over WebKit, which needs a display, headless too.
        os.execvp("xvfb-run", ["xvfb-run", "-a", sys.executable] + sys.argv)
    os.makedirs(out, exist_ok=True)
    service = FailingService()
    hosts = {"no-service": f"127.0.0.1:{closed_port()}", "failing": f"127.0.0.1:{service.server_address[1]}"}
    results = {}
    threads = [threading.Thread(target=run, args=(zarvo, out, name, host, results)) for name, host in hosts.items()]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    said = {name: check(name, host, results[name]) for name, host in hosts.items()}
    if service.requests == 0:
        fail("failing: the news service was never asked", results["failing"][1])
    for name in hosts:
        print(f"news failure run: {name}: {said[name].strip()} ({results[name][2]})")


if __name__ == "__main__":
    main()
