#!/usr/bin/env python3
"""A Speed Dial folder made and named in zarvo's desktop window with the real mouse and
keyboard of an X server of the run's own (xdotool), the window's pixels read back after every
step (ImageMagick's import).

The home starts with two sites on the Speed Dial (added by the speed-dial tool). In the
window: a press held on the second site lifts it (the Remove target shows over the title
bar), the drag onto the first site and the release make a folder of the two, which opens in
place under its icon; a click on its name starts editing (the name's editing border);
"Flowers" typed and Return keep the name (the border goes, the name is written in white).
The store then lists the folder as "Flowers" with both sites, and again after zarvo's next
launch on the same home.

Skips (exit 77) when Xvfb or xdotool cannot run here.

    folder_name_window_run.py BUILD_DIR OUT_DIR
"""
import os
import sqlite3
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing written beside the sources
import support  # noqa: E402

# Points of the window on the phone's Speed Dial: the address field under the status bar,
# the tiles of the first row (the bookmarks folder, then the sites a and b) and a point of
# each site's square clear of its picture, the skin's background, the title bar's corners;
# below the row the open folder's panel, its name across its top.
ADDRESS = (40, 38)
SITE_A, SITE_B = (122, 128), (198, 128)
SQUARES = [(104, 110), (180, 110)]
BACKGROUND = [(160, 400), (40, 480)]
TITLE_BAR = [(15, 20), (160, 10), (300, 20), (20, 70)]
PANEL_POINTS = [(160, 250), (300, 310)]
NAME = (100, 204)
NAME_FIELD_POINT = (250, 204)
NAME_TEXT = [(x, y) for y in range(196, 214) for x in range(12, 90)]

EXPECTED = ["[Bookmarks]", "[Flowers]", "  a http://a.example/", "  b http://b.example/"]


def stored_folder_names(home):
    """The folders' names in the Speed Dial's store as it is on the disk now (read only);
    none while the store cannot be read."""
    path = os.path.join(home, "Documents", "favorites.db")
    try:
        with sqlite3.connect("file:%s?mode=ro" % path, uri=True, timeout=5) as db:
            return [row[0] for row in db.execute("SELECT name FROM favorites WHERE type = 1")]
    except sqlite3.Error:
        return []


def listed(speed_dial, home):
    done = subprocess.run([speed_dial, "--home", home, "--list"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          text=True, timeout=240)
    if done.returncode != 0:
        raise AssertionError("speed-dial --list failed (%d)" % done.returncode)
    return done.stdout.splitlines()


def main():
    build, out = support.window_run_arguments("usage: folder_name_window_run.py BUILD_DIR OUT_DIR")
    speed_dial = os.path.join(build, "tools", "speed-dial", "speed-dial")
    run = support.WindowRun(build, out)
    home = run.home
    subprocess.run([speed_dial, "--home", home, "--add", "a", "http://a.example/", "--add", "b", "http://b.example/"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=240)
    check = support.check
    window = None

    def settle(name, shows, limit=support.WAIT_LIMIT):
        return run.settle(window, name, shows, limit)

    def seen(name, shows, limit=support.WAIT_LIMIT):
        return run.seen(window, name, shows, limit)

    def launch(number):
        started = run.launch(log="zarvo-%d.log" % number)
        return started, started.window()

    def light(p, point):
        return min(p.at(point)) >= 200

    def rose(p, point):
        r, g, b = p.at(point)
        return r > g + 30 and r > 100

    def white_name_pixels(p):
        return sum(1 for pt in NAME_TEXT if min(p.at(pt)) >= 240)

    with run:
        app, window = launch(1)
        start = settle("the Speed Dial with two sites",
                       check("the two sites' squares on the skin's rose background",
                             lambda p: all(light(p, pt) for pt in SQUARES) and all(rose(p, pt) for pt in BACKGROUND)),
                       support.LAUNCH_LIMIT)

        window.press(SITE_B)
        try:
            seen("held on b: the Remove target",
                 check("the title bar given way to the Remove target on the rose background",
                       lambda p: all(rose(p, pt) for pt in TITLE_BAR)))
            # The finger's way onto a, in small steps as a hand moves.
            for step in range(1, 11):
                x = SITE_B[0] + (SITE_A[0] - SITE_B[0]) * step / 10
                window.move((int(x), SITE_A[1]))
                time.sleep(0.03)
            seen("dragged over a", check("any picture", lambda p: True))
        finally:
            window.release()
        panel = settle("released: the new folder open",
                       check("the dark panel of the open folder under the row, the address field back",
                             lambda p: all(max(p.at(pt)) < 120 for pt in PANEL_POINTS)
                             and support.near(p.at(ADDRESS), start.at(ADDRESS), 12)))

        window.click(NAME)
        # The caret blinks while the name is edited: no picture stays.
        seen("a click on the name: its editing border",
             check("the name's darker editing background",
                   lambda p: sum(p.at(NAME_FIELD_POINT)) < sum(panel.at(NAME_FIELD_POINT)) - 40))
        window.type("Flowers", 40)
        subprocess.run(["xdotool", "key", "Return"], check=True)
        settle("Flowers and Return: the name kept",
               check("the name written in white, without its editing border",
                     lambda p: white_name_pixels(p) >= 40
                     and support.near(p.at(NAME_FIELD_POINT), panel.at(NAME_FIELD_POINT), 12)))
        # The store writes a change a few seconds after it; zarvo is ended once the name is in
        # the file, since its end does not wait for the store's thread to write (a change just
        # made can be lost to an end that comes sooner).
        support.wait_for(lambda: "Flowers" in stored_folder_names(home), support.WAIT_LIMIT)
        for when in ("once zarvo has ended", "after its next launch"):
            if when != "once zarvo has ended":
                app, window = launch(2)
                settle("the next launch", support.ANYTHING, support.LAUNCH_LIMIT)
            app.end()
            names = listed(speed_dial, home)
            if names != EXPECTED:
                raise AssertionError("%s the store lists %s, not %s" % (when, names, EXPECTED))
            print("%s the store lists the folder Flowers with a and b" % when, flush=True)
    run.exit()


if __name__ == "__main__":
    main()
