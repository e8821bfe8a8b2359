#!/usr/bin/env python3
"""webview-preview on a page of 20 MB, made here and served from the loopback: its first
screen must show the page's known content, a green band over a blue first line.

The page is tall: 300,000 lines of text, each 20 points high, six million points in all,
twelve million pixels at the screen's scale of 2. Drawn, the page's content view is that
tall; a drawing library that keeps coordinates in 24.8 fixed point (Cairo) takes such a
length for a negative one and clips everything away, so that the page drew black.

    large_page.py WEBVIEW_PREVIEW PNG_CHECK OUT_DIR
"""
import http.server
import os
import shutil
import subprocess
import sys
import threading

# An X server of the run's own, on a display no other run can take.
WITH_DISPLAY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "with-display", "with_display.py")

LINES = 300_000
LINE = "line %06d: the quick brown fox jumps over the lazy dog, again and again\n"
GREEN = (0, 192, 0)
BLUE = (0, 0, 192)
BAND_HEIGHT = 200


def page():
    head = ('<!doctype html><html><head><title>large</title><style>'
            'body{margin:0;background:#fff}pre{margin:0;font:14px/20px monospace}'
            '#band{height:%dpx;background:rgb(%d,%d,%d)}#first{background:rgb(%d,%d,%d);color:#fff}'
            '</style></head><body><div id="band"></div><pre><div id="first">the first line</div>'
            % ((BAND_HEIGHT,) + GREEN + BLUE))
    body = [LINE % n for n in range(1, LINES)]
    return (head + "".join(body) + "</pre></body></html>").encode()


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: large_page.py WEBVIEW_PREVIEW PNG_CHECK OUT_DIR")
    preview, png_check, out = sys.argv[1:]
    if not os.environ.get("DISPLAY") and not os.environ.get("WAYLAND_DISPLAY"):
        os.execvp(sys.executable, [sys.executable, WITH_DISPLAY, sys.executable] + sys.argv)
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    body = page()
    if len(body) < 20 << 20:
        sys.exit("the page is only %d bytes" % len(body))

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    shot = os.path.join(out, "large.png")
    # WebKit takes some seconds to load and lay out a page this long (over ten on a busy
    # machine): the picture is drawn as soon as the load has ended and the screen settled,
    # and waits for that up to five minutes, which leaves room for a slow machine.
    try:
        run = subprocess.run([preview, "--home", os.path.join(out, "home"), "--headless", "--load-wait", "300",
                              "--url", "http://127.0.0.1:%d/large.html" % server.server_address[1],
                              "--screenshot", shot],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=420)
    finally:
        server.shutdown()
    print(run.stdout, end="")
    if run.returncode != 0:
        sys.exit("webview-preview ended with %d" % run.returncode)
    if "still loading" in run.stdout:
        sys.exit("the page had not loaded when the screen was drawn")
    # The band's middle, and the first line's middle right of its short text, at 2 pixels
    # a point.
    check = subprocess.run([sys.executable, png_check, shot, "--size", "640x1136",
                            "--pixel", "300,%d=%d,%d,%d" % ((BAND_HEIGHT,) + GREEN),
                            "--pixel", "600,%d=%d,%d,%d" % ((2 * BAND_HEIGHT + 20,) + BLUE)],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    print(check.stdout, end="")
    if check.returncode != 0:
        sys.exit("not the page's first screen")


if __name__ == "__main__":
    main()
