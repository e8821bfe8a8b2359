#!/usr/bin/env python3
"""Long presses in a page of zarvo's desktop window, held with the real mouse of an X server
of the run's own (xdotool) and read back from the window's pixels (ImageMagick's import).

A loopback page: a red link across its top (to a blue page) and green plain text below it.
A press held on the text and released opens no menu. A press held on the link brings up the
element's menu (its sheet over the bottom of the page) while the button is still down; the
release leaves the page where it is, the menu up, and the menu's Cancel the page as it was:
the link is not followed. Held on the link again, the menu's "Open in new tab" opens the
link: the blue page is asked for and shows.

Skips (exit 77) when Xvfb or xdotool cannot run here.

    link_press_window_run.py BUILD_DIR OUT_DIR
"""
import sys
import time

sys.dont_write_bytecode = True  # nothing written beside the sources
import support  # noqa: E402

GREEN = (0, 255, 0)
PAGES = {
    "/a": b"<!DOCTYPE html><html><head><title>Links</title>"
          b"<meta name='viewport' content='width=device-width'></head>"
          b"<body style='margin:0;background:#00ff00'>"
          b"<a href='/b' style='display:block;width:100%;height:200px;background:#ff0000'></a>"
          b"<div style='height:100px'></div>"
          b"<p style='margin:0;width:150px;font-size:40px;color:#008000;height:3000px'>plain words that lead nowhere"
          b"</p></body></html>",
    "/b": b"<!DOCTYPE html><html><head><title>Page B</title>"
          b"<meta name='viewport' content='width=device-width'></head>"
          b"<body style='margin:0;background:#0000ff'><div style='height:3000px'></div></body></html>",
}

# Points of the window: the link lies under the title bar's 60 points and 200 points down,
# then plain green, then the text's first word in a column at the left; the element menu's
# sheet rises from the bottom over the bottom bar, its first row (Open in new tab) just
# above Copy link and Cancel, the edges of its rows clear of the text.
LINK = (160, 150)
LINK_POINTS = [(40, 100), (280, 220)]
TEXT = (40, 385)
TEXT_POINTS = [(40, 290), (280, 330)]
SHEET_PAGE_POINTS = [(280, 441), (280, 486)]
SHEET_POINTS = SHEET_PAGE_POINTS + [(290, 537)]
OPEN_IN_NEW_TAB = (160, 441)
CANCEL = (160, 537)


class Site(support.Site):
    pages = PAGES
    # The paths asked for, in order.
    asked = []

    def do_GET(self):
        Site.asked.append(self.path.split("?")[0])
        super().do_GET()


def colours(colour_at_points, what):
    """The window shows each (colour, points) pair: every point near its colour."""
    def shows(p):
        return all(support.near(p.at(pt), colour) for colour, points in colour_at_points for pt in points)
    shows.what = what
    return shows


def sheet_over(colour_at_points, what):
    """The element menu's light sheet at the bottom, the page of `colour_at_points` dimmed
    but not changed above it: each point of the page keeps its colour's hue."""
    def hue(pixel, colour):
        # The page's colour under the dimming veil: the channels that are off stay off, the
        # one that is on stays the strongest.
        on = max(range(3), key=lambda i: colour[i])
        return pixel[on] >= 80 and all(pixel[i] <= 60 for i in range(3) if colour[i] == 0)

    def shows(p):
        page = all(hue(p.at(pt), colour) for colour, points in colour_at_points for pt in points)
        light = all(min(p.at(pt)) >= 200 for pt in SHEET_POINTS)
        return page and light
    shows.what = what
    return shows


def main():
    build, out = support.window_run_arguments("usage: link_press_window_run.py BUILD_DIR OUT_DIR")
    page = colours([(support.RED, LINK_POINTS), (GREEN, TEXT_POINTS + SHEET_PAGE_POINTS)],
                   "the page: the red link over the green text, nothing over them")
    with support.WindowRun(build, out) as run:
        server = run.serve(Site)
        window = run.launch(["--url", "zarvo-http://127.0.0.1:%d/a" % server.server_address[1]]).window()

        def settle(name, shows, limit=support.WAIT_LIMIT):
            return run.settle(window, name, shows, limit)

        settle("launch on the page", page, support.LAUNCH_LIMIT)

        # On plain text a held press is the page's own: no menu comes, before the release or
        # after it. The hold is the person's input, longer than a long press takes.
        window.press(TEXT)
        time.sleep(2)
        run.keep("held on the text", window.picture())
        window.release()
        settle("released on the text: no menu", page)

        # On the link the menu comes while the button is still down.
        window.press(LINK)
        try:
            settle("held on the link: its menu",
                   sheet_over([(support.RED, LINK_POINTS)], "the link's menu over the page"))
        finally:
            window.release()
        # The release is no click: the page stays, the menu stays up. A followed link would
        # turn the page blue under the sheet.
        settle("released on the link: still the page and its menu",
               sheet_over([(support.RED, LINK_POINTS), (GREEN, TEXT_POINTS)], "the menu over the unchanged page"))
        # Its Cancel leaves the page as it was: by then a followed link would have asked for
        # the blue page, whose request goes out at the click.
        window.click(CANCEL)
        settle("Cancel: the page again", page)
        if "/b" in Site.asked:
            raise AssertionError("the release followed the link: the blue page was asked for")

        window.press(LINK)
        try:
            settle("held on the link again: its menu", sheet_over([(support.RED, LINK_POINTS)], "the link's menu"))
        finally:
            window.release()
        window.click(OPEN_IN_NEW_TAB)
        settle("Open in new tab: the blue page",
               colours([(support.BLUE, LINK_POINTS + TEXT_POINTS + SHEET_PAGE_POINTS)], "the linked blue page"))
        if "/b" not in Site.asked:
            raise AssertionError("the blue page shows but was never asked for")
    run.exit()


if __name__ == "__main__":
    main()
