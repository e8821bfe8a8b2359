#!/usr/bin/env python3
"""The data-savings counters across launches of zarvo, headless, in one fresh home.

    first_run_counters.py ZARVO OUT_DIR

The home's user defaults start with both counters of the data saved (the proxy's totals
"Kesto.counters" and the bytes loaded past it, "Kesto.missed.counter") and no first-run
state, and name as the news hosts a listening socket of this script that closes every
connection unanswered. The first launch runs headless until the first-run flow has ended,
which comes once the news engine's first requests have ended (here, failed at once) and
the check for pushed content has run, and is then stopped with SIGTERM: it must have
stored the flow as finished and cleared both counters together. A screenshot's run would
not do: it ends once the screen is at rest, and the Speed Dial page is at rest before the
news requests behind it have ended on a busy machine; a launch that ends first leaves the
flow to the next one, as it should. The counters are then set again, as browsing would; a
second launch, handed a web page (whose load would end an unfinished flow), must keep them
as they are. Exits 1 with the reason on the first check that fails.
"""
import os
import plistlib
import shutil
import struct
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing written beside the sources
import support  # noqa: E402
# A socket on 127.0.0.1 that closes every connection made to it, as a news service that
# answers nothing would: the news engine's requests end at once, failed.
from support import Listener, fail, read_defaults, write_defaults  # noqa: E402

PROXY_COUNTERS = "Kesto.counters"
MISSED_COUNTER = "Kesto.missed.counter"
FIRST_STARTUP = "Settings_FirstStartup"
# How long the first launch may take to end its first-run flow (a launch, the web
# engine's and the news engine's start, its first requests failing), and to end once stopped.
FINISH_WAIT = 120
END_WAIT = 60


def set_counters(home, compressed, uncompressed, missed, news_host=None):
    values = read_defaults(home)
    if news_host:
        for key in ("NewsAPIHost", "NewsAssetHost", "NewsAdHost"):
            values[key] = news_host
    # Two signed 64-bit totals, little-endian, as the proxy keeps them.
    values[PROXY_COUNTERS] = struct.pack("<qq", compressed, uncompressed)
    values[MISSED_COUNTER] = missed
    # The Normal mode: nothing loaded counts towards the counters.
    values["Settings_CompressionMode"] = 1
    write_defaults(home, values)


def launch(zarvo, home, out, name, url=None):
    shot = os.path.join(out, name + ".png")
    command = [zarvo, "--home", home, "--headless", "--screenshot", shot]
    if url:
        command += ["--url", url]
    run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=90)
    log = run.stdout.decode("utf-8", "replace")
    if run.returncode != 0:
        fail(f"the {name} launch ended with {run.returncode}", log)
    return log


def first_run_state(home):
    """The stored first-run state; None when the defaults hold none or cannot be read
    yet (zarvo writes them whole through a temporary file, so a read sees one or the
    other)."""
    try:
        return read_defaults(home).get(FIRST_STARTUP)
    except (OSError, plistlib.InvalidFileException):
        return None


def launch_until_first_run_ends(zarvo, home, out):
    """Runs zarvo headless until the stored first-run state is finished (3), or it ends,
    or FINISH_WAIT passes; then stops it with SIGTERM, the documented stop of a headless
    run, and answers its log."""
    log_path = os.path.join(out, "first.log")
    with open(log_path, "wb") as log_file:
        process = subprocess.Popen([zarvo, "--home", home, "--headless"], stdout=log_file,
                                   stderr=subprocess.STDOUT)
        deadline = time.monotonic() + FINISH_WAIT
        while first_run_state(home) != 3 and process.poll() is None and time.monotonic() < deadline:
            time.sleep(0.1)
        status = support.stop(process, END_WAIT)
    with open(log_path, "rb") as f:
        log = f.read().decode("utf-8", "replace")
    if status is None:
        fail(f"the first launch did not end within {END_WAIT} s of SIGTERM", log)
    if status != 0:
        fail(f"the first launch ended with {status}", log)
    return log


def main():
    zarvo, out = support.headless_arguments("usage: first_run_counters.py ZARVO OUT_DIR")
    home = os.path.join(out, "home")
    shutil.rmtree(home, ignore_errors=True)
    os.makedirs(home, mode=0o700)

    news = Listener()
    set_counters(home, 1000, 4000, 250, f"127.0.0.1:{news.port}")
    log = launch_until_first_run_ends(zarvo, home, out)
    values = read_defaults(home)
    if values.get(FIRST_STARTUP) != 3:
        fail(f"the first launch left the first-run state at {values.get(FIRST_STARTUP)!r}, not finished (3) "
             f"within {FINISH_WAIT} s; the news hosts were asked {news.connections} times", log)
    left = [key for key in (PROXY_COUNTERS, MISSED_COUNTER) if key in values]
    if left:
        fail(f"the end of the first-run flow left {', '.join(left)}", log)

    # Savings counted since, then a launch that opens a web page at once.
    set_counters(home, 2000, 9000, 70)
    log = launch(zarvo, home, out, "second", "zarvo-http://127.0.0.1:9/")
    values = read_defaults(home)
    kept = values.get(PROXY_COUNTERS)
    if kept is None or struct.unpack("<qq", kept) != (2000, 9000):
        fail(f"the second launch changed the proxy's totals to {kept!r}", log)
    if values.get(MISSED_COUNTER) != 70:
        fail(f"the second launch changed the bytes loaded past the proxy to {values.get(MISSED_COUNTER)!r}", log)
    if values.get(FIRST_STARTUP) != 3:
        fail(f"the second launch changed the first-run state to {values.get(FIRST_STARTUP)!r}", log)
    print("first-run counters: cleared once at the end of the first run, kept by the next launch")


if __name__ == "__main__":
    main()
