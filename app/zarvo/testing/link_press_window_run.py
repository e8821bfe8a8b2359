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
import os
import shutil
import subprocess
import sys
import threading
import time

import window_walk as walk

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


class Site(walk.Site):
    pages = PAGES
    # The paths asked for, in order.
    asked = []

    def do_GET(self):
        Site.asked.append(self.path.split("?")[0])
        super().do_GET()


def colours(colour_at_points, what):
    """The window shows each (colour, points) pair: every point near its colour."""
    def shows(p):
        return all(walk.near(p.at(pt), colour) for colour, points in colour_at_points for pt in points)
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
    build, out = walk.window_run_arguments("usage: link_press_window_run.py BUILD_DIR OUT_DIR")
    zarvo = os.path.join(build, "app", "zarvo", "zarvo")
    shutil.rmtree(out, ignore_errors=True)
    home = os.path.join(out, "home")
    os.makedirs(home)
    subprocess.run([sys.executable, os.path.join(walk.HERE, "set_browsing_mode.py"), home, "1"], check=True)
    server = walk.Server(("127.0.0.1", 0), Site)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = "http://127.0.0.1:%d/a" % server.server_address[1]
    log = open(os.path.join(out, "zarvo.log"), "w")
    app = subprocess.Popen([zarvo, "--home", home, "--url", "zarvo-" + url], stdout=log, stderr=subprocess.STDOUT)
    problems = []

    def keep(name, p):
        walk.keep_picture(out, name, p)

    def settle(name, shows, limit=walk.WAIT_LIMIT):
        return walk.settle_step(window, out, name, shows, limit)

    def press(point):
        subprocess.run(["xdotool", "mousemove", "--window", window.wid, str(point[0]), str(point[1]),
                        "mousedown", "1"], check=True)

    def release():
        subprocess.run(["xdotool", "mouseup", "1"], check=True)

    page = colours([(walk.RED, LINK_POINTS), (GREEN, TEXT_POINTS + SHEET_PAGE_POINTS)],
                   "the page: the red link over the green text, nothing over them")
    try:
        window = walk.find_window(app.pid, time.monotonic() + walk.LAUNCH_LIMIT)
        if window is None:
            raise AssertionError("zarvo showed no %dx%d window" % (walk.WIDTH, walk.HEIGHT))
        settle("launch on the page", page, walk.LAUNCH_LIMIT)

        # On plain text a held press is the page's own: no menu comes, before the release or
        # after it. The hold is the person's input, longer than a long press takes.
        press(TEXT)
        time.sleep(2)
        keep("held on the text", window.picture())
        release()
        settle("released on the text: no menu", page)

        # On the link the menu comes while the button is still down.
        press(LINK)
        try:
            settle("held on the link: its menu", sheet_over([(walk.RED, LINK_POINTS)], "the link's menu over the page"))
        finally:
            release()
        # The release is no click: the page stays, the menu stays up. A followed link would
        # turn the page blue under the sheet.
        settle("released on the link: still the page and its menu",
               sheet_over([(walk.RED, LINK_POINTS), (GREEN, TEXT_POINTS)], "the menu over the unchanged page"))
        # Its Cancel leaves the page as it was: by then a followed link would have asked for
        # the blue page, whose request goes out at the click.
        window.click(CANCEL)
        settle("Cancel: the page again", page)
        if "/b" in Site.asked:
            raise AssertionError("the release followed the link: the blue page was asked for")

        press(LINK)
        try:
            settle("held on the link again: its menu", sheet_over([(walk.RED, LINK_POINTS)], "the link's menu"))
        finally:
            release()
        window.click(OPEN_IN_NEW_TAB)
        settle("Open in new tab: the blue page",
               colours([(walk.BLUE, LINK_POINTS + TEXT_POINTS + SHEET_PAGE_POINTS)], "the linked blue page"))
        if "/b" not in Site.asked:
            raise AssertionError("the blue page shows but was never asked for")
    except AssertionError as failure:
        problems.append(str(failure))
    finally:
        walk.end_window_app(app)
        server.shutdown()
        log.close()
    if problems:
        sys.exit("\n".join(problems) + "\n(the pictures and zarvo's log are in %s)" % out)


if __name__ == "__main__":
    main()
