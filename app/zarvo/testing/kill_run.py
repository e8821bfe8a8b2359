#!/usr/bin/env python3
"""zarvo stopped by SIGTERM, the documented stop of a headless run, at random moments of
its launch and of its browsing, twenty times in one home in the Normal mode: every stop
must end zarvo with status 0 and keep every tab, so that each start brings back all the
tabs the last one had. Most runs are handed a page of the loopback test server as another
application would (a plain http URL), which opens one more tab and loads it. The session
header names the tabs (a keyed archive, a property list, read with plistlib), the tab files must exist for
each, and the next start must log that many tabs restored and never give the session up.

    kill_run.py BUILD_DIR OUT_DIR [SEED]
"""
import os
import random
import select
import signal
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing written beside the sources
import support  # noqa: E402
from support import base_folder, restored_count, session_tabs  # noqa: E402

STOPS = 20
# The moment of the stop, after zarvo's first line on standard error (its main has run):
# from at once (mid-launch) to well into the page's load.
LATEST_STOP = 4.0
# How long a stopped zarvo may take to end.
END_WAIT = 60


def run_once(zarvo, home, url, delay, log_path):
    """Starts zarvo, stops it `delay` seconds after its first line; its status and log."""
    command = [zarvo, "--home", home, "--headless"] + (["--url", url] if url else [])
    with open(log_path, "wb") as log:
        process = subprocess.Popen(command, stdout=log, stderr=subprocess.PIPE)
        first = process.stderr.readline()
        log.write(first)
        log.flush()
        deadline = time.monotonic() + delay
        while time.monotonic() < deadline:
            ready, _, _ = select.select([process.stderr], [], [], max(0.0, deadline - time.monotonic()))
            if ready:
                line = process.stderr.readline()
                if not line:
                    break
                log.write(line)
        process.send_signal(signal.SIGTERM)
        try:
            _, rest = process.communicate(timeout=END_WAIT)
        except subprocess.TimeoutExpired:
            process.kill()
            _, rest = process.communicate()
            log.write(rest)
            return None, open(log_path, errors="replace").read()
        log.write(rest)
    with open(log_path, errors="replace") as f:
        return process.returncode, f.read()


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit("usage: kill_run.py BUILD_DIR OUT_DIR [SEED]")
    build, out = sys.argv[1], sys.argv[2]
    support.under_display()
    seed = int(sys.argv[3]) if len(sys.argv) == 4 else random.randrange(1 << 30)
    print("seed %d (kill_run.py BUILD_DIR OUT_DIR %d runs these stops again)" % (seed, seed), flush=True)
    chance = random.Random(seed)
    zarvo = support.zarvo_program(build)
    support.fresh_folder(out)
    home = support.set_browsing_mode(os.path.join(out, "home"), support.NORMAL)
    server, port = support.test_page_server()
    problems = []
    try:
        kept = None  # the tabs the last stop left listed
        for number in range(STOPS):
            url = "http://127.0.0.1:%d/sample?run=%d" % (port, number) if chance.random() < 0.75 else None
            delay = chance.uniform(0, LATEST_STOP)
            log_path = os.path.join(out, "log-%02d.txt" % number)
            status, log = run_once(zarvo, home, url, delay, log_path)
            what = "stop %d (%.2f s%s)" % (number, delay, ", handed a page" if url else "")
            if status != 0:
                problems.append("%s: zarvo ended with %s:\n%s" % (what, status, log))
                break
            restored = restored_count(log)
            if restored == "given up":
                problems.append("%s: the start gave the session up:\n%s" % (what, log))
            elif kept and restored not in (None, len(kept)):
                problems.append("%s: %d tabs were listed, the start restored %s:\n%s" % (what, len(kept), restored, log))
            listed = session_tabs(home)
            if kept and (listed is None or not set(kept) <= set(listed)):
                problems.append("%s: tabs lost: %s listed before, %s after" % (what, kept, listed))
            for tab in listed or []:
                if not os.path.exists(os.path.join(base_folder(home), "tabs", tab)):
                    problems.append("%s: the header lists %s, whose tab file is missing" % (what, tab))
            print("%s: status %s, start: %s, tabs listed: %d" % (what, status, restored, len(listed or [])),
                  flush=True)
            if problems:
                break
            kept = listed
        if not problems and (not kept or len(kept) < 2):
            problems.append("the runs never got past one tab: %s" % kept)
    finally:
        support.end_test_page_server(server)
    if problems:
        sys.exit("\n\n".join(problems))


if __name__ == "__main__":
    main()
