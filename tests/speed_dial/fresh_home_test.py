#!/usr/bin/env python3
"""zarvo's first Speed Dial, headless as a phone: in a fresh home, and in a home where
speed-dial left an untitled site without an address (what an older import of the bundled
program's empty favorites made) and a folder made by a drop of one site onto another.
After each launch the home's Documents/favorites.db holds no site without an address
(the fresh home no site at all), and the screen's Speed Dial shows what must be there
and no blank tile: the Bookmarks tile first, a light square with the bookmark icon in its
middle and its name below it; the placeholder picture of a site in no tile's place, and the
folder drawn as the skin's folder square; the address field above shows the start page's
search icon.

    fresh_home_test.py ZARVO SPEED_DIAL PNG_CHECK OUT_DIR
"""
import importlib.util
import os
import shutil
import sqlite3
import subprocess
import sys

# An X server of the run's own, on a display no other run can take.
WITH_DISPLAY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "with-display",
                            "with_display.py")

# The phone's Speed Dial in the screenshot (640x1136 pixels, two per point): tile k of the
# first row spans x from 39 + 152 k, y from 204, 106 pixels square; the bookmarks folder
# is tile 0.
TILE_X, TILE_Y, TILE_STEP, TILE_SIZE = 39, 204, 152, 106
# The site placeholder's grey, which fills a tile with no thumbnail.
PLACEHOLDER = (0xEE, 0xEE, 0xF0)
# The address field's search icon on the start page, at its left end: dark strokes on
# the field's light grey within this box (x, y, width, height).
SEARCH_ICON = (30, 58, 46, 38)


def fail(message):
    sys.exit(f"fresh home: {message}")


def near(pixel, colour, tolerance=6):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel[:3], colour))


def run(command, what):
    done = subprocess.run(command, capture_output=True, text=True, timeout=120)
    if done.returncode != 0:
        fail(f"{what} ended with {done.returncode}:\n{done.stderr[-3000:]}")
    return done.stderr


def sites_without_address(home):
    database = os.path.join(home, "Documents", "favorites.db")
    if not os.path.isfile(database):
        fail(f"{database} was not made")
    with sqlite3.connect(f"file:{database}?mode=ro", uri=True) as connection:
        rows = connection.execute(
            "SELECT CAST(name AS TEXT), parent_guid IS NULL FROM favorites WHERE type = 0 AND "
            "(url IS NULL OR CAST(url AS TEXT) = '')").fetchall()
        sites = connection.execute("SELECT COUNT(*) FROM favorites WHERE type = 0").fetchone()[0]
    return rows, sites


def dark(pixel):
    """The icon's grey and the labels' text, not the skin's page or the tiles' squares."""
    return max(pixel[:3]) < 130


def dark_box(picture, x0, y0, width, height):
    """How many dark pixels the area holds, and their bounds (x0, y0, x1, y1) or None."""
    points = [(x, y) for y in range(y0, y0 + height) for x in range(x0, x0 + width) if dark(picture.rgba(x, y))]
    if not points:
        return 0, None
    xs, ys = [x for x, _ in points], [y for _, y in points]
    return len(points), (min(xs), min(ys), max(xs), max(ys))


def bookmarks_tile_problem(picture):
    """What the first tile lacks of the Bookmarks tile, or None: its light square (lighter
    than the page beside it at each corner), the icon (a dark glyph centred in the square,
    clear of its edges) and the name below it (a line of dark text centred under it)."""
    beside = picture.rgba(TILE_X - 10, TILE_Y + 6)
    for x, y in ((TILE_X + 6, TILE_Y + 6), (TILE_X + TILE_SIZE - 7, TILE_Y + 6), (TILE_X + 6, TILE_Y + TILE_SIZE - 7),
                 (TILE_X + TILE_SIZE - 7, TILE_Y + TILE_SIZE - 7)):
        corner = picture.rgba(x, y)
        if min(corner[:3]) < 200 or sum(corner[:3]) < sum(beside[:3]) + 60:
            return f"no light square: {corner} at ({x}, {y}), the page beside it {beside}"
    middle_x, middle_y = TILE_X + TILE_SIZE // 2, TILE_Y + TILE_SIZE // 2
    count, box = dark_box(picture, TILE_X, TILE_Y, TILE_SIZE, TILE_SIZE)
    if count < 200:
        return f"no icon in the square ({count} dark pixels)"
    x0, y0, x1, y1 = box
    if abs((x0 + x1) / 2 - middle_x) > 6 or abs((y0 + y1) / 2 - middle_y) > 6 or min(
            x0 - TILE_X, y0 - TILE_Y, TILE_X + TILE_SIZE - 1 - x1, TILE_Y + TILE_SIZE - 1 - y1) < 16:
        return f"the icon is not in the square's middle: dark pixels over {box}"
    count, box = dark_box(picture, TILE_X - 20, TILE_Y + TILE_SIZE + 6, TILE_SIZE + 40, 40)
    if count < 200:
        return f"no name below the square ({count} dark pixels)"
    x0, y0, x1, y1 = box
    if abs((x0 + x1) / 2 - middle_x) > 8 or not 60 <= x1 - x0 + 1 <= TILE_STEP or not 10 <= y1 - y0 + 1 <= 30:
        return f"no line of text centred under the square: dark pixels over {box}"
    return None


def placeholder_share(picture, k):
    """The share of tile k's pixels in the site placeholder's grey."""
    x0 = TILE_X + TILE_STEP * k
    hits = sum(near(picture.rgba(x, y), PLACEHOLDER)
               for y in range(TILE_Y + 4, TILE_Y + TILE_SIZE - 4, 2)
               for x in range(x0 + 4, x0 + TILE_SIZE - 4, 2))
    total = ((TILE_SIZE - 8) // 2) ** 2
    return hits / total


def main():
    zarvo, speed_dial, png_check_path, out = sys.argv[1:5]
    found = importlib.util.spec_from_file_location("png_check", png_check_path)
    png_check = importlib.util.module_from_spec(found)
    found.loader.exec_module(png_check)
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    display = [] if os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY") else [sys.executable, WITH_DISPLAY]

    def launch(home, shot):
        log = run(display + [zarvo, "--home", home, "--headless", "--screenshot", shot], "zarvo")
        try:
            picture = png_check.read(shot)
        except png_check.Bad as bad:
            fail(f"{shot}: {bad}\n{log[-3000:]}")
        if (picture.width, picture.height) != (640, 1136):
            fail(f"{shot} is {picture.width}x{picture.height}, not a phone's 640x1136")
        # The address field shows the start page's search icon: the picture waits for
        # what the field shows, not for the web engine behind the start page.
        x0, y0, w, h = SEARCH_ICON
        strokes = sum(sum(picture.rgba(x, y)[:3]) < 300 for y in range(y0, y0 + h) for x in range(x0, x0 + w))
        if strokes < 40:
            fail(f"{shot}: no search icon in the address field ({strokes} dark pixels where it stands)")
        # The bookmarks folder is drawn where the probes expect the first tile.
        if placeholder_share(picture, 0) > 0.02 or picture.distinct_pixels(TILE_X, TILE_Y, TILE_SIZE, TILE_SIZE) < 3:
            fail(f"{shot}: no bookmarks folder in the first tile's place")
        problem = bookmarks_tile_problem(picture)
        if problem:
            fail(f"{shot}: the first tile is not the Bookmarks tile: {problem}")
        return picture, log

    # A fresh home: the bundled program has no older favorites, so nothing is imported.
    fresh = os.path.join(out, "fresh-home")
    picture, log = launch(fresh, os.path.join(out, "fresh.png"))
    blank, sites = sites_without_address(fresh)
    if blank or sites:
        fail(f"the fresh home's favorites hold {sites} site(s), {blank} without an address\n{log[-3000:]}")
    for k in (1, 2):
        share = placeholder_share(picture, k)
        if share > 0.02:
            fail(f"fresh.png: tile {k} is a blank site's placeholder ({share:.0%} of it)")

    # A home that holds a blank site at the top level, then a folder of two sites.
    old = os.path.join(out, "old-home")
    run([speed_dial, "--home", old, "--add", "", "", "--add", "a", "http://a.example/", "--add", "b",
         "http://b.example/", "--drop", "3", "2", "--list"], "speed-dial")
    blank, _ = sites_without_address(old)
    if len(blank) != 1:
        fail(f"speed-dial left {blank}, not one site without an address")
    picture, log = launch(old, os.path.join(out, "old.png"))
    blank, sites = sites_without_address(old)
    if blank or sites != 2:
        fail(f"after the launch the favorites hold {sites} site(s), {blank} without an address\n{log[-3000:]}")
    # The blank site is gone: the folder follows the bookmarks folder, drawn in the skin's
    # folder colour, not as a site's placeholder (its two small thumbnails, the sites'
    # placeholders, cover a quarter of it); nothing after it.
    share = placeholder_share(picture, 1)
    if share > 0.3:
        fail(f"old.png: the folder's tile is a site's placeholder ({share:.0%} of it)")
    corner = picture.rgba(TILE_X + TILE_STEP + 6, TILE_Y + 6)
    outside = picture.rgba(TILE_X + TILE_STEP - 10, TILE_Y + 6)
    if sum(corner[:3]) > sum(outside[:3]) - 60:
        fail(f"old.png: the folder's square {corner} is not darker than the page beside it {outside}")
    share = placeholder_share(picture, 2)
    if share > 0.02:
        fail(f"old.png: tile 2 is a blank site's placeholder ({share:.0%} of it)")


if __name__ == "__main__":
    main()
