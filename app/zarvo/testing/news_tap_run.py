#!/usr/bin/env python3
"""A tap on the start page's news page keeps the skin's background, headless.

    news_tap_run.py SOURCE_ROOT ZARVO OUT_DIR

Three runs side by side, each in a fresh home, each opening "zarvo:startpage?news":

  untapped    the news hosts are a closed port of 127.0.0.1 (no news service): drawn once
              the page shows its connection failure text
  text        the same, with one tap on the failure text before it is drawn
  waiting     the news hosts are a port of 127.0.0.1 that takes connections and never
              answers, so the engine waits for news (ZARVO_TEST_NEWS_WAIT shortens it): one
              tap on the page while its spinner still turns, a few seconds after launch,
              then drawn

The pictures of the tapped pages must show the skin's background where the untapped one
shows it: at points of the feed above and below the middle band, where the text or the
spinner is, pixel for pixel as the untapped page (a page turned flat grey fails).

Exits 1 with the reason on the first check that fails.
"""
import os
import shutil
import socket
import subprocess
import sys
import threading

sys.path.insert(0, os.path.join(sys.argv[1] if len(sys.argv) > 1 else ".", "tools", "png-check"))
import png_check  # noqa: E402

sys.dont_write_bytecode = True  # nothing written beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import support  # noqa: E402
from support import fail, write_defaults  # noqa: E402

# The engine's wait for news (shortened for the run) and what the untapped picture and the
# one tapped on the text leave it.
WAIT = 10
AFTER = WAIT + 6
# Points of the phone's screen: the failure text's middle; a point of the page's lower half,
# where the spinner is not.
TEXT_POINT = "160,284"
PAGE_POINT = "160,400"
RUNS = {
    "untapped": ["--after", str(AFTER)],
    "text": ["--after", str(AFTER), "--tap", TEXT_POINT],
    # The tap comes once the screenshot's wait for the turning spinner gives up, well
    # before the engine's wait ends; the picture waits as long again.
    "waiting": ["--load-wait", "3", "--tap", PAGE_POINT],
}
# Pixels of the phone's screen (640x1136): the feed between the news header (its bottom
# edge at 142) and the toolbar (1048), less the band in its middle that holds the failure
# text or the spinner.
PROBE_XS = (20, 160, 320, 480, 620)
PROBE_YS = (170, 250, 330, 400, 780, 860, 940, 1020)
TOLERANCE = 6


def silent_port():
    """A listening socket of 127.0.0.1 that never accepts: connections are made and requests
    sent, and no answer ever comes. Open while the caller holds it."""
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind(("127.0.0.1", 0))
    s.listen(64)
    return s


def run(zarvo, out, name, host, results):
    home = os.path.join(out, name)
    shutil.rmtree(home, ignore_errors=True)
    os.makedirs(home, mode=0o700)
    write_defaults(home, {"NewsAPIHost": host, "NewsAssetHost": host, "NewsAdHost": host})
    shot = os.path.join(out, "news-%s.png" % name)
    if os.path.exists(shot):
        os.remove(shot)
    done = subprocess.run([zarvo, "--home", home, "--headless", "--open", "zarvo:startpage?news", "--screenshot",
                           shot] + RUNS[name], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=AFTER + 120,
                          env=dict(os.environ, ZARVO_TEST_NEWS_WAIT=str(WAIT)))
    results[name] = (done.returncode, done.stdout.decode("utf-8", "replace"), shot)


def picture_of(name, result):
    status, log, shot = result
    if status != 0:
        fail("%s: zarvo ended with %d" % (name, status), log)
    try:
        picture = png_check.read(shot)
    except png_check.Bad as bad:
        fail("%s: %s" % (name, bad), log)
    if (picture.width, picture.height) != (640, 1136):
        fail("%s: the screen is %dx%d, not a phone's 640x1136" % (name, picture.width, picture.height))
    return picture


def main():
    _, zarvo, out = support.headless_arguments("usage: news_tap_run.py SOURCE_ROOT ZARVO OUT_DIR", 3)
    os.makedirs(out, exist_ok=True)
    results = {}
    silent = silent_port()
    hosts = {name: "127.0.0.1:%d" % support.free_port() for name in RUNS}
    hosts["waiting"] = "127.0.0.1:%d" % silent.getsockname()[1]
    threads = [threading.Thread(target=run, args=(zarvo, out, name, hosts[name], results)) for name in RUNS]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    silent.close()
    for name in RUNS:
        if name not in results:
            fail("%s: zarvo did not run" % name)
    untapped = picture_of("untapped", results["untapped"])
    for name in ("text", "waiting"):
        tapped = picture_of(name, results[name])
        for y in PROBE_YS:
            for x in PROBE_XS:
                want, got = untapped.rgba(x, y), tapped.rgba(x, y)
                if any(abs(a - b) > TOLERANCE for a, b in zip(want, got)):
                    fail("%s: after the tap the page shows %s at (%d, %d), not the skin's background %s: %s" %
                         (name, got, x, y, want, results[name][2]))
        print("news tap run: %s: the skin's background kept (%s)" % (name, results[name][2]))


if __name__ == "__main__":
    main()
