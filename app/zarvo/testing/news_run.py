#!/usr/bin/env python3
"""Runs `make run MODE=news` (tools/run-main.sh, which runs news_run.sh in a fresh folder of
BUILD/run) and checks its three pictures, a phone's 640x1136 pixels each:

  the feed    the news header's category name drawn under the section row; tiles in the
              sample service's picture colours (its first two articles' red and green,
              each over most of a tile's picture) below the header; and the sample's
              tiles (white cards and their pictures) all the way down the feed to the
              toolbar, as the grid lays out the rows the sample's articles make; and
              no part of the refresh control's ring above the feed's top, behind the
              title bar, at rest
  settings
              the Country heading below the navigation bar and under it the country row, a
              white row with the edition's name; the category buttons under the Interests
              heading, each with its title and its icon decoded and drawn in the
              category's colour above it
  article     the first tile's article: the title bar's article row (its back button
              titled with the news heading) and, from the bar's bottom edge down, the sample
              article page's red heading band, the article's title below it, and the
              link to the whole article once, the article view's button (the page draws
              none of its own)

It must end with status 0 and print the three paths.

    news_run.py SOURCE_ROOT BUILD_DIR
"""

import math
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(sys.argv[1], "tools", "png-check"))
import png_check  # noqa: E402

# The sample service's first two picture colours (news_test_service.py SAMPLE_COLOURS).
COLOURS = [(220, 40, 40), (40, 160, 60)]
# A tile's picture is at least 150 x 112 of the engine's pixels; most of that must show
# its colour.
TILE_PIXELS = 150 * 112 // 2
HEADER_BOTTOM = 142  # pixels: the news header's bottom edge on the phone
TOOLBAR_TOP = 1048  # pixels: the toolbar's top edge on the phone
# Every band of rows this tall between the two shows the sample's tiles across most of
# its width (the gaps between cards and rows are 8 pixels).
FEED_BAND = 24
FEED_SHARE = 0.6
# The sample's cards are white; its pictures have the colours of SAMPLE_COLOURS.
SAMPLE_COLOURS = [(220, 40, 40), (40, 160, 60), (40, 80, 220), (240, 200, 30), (160, 50, 200), (30, 190, 200),
                  (250, 130, 20), (120, 70, 30), (240, 100, 170), (20, 110, 100), (130, 200, 40), (60, 40, 120),
                  (200, 160, 120), (90, 90, 200), (180, 30, 100), (100, 150, 160)]
# The category buttons' icons in the settings (news_test_service.py SAMPLE_CATEGORIES:
# "tech" and "local"; "top" has no button), each a disc of 50 points drawn at twice that.
ICON_COLOURS = [(40, 80, 220), (40, 160, 60)]
ICON_PIXELS = 2000
ICON_ROWS = (400, 560)
TITLE_BAR_BOTTOM = 120  # pixels: the title bar's bottom edge with the article row
# The sample article page's heading band (news_test_service.py ARTICLE_PAGE): 40 of the
# page's pixels tall, 80 of the phone's.
BAND = (200, 16, 46)
BAND_ROWS = 80
# The rows of the link to the whole article under the sample article's short text.
LINK_TOP = 430
LINK_ROWS = 60


# The feed's refresh control lies above the feed's top, under the news header's section
# row and behind the translucent title bar: its ring is centred 30 points above the top
# (these pixels), 20 pixels in radius.
RING_CENTRE = (320, 82)
RING_RADIUS = 20


def fail(message, log=""):
    sys.exit("news run: %s\n%s" % (message, log))


def near(rgba, rgb, tolerance=12):
    return rgba[3] == 255 and all(abs(a - b) <= tolerance for a, b in zip(rgba, rgb))


def colour_rows(picture, rgb, first=0):
    """The number of pixels near the colour from row first down, and the topmost row
    holding one."""
    count, top = 0, None
    for y in range(first, picture.height, 2):
        for x in range(0, picture.width, 2):
            if near(picture.rgba(x, y), rgb):
                count += 4
                top = y if top is None else top
    return count, top


def text_in(picture, x, y, width, height, colours=3):
    return picture.distinct_pixels(x, y, width, height) >= colours


def colour_run(picture, x, rgb):
    """The first and last row of the topmost run of the colour down column x, or None."""
    top = None
    for y in range(picture.height):
        if near(picture.rgba(x, y), rgb):
            top = y if top is None else top
        elif top is not None:
            return top, y - 1
    return None if top is None else (top, picture.height - 1)


def tile_share(picture, y):
    """The share of row y's pixels that are the sample's cards or pictures."""
    xs = range(0, picture.width, 4)
    hits = sum(1 for x in xs if near(picture.rgba(x, y), (255, 255, 255), 2) or
               any(near(picture.rgba(x, y), rgb) for rgb in SAMPLE_COLOURS))
    return hits / len(xs)


def check_feed_filled(picture):
    for top in range(HEADER_BOTTOM + 8, TOOLBAR_TOP - FEED_BAND + 1, FEED_BAND):
        if max(tile_share(picture, y) for y in range(top, top + FEED_BAND, 2)) < FEED_SHARE:
            fail("the feed shows no tiles across rows %d to %d: the screen is not filled" % (top, top + FEED_BAND))


def check_no_ring(picture):
    """A feed at rest shows no part of the refresh control's ring: the bar is plain at the
    ring's place. Its lower half is probed; the section row's labels lie above."""
    cx, cy = RING_CENTRE
    plain = picture.rgba(cx, cy)
    marked = set()
    for degrees in range(10, 171, 5):
        for radius in (RING_RADIUS - 1, RING_RADIUS, RING_RADIUS + 1):
            x = round(cx + radius * math.cos(math.radians(degrees)))
            y = round(cy + radius * math.sin(math.radians(degrees)))
            if any(abs(a - b) > 4 for a, b in zip(picture.rgba(x, y), plain)):
                marked.add((x, y))
    if len(marked) > 3:
        fail("the refresh control's ring shows at rest, at %d pixels of its place around %s" %
             (len(marked), RING_CENTRE))


def check_article(picture):
    if (picture.width, picture.height) != (640, 1136):
        fail("the article is %dx%d, not 640x1136" % (picture.width, picture.height))
    # The article row: the back button's title at the bar's left end, the rest of the
    # bar plain, no band showing through it.
    if not text_in(picture, 0, 40, 320, 80):
        fail("no back button in the title bar's article row")
    if text_in(picture, 320, 40, 320, 78, 2):
        fail("the title bar's article row is not plain right of its back button")
    # The page's heading band right below the bar, across the page (its marks sit at its
    # left end), then the article's title.
    for x in (320, 600):
        run = colour_run(picture, x, BAND)
        if run is None:
            fail("no heading band of the article page at column %d" % x)
        top, bottom = run
        if abs(top - TITLE_BAR_BOTTOM) > 2:
            fail("the heading band starts at row %d, not at the title bar's bottom edge (%d)" % (top, TITLE_BAR_BOTTOM))
        if abs(bottom + 1 - top - BAND_ROWS) > 3:
            fail("the heading band is %d rows tall, not %d" % (bottom + 1 - top, BAND_ROWS))
    if not text_in(picture, 20, TITLE_BAR_BOTTOM + BAND_ROWS + 10, 400, 60):
        fail("no article title below the heading band")
    # The link to the whole article, once: the article view's button over the place the
    # page keeps for it, and no link of the page's own (drawn in the band's red) under it.
    if not text_in(picture, 100, LINK_TOP, 440, LINK_ROWS):
        fail("no link to the whole article under the article's text")
    drawn = colour_rows(picture, BAND, TITLE_BAR_BOTTOM + BAND_ROWS + 4)[0]
    if drawn:
        fail("the article page draws a link of its own (%d pixels of the band's red under the band)" % drawn)


def main():
    source, build = sys.argv[1], sys.argv[2]
    env = dict(os.environ, MODE="news", RUN_ARGS="")
    run = subprocess.run([os.path.join(source, "tools", "run-main.sh"), build], env=env, capture_output=True,
                         text=True, timeout=200)
    log = run.stdout + run.stderr
    if run.returncode != 0:
        fail("make run MODE=news ended with %d" % run.returncode, log)
    feed = re.search(r"zarvo's news feed from the sample news service: (\S+)", log)
    settings = re.search(r"zarvo's news settings: (\S+)", log)
    article = re.search(r"zarvo's news article: (\S+)", log)
    if not feed or not settings or not article:
        fail("the run did not print its pictures' paths", log)

    try:
        picture = png_check.read(feed.group(1))
        if (picture.width, picture.height) != (640, 1136):
            fail("the feed is %dx%d, not a phone's 640x1136" % (picture.width, picture.height))
        if not text_in(picture, 20, 90, 300, 45):
            fail("no category name in the news header")
        for rgb in COLOURS:
            count, top = colour_rows(picture, rgb)
            if count < TILE_PIXELS:
                fail("the feed shows %d pixels of the picture colour %s, not a tile's" % (count, rgb))
            if top < HEADER_BOTTOM:
                fail("a tile of colour %s starts at row %d, under the news header" % (rgb, top))
        check_feed_filled(picture)
        check_no_ring(picture)

        picture = png_check.read(settings.group(1))
        if (picture.width, picture.height) != (640, 1136):
            fail("the settings are %dx%d, not 640x1136" % (picture.width, picture.height))
        # The Country heading on the background below the bar's bottom edge, then the
        # country row: white, with the edition's name, clear of the heading.
        if near(picture.rgba(320, 196), (255, 255, 255), 2) or not text_in(picture, 20, 132, 300, 64):
            fail("no Country heading between the navigation bar and the country row")
        if not all(near(picture.rgba(320, y), (255, 255, 255), 2) for y in (208, 288)) \
                or not text_in(picture, 20, 208, 400, 80):
            fail("no country row below the Country heading")
        if not text_in(picture, 20, 320, 300, 60):
            fail("no Interests heading")
        if not text_in(picture, 0, 480, 640, 120, 10):
            fail("no category buttons under the heading")
        for rgb in ICON_COLOURS:
            count = colour_rows(picture, rgb, ICON_ROWS[0])[0] - colour_rows(picture, rgb, ICON_ROWS[1])[0]
            if count < ICON_PIXELS:
                fail("the category buttons show %d pixels of the icon colour %s, not a decoded icon" % (count, rgb))

        check_article(png_check.read(article.group(1)))
    except png_check.Bad as bad:
        fail(str(bad), log)
    print("the news feed, its settings and an article: %s %s %s" % (feed.group(1), settings.group(1), article.group(1)))


if __name__ == "__main__":
    main()
