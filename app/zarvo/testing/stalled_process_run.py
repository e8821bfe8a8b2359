#!/usr/bin/env python3
"""zarvo in the Normal mode when the web engine's page process does not answer as a page is
opened: a headless zarvo in a fresh home is handed a green page of a loopback server, and
the web process is stopped (SIGSTOP) as soon as it appears, before the page's load can leave
it, and let run again ten seconds later. The load must not hang: zarvo asks for it again,
the page is drawn once the process runs, zarvo ends normally, and no second web process is
started for the page.

    stalled_process_run.py BUILD_DIR OUT_DIR
"""
import os
import signal
import sys
import time

sys.dont_write_bytecode = True  # nothing written beside the sources
from support import end_run, green_page_problems, launch_on_green_page, report_run, webkit_processes  # noqa: E402

ASKED_AGAIN = "was not sent in 6 s; asked again"
# How long the process is held stopped: past the point where the load is asked again.
HELD = 10
# How long zarvo may take from launch to its picture, stop included, on a busy machine.
LIMIT = 150


def main():
    app, server, shot, lines, reader = launch_on_green_page("usage: stalled_process_run.py BUILD_DIR OUT_DIR",
                                                            "stalled.png", 1)
    problems, stopped, seen = [], [], set()
    most = 0
    try:
        deadline = time.monotonic() + 60
        while not stopped:
            if time.monotonic() > deadline or app.poll() is not None:
                raise AssertionError("zarvo started no web process")
            stopped = webkit_processes(app.pid)
            time.sleep(0.01)
        for pid in stopped:
            os.kill(pid, signal.SIGSTOP)
        if server.asked:
            raise AssertionError("the page was asked for before the process was stopped; nothing was held")
        resume = time.monotonic() + HELD
        deadline = time.monotonic() + LIMIT
        while app.poll() is None:
            if stopped and time.monotonic() > resume:
                for pid in stopped:
                    os.kill(pid, signal.SIGCONT)
                stopped = []
            if time.monotonic() > deadline:
                raise AssertionError("zarvo did not draw its picture within %d s" % LIMIT)
            now = webkit_processes(app.pid)
            seen.update(now)
            most = max(most, len(now))
            time.sleep(0.05)
        reader.join(timeout=10)
        log = "".join(lines)
        if app.returncode != 0:
            problems.append("zarvo ended with %d" % app.returncode)
        if ASKED_AGAIN not in log:
            problems.append("zarvo did not log that it asked for the held load again")
        if server.asked < 1:
            problems.append("the page never reached its server")
        if most != 1 or len(seen) != 1:
            problems.append("more than one web process: %d at once, %d in all" % (most, len(seen)))
        problems += green_page_problems(shot, "the screen does not show the page: ")
    except AssertionError as failure:
        problems.append(str(failure))
    finally:
        for pid in stopped:
            os.kill(pid, signal.SIGCONT)
        end_run(app, server)
    report_run(problems, lines,
           "stalled process run: the held load was asked again and the page drawn in one web process (%s)" % shot)


if __name__ == "__main__":
    main()
