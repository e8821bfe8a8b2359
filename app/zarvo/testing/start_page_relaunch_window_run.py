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
import sys
import time

sys.dont_write_bytecode = True  # nothing written beside the sources
import support  # noqa: E402
from support import LAUNCH_LIMIT, check  # noqa: E402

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


SPEED_DIAL = check("the Speed Dial: its Bookmarks tile on the skin's rose background",
                   lambda p: all(rose(p.at(pt)) for pt in BACKGROUND) and min(p.at(BOOKMARKS_TILE)) >= 200)


def history_clock(p):
    return any(max(p.at((x, y))) < 80 for x in range(130, 191, 2) for y in range(240, 301, 2))


# The History page of a home with no visits: the skin's rose background with the page's
# clock drawn dark in its middle, and no Bookmarks tile.
HISTORY_PAGE = check("the History page: its clock on the skin's rose background, no Bookmarks tile",
                     lambda p: all(rose(p.at(pt)) for pt in BACKGROUND) and rose(p.at(BOOKMARKS_TILE))
                     and history_clock(p))


def swipe(window, start, end):
    window.press(start)
    # In small steps, as a hand moves.
    for step in range(1, 11):
        x = start[0] + (end[0] - start[0]) * step / 10
        y = start[1] + (end[1] - start[1]) * step / 10
        window.move((int(x), int(y)))
        time.sleep(0.02)
    window.release()


def main():
    build, out = support.window_run_arguments("usage: start_page_relaunch_window_run.py BUILD_DIR OUT_DIR")
    run = support.WindowRun(build, out)

    def launch():
        started = run.launch(log="zarvo-%d.log" % (len(run.launches) + 1))
        return started, started.window()

    def loaded(started, what):
        """Waits for the launch's log to say that a page load finished."""
        if started.wait_for(FINISHED, LAUNCH_LIMIT) is None:
            raise AssertionError("%s: the start page's document did not finish loading within %d s"
                                 % (what, LAUNCH_LIMIT))

    def end(started, what):
        status = started.end()
        if status != 0:
            raise AssertionError("%s: zarvo ended with %s, not 0" % (what, status))

    def relaunched(after, shows):
        """zarvo launched again, its window settled on what `shows` accepts, and ended."""
        app, window = launch()
        try:
            run.settle(window, "relaunched after " + after, shows, LAUNCH_LIMIT)
        finally:
            end(app, "the relaunch after " + after)

    with run:
        # Ended at once: the new tab's start page is still on its way.
        app, window = launch()
        end(app, "ended as the window showed")
        relaunched("an end at once", SPEED_DIAL)

        # Ended on the Speed Dial, recorded in the tab's history.
        app, window = launch()
        run.settle(window, "the Speed Dial before the end", SPEED_DIAL, LAUNCH_LIMIT)
        loaded(app, "the Speed Dial before the end")
        end(app, "ended on the Speed Dial")
        app, window = launch()
        try:
            run.settle(window, "relaunched after an end on the Speed Dial", SPEED_DIAL, LAUNCH_LIMIT)
            # Ended on the History page.
            loaded(app, "the Speed Dial before the swipe")
            swipe(window, SWIPE_FROM, SWIPE_TO)
            run.settle(window, "the History page before the end", HISTORY_PAGE)
        finally:
            end(app, "ended on the History page")
        relaunched("an end on the History page", HISTORY_PAGE)
    run.exit()
    print("the start page showed after every relaunch")


if __name__ == "__main__":
    main()
