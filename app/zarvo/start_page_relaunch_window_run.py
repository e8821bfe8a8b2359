#!/usr/bin/env python3
"""zarvo's desktop window relaunched on a home whose tab was on the start page: the start page
must show again, never an empty page under the title bar.

In one home of the Normal mode, each round launches zarvo's window, ends it as a desktop does
(SIGTERM) and launches it again:
- ended as soon as the window shows, before the new tab's start page has been recorded in
  its history (its tab file then holds no page);
- ended on the Speed Dial once its start page's document has finished loading (the log
  says so), so that the page is in the tab's history;
- ended on the History page, reached by swiping the Speed Dial to the right once the
  start page's document has finished loading.
After each relaunch the window must settle on the start page: the skin's rose background
and the Bookmarks tile of the Speed Dial, or the History page's clock (the home has no
visits), never the blank page of a browser with nothing to show.

Skips (exit 77) when Xvfb or xdotool cannot run here.

    start_page_relaunch_window_run.py BUILD_DIR OUT_DIR
"""
import os
import subprocess
import time

import window_walk as walk

# Points of the window on the phone's start page: the skin's background below the tiles
# and the Bookmarks tile's square on the Speed Dial.
BACKGROUND = [(160, 400), (40, 480), (280, 300)]
BOOKMARKS_TILE = (30, 112)
# A finger's swipe across the Speed Dial, left to right: the History page comes in.
SWIPE_FROM, SWIPE_TO = (40, 300), (300, 300)
# What zarvo's log says once a tab's page (here the start page's document) has loaded.
FINISHED = "root controller: a page load finished"


def rose(pixel):
    r, g, b = pixel
    return r > g + 30 and r > 100


def speed_dial():
    def shows(p):
        return all(rose(p.at(pt)) for pt in BACKGROUND) and min(p.at(BOOKMARKS_TILE)) >= 200
    shows.what = "the Speed Dial: its Bookmarks tile on the skin's rose background"
    return shows


def history_page():
    """The History page of a home with no visits: the skin's rose background with the
    page's clock drawn dark in its middle, and no Bookmarks tile."""
    def shows(p):
        clock = any(max(p.at((x, y))) < 80 for x in range(130, 191, 2) for y in range(240, 301, 2))
        return all(rose(p.at(pt)) for pt in BACKGROUND) and rose(p.at(BOOKMARKS_TILE)) and clock
    shows.what = "the History page: its clock on the skin's rose background, no Bookmarks tile"
    return shows


def swipe(window, start, end):
    subprocess.run(["xdotool", "mousemove", "--window", window.wid, str(start[0]), str(start[1]), "mousedown", "1"],
                   check=True)
    for step in range(1, 11):
        x = start[0] + (end[0] - start[0]) * step / 10
        y = start[1] + (end[1] - start[1]) * step / 10
        subprocess.run(["xdotool", "mousemove", "--window", window.wid, str(int(x)), str(int(y))], check=True)
        time.sleep(0.02)
    subprocess.run(["xdotool", "mouseup", "1"], check=True)


def main():
    build, out = walk.window_run_arguments("usage: start_page_relaunch_window_run.py BUILD_DIR OUT_DIR")
    zarvo = os.path.join(build, "app", "zarvo", "zarvo")
    home = walk.normal_home(out)
    launches = [0]

    def log_path():
        return os.path.join(out, "zarvo-%d.log" % launches[0])

    def loaded(what):
        """Waits for the log of the running launch to say that a page load finished."""
        deadline = time.monotonic() + walk.LAUNCH_LIMIT
        while time.monotonic() < deadline:
            with open(log_path(), errors="replace") as log:
                if FINISHED in log.read():
                    return
            time.sleep(0.1)
        raise AssertionError("%s: the start page's document did not finish loading within %d s"
                             % (what, walk.LAUNCH_LIMIT))

    def launch():
        launches[0] += 1
        log = open(log_path(), "w")
        app = subprocess.Popen([zarvo, "--home", home], stdout=log, stderr=subprocess.STDOUT)
        log.close()
        window = walk.find_window(app.pid, time.monotonic() + walk.LAUNCH_LIMIT)
        if window is None:
            walk.end_window_app(app)
            raise AssertionError("launch %d: zarvo showed no %dx%d window" % (launches[0], walk.WIDTH, walk.HEIGHT))
        return app, window

    def end(app, what):
        status = walk.end_window_app(app)
        if status != 0:
            raise AssertionError("%s: zarvo ended with %s, not 0" % (what, status))

    problems = []
    try:
        # Ended at once: the new tab's start page is still on its way.
        app, window = launch()
        end(app, "ended as the window showed")
        app, window = launch()
        try:
            walk.settle_step(window, out, "relaunched after an end at once", speed_dial(), walk.LAUNCH_LIMIT)
        finally:
            end(app, "the relaunch after an end at once")

        # Ended on the Speed Dial, recorded in the tab's history.
        app, window = launch()
        walk.settle_step(window, out, "the Speed Dial before the end", speed_dial(), walk.LAUNCH_LIMIT)
        loaded("the Speed Dial before the end")
        end(app, "ended on the Speed Dial")
        app, window = launch()
        try:
            walk.settle_step(window, out, "relaunched after an end on the Speed Dial", speed_dial(), walk.LAUNCH_LIMIT)
            # Ended on the History page.
            loaded("the Speed Dial before the swipe")
            swipe(window, SWIPE_FROM, SWIPE_TO)
            walk.settle_step(window, out, "the History page before the end", history_page())
        finally:
            end(app, "ended on the History page")
        app, window = launch()
        try:
            walk.settle_step(window, out, "relaunched after an end on the History page", history_page(),
                             walk.LAUNCH_LIMIT)
        finally:
            end(app, "the relaunch after an end on the History page")
    except AssertionError as failure:
        problems.append(str(failure))
    if problems:
        raise SystemExit("\n".join(problems) + "\n(the pictures and zarvo's logs are in %s)" % out)
    print("the start page showed after every relaunch")


if __name__ == "__main__":
    main()
