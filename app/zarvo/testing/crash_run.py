#!/usr/bin/env python3
"""zarvo in the Normal mode when the web engine's page process dies: a headless zarvo in a
fresh home is handed a green page of a loopback server; once the page has loaded, the web
process that shows it is killed (SIGKILL). The page on screen must come back by itself: the
server is asked for it a second time and the page finishes its load. Killed again once that
comeback has finished, it comes back by itself again (a page comes back by itself twice
within minutes): the server is asked a third time. zarvo logs the deaths, shows no error
page, ends normally, and its picture shows the green page, not a blank or an error page.

    crash_run.py BUILD_DIR OUT_DIR
"""
import os
import signal
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing written beside the sources
from support import end_run, green_page_problems, launch_on_green_page, report_run, webkit_processes  # noqa: E402

LOADED = "root controller: a page load finished"
STARTED = "root controller: a page load started\n"
DIED = "the web process of a page ended"
# The picture is drawn no sooner than this after launch, so that it cannot come before the
# kills: the page must have loaded within AFTER - BEFORE_PICTURE s (about a second on an
# idle machine), leaving time for its comeback before the second kill; the reload the
# second kill starts is waited for by the picture itself (up to 30 s more).
# Where the page loads later, as on a machine that runs a dozen browsers beside this one,
# the kills could come too close to the picture: zarvo is launched again with each later
# one in turn.
AFTERS = (40, 80, 160)
BEFORE_PICTURE = 30
# How long the page may take to come back after a kill.
COMEBACK_WAIT = 60
ERROR_PAGE = "error page: code"


def launch_and_wait_for_the_page():
    """Launches zarvo on the green page with the earliest picture before which its page
    loaded with time to spare for the kill. Answers what launch_on_green_page answers and
    the picture's delay; raises AssertionError when zarvo ends, or the page never loads."""
    for after in AFTERS:
        app, server, shot, lines, reader = launch_on_green_page("usage: crash_run.py BUILD_DIR OUT_DIR", "crash.png",
                                                                after)
        deadline = time.monotonic() + after - BEFORE_PICTURE
        while not any(LOADED in line for line in lines):
            if app.poll() is not None:
                end_run(app, server)
                raise AssertionError("zarvo ended before its page loaded\n(zarvo's log:)\n" + "".join(lines)[-4000:])
            if time.monotonic() > deadline:
                break
            time.sleep(0.05)
        else:
            return app, server, shot, lines, reader, after
        end_run(app, server)
        print("the page did not load within %d s of launch; launching again with a later picture" %
              (after - BEFORE_PICTURE), flush=True)
    raise AssertionError("the page did not load within %d s of launch\n(zarvo's log:)\n%s" %
                         (AFTERS[-1] - BEFORE_PICTURE, "".join(lines)[-4000:]))


def kill_web_processes(app):
    """Kills zarvo's web processes; raises AssertionError when it has none."""
    killed = webkit_processes(app.pid)
    if not killed:
        raise AssertionError("zarvo has no web process to kill")
    for pid in killed:
        os.kill(pid, signal.SIGKILL)


def wait_for_comeback(app, server, lines, asked):
    """Waits until the server was asked for the page `asked` times and the page load started
    after the last death has finished (the load the death ended is told finished too, before
    the comeback starts); answers when that load was seen finished."""
    deadline = time.monotonic() + COMEBACK_WAIT
    while True:
        log = "".join(lines)
        after_death = log[log.rfind(DIED):] if DIED in log else ""
        comeback = after_death[after_death.rfind(STARTED):] if STARTED in after_death else ""
        if server.asked >= asked and LOADED in comeback:
            return time.monotonic()
        if app.poll() is not None or time.monotonic() > deadline:
            raise AssertionError("the page did not come back after its web process died (asked %d times)" %
                                 server.asked)
        time.sleep(0.05)


def main():
    try:
        app, server, shot, lines, reader, after = launch_and_wait_for_the_page()
    except AssertionError as failure:
        sys.exit(str(failure))
    log, problems = [], []
    try:
        kill_web_processes(app)
        wait_for_comeback(app, server, lines, 2)
        if app.poll() is not None:
            raise AssertionError("zarvo ended before the second kill")
        kill_web_processes(app)
        try:
            status = app.wait(timeout=after + 90)
        except subprocess.TimeoutExpired:
            app.kill()
            raise AssertionError("zarvo did not end after its picture")
        reader.join(timeout=10)
        log = "".join(lines)
        if status != 0:
            problems.append("zarvo ended with %d" % status)
        if DIED not in log:
            problems.append("zarvo did not log the web process's death")
        if server.asked < 3:
            problems.append("the page was not loaded again after its web process died a second time (asked %d times)"
                            % server.asked)
        if ERROR_PAGE in log:
            problems.append("an error page was shown in place of the page")
        problems += green_page_problems(shot, "the screen does not show the page again: ")
    except AssertionError as failure:
        problems.append(str(failure))
    finally:
        end_run(app, server)
    report_run(problems, lines, "crash run: the page came back after each of two kills of its web process (%s)" % shot)


if __name__ == "__main__":
    main()
