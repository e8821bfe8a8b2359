#!/usr/bin/env python3
"""zarvo's desktop window driven as a person drives it, in the Normal mode: an X server of its
own (Xvfb), clicks and keys through the server's test extension (xdotool), and the
window's pixels read back after every step (ImageMagick's import).

A two-page site of the test's own on a loopback HTTP server: page A is red and is one big
link to page B, which is blue. The walk: page A is handed over at launch; follow the link;
back; forward; the menu opened and closed by the menu button, opened and closed by a tap
above it, opened and closed by Escape; the share sheet opened over the dimmed page and
closed by its Cancel button; the page added to Speed Dial, whose toast (a light box and its
line of text, centred) shows in the middle of the screen, clear of the address field; the
tab switcher opened, its menu opened and closed by its Cancel button.

After each step the window must settle within STEP_LIMIT seconds on what the step must show:
the page's colour at points of the page, the menu's sheet present (its glass, not the page's
colour, at points of the sheet; the frozen page above it) or absent. Settled means two
pictures in a row alike and showing it; the time counted is from the click to the first of
them. A step that does not settle on its picture within WAIT_LIMIT fails at once; one that
settles later than STEP_LIMIT is reported with its time, and the test fails after the walk.

Skips (exit 77) when Xvfb or xdotool cannot run here.

    window_walk.py BUILD_DIR OUT_DIR
"""
import sys

sys.dont_write_bytecode = True  # nothing written beside the sources
import support  # noqa: E402
from support import (ABOVE_MENU, ADD_TO_ROW, ADDRESS_POINTS, BLUE, MENU, MENU_SHEET_POINTS, PAGE_POINTS,  # noqa: E402
                     RED, ROW_ICONS, TABS, all_of, differs_from, like, near, page, sheet, toast_over)

STEP_LIMIT = support.STEP_LIMIT
WAIT_LIMIT = support.WAIT_LIMIT
LAUNCH_LIMIT = support.LAUNCH_LIMIT

# Points of the window (points = pixels at zoom 1): the link across page A; the phone's
# bottom bar's back and forward; the tab switcher's bar holds its menu button at its left
# end; the tabs menu's sheet is its 150 points from the bottom, its Cancel button over the
# bottom bar.
LINK_POINT = (160, 300)
BACK = (32, 546)
FORWARD = (96, 546)
GALLERY_MENU = (18, 546)  # the tab switcher's bar: its menu, a new tab, Done
# The main menu's second row, and the share sheet's Cancel button.
SHARE_ROW = (160, 401)
SHARE_CANCEL = (160, 537)
TABS_SHEET_POINTS = [(20, 440), (300, 440), (160, 515)]


def dimmed(colour, points):
    """The page of `colour` at `points` under a 40 % black veil: what shows around a sheet
    that stands over the page (not black, not the page as it is)."""
    veiled = tuple(round(c * 0.6) for c in colour)
    return support.check("the page %s dimmed under a sheet" % (colour,),
                         lambda p: all(near(p.at(pt), veiled, 30) for pt in points))


def main():
    build, out = support.window_run_arguments("usage: window_walk.py BUILD_DIR OUT_DIR")
    late = []
    with support.WindowRun(build, out) as run:
        server = run.serve(support.Site)
        launch = run.launch(["--url", "zarvo-http://127.0.0.1:%d/a" % server.server_address[1]])

        def check(name, shows, limit=STEP_LIMIT, wait=WAIT_LIMIT):
            seconds, p = support.settle(window, shows, wait)
            run.keep(name, p)
            if seconds is None:
                # Written down; the walk goes on from whatever shows, so that one failing step
                # does not hide the others.
                run.problems.append("%s: the window did not settle on %s within %.0f s" % (name, shows.what, wait))
                print("%-34s did not settle" % name, flush=True)
                return p
            print("%-34s settled in %.2f s" % (name, seconds), flush=True)
            if seconds > limit:
                late.append("%s: settled in %.2f s, more than %.1f s" % (name, seconds, limit))
            return p

        window = launch.window()
        check("launch on page A", page(RED), limit=LAUNCH_LIMIT, wait=LAUNCH_LIMIT)
        if run.problems:
            raise AssertionError("the walk stops: zarvo did not show page A")

        for name, point, colour in (("follow the link to page B", LINK_POINT, BLUE), ("back to page A", BACK, RED),
                                    ("forward to page B", FORWARD, BLUE)):
            window.click(point)
            check(name, page(colour))
        # The menus' steps over whichever page shows now.
        shown = window.picture().at(PAGE_POINTS[0])
        shown = BLUE if near(shown, BLUE) else RED

        window.click(MENU)
        check("menu button opens the menu", sheet(shown, MENU_SHEET_POINTS))
        window.click(MENU)
        check("menu button closes the menu", page(shown))
        window.click(MENU)
        check("menu opens again", sheet(shown, MENU_SHEET_POINTS))
        window.click(ABOVE_MENU)
        check("a tap above closes the menu", page(shown))
        window.click(MENU)
        check("menu opens for Escape", sheet(shown, MENU_SHEET_POINTS))
        window.key("Escape")
        check("Escape closes the menu", page(shown))

        window.click(MENU)
        check("menu opens for sharing", sheet(shown, MENU_SHEET_POINTS))
        window.click(SHARE_ROW)
        check("the share sheet over the dimmed page", dimmed(shown, [ABOVE_MENU] + PAGE_POINTS[:2]))
        window.click(SHARE_CANCEL)
        check("its Cancel closes the share sheet", page(shown))

        before = window.picture()
        window.click(MENU)
        menu = check("menu opens for adding", sheet(shown, MENU_SHEET_POINTS))
        window.click(ADD_TO_ROW)
        check("the Add-to page", differs_from(menu, ROW_ICONS, "the Add-to page's rows"))
        window.click(ADD_TO_ROW)  # its first row: Speed Dial
        check("the added page's toast in the middle",
              all_of(toast_over(before), like(before, ADDRESS_POINTS, "the address field clear of it")))
        check("the toast goes by itself", page(shown), limit=3.0)  # it stays 2 s, then fades

        before = window.picture()
        window.click(TABS)
        gallery = check("the tab switcher opens", differs_from(before, PAGE_POINTS, "the tab switcher over the page"))
        window.click(GALLERY_MENU)
        check("the tab switcher's menu opens",
              differs_from(gallery, TABS_SHEET_POINTS, "the tabs menu's sheet over the tab switcher"))
        window.click(MENU)  # its Cancel button, across the bottom
        check("its Cancel closes it", like(gallery, TABS_SHEET_POINTS + [ABOVE_MENU], "the tab switcher alone"))
    run.problems += late
    run.exit()


if __name__ == "__main__":
    main()
