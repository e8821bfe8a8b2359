#!/usr/bin/env python3
"""The history as the address field suggests it, through zarvo as a person uses it: a first,
headless run in a fresh home is handed a page of a loopback HTTP server ("Quillwort
Garden"); a second run in the same home shows its desktop window under an X server of its
own (Xvfb), where the address field is tapped and part of the page's title typed (xdotool).

The suggestion list must then show the visited page as its first row, right below the
title bar: a history row is the one with an address line, drawn in the link colour, which
the search row under it does not have. Typed text that no visited page holds must bring
the search row alone, with no address line, into that place, so the line really comes from
the history. A site put on the Speed Dial before the second run (the speed-dial tool) and
never visited comes as such a row too, from the favorites.

The rows and the keyboard's bar are laid out as they should be: the visited page's address,
longer than the row has room for, ends in an ellipsis left of the row's copy arrow, with
nothing white beside the arrow; the bar's first key shows the default search engine's
picture from the moment the field is edited.

Each state is waited for (two pictures alike and showing it), within generous bounds.
Skips (exit 77) when Xvfb or xdotool cannot run here.

    history_suggestion_run.py BUILD_DIR OUT_DIR
"""
import os
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing written beside the sources
import support  # noqa: E402

LAUNCH_LIMIT = 90.0
WAIT_LIMIT = 45.0
TITLE = "Quillwort Garden"
TYPED = "quill"
UNKNOWN = "zqxj"
FAVORITE = "Marigold Terrace"
FAVORITE_TYPED = "marig"
PAGE = ("<!DOCTYPE html><html><head><title>%s</title>"
        "<meta name='viewport' content='width=device-width'></head>"
        "<body style='margin:0;background:#f4f4f4'><p>Ferns by the water.</p></body></html>" % TITLE).encode()

# Points of the window at zoom 1 (320 x 568): the address field in the title bar; the
# suggestion list's first row, 45 points tall from the bar's bottom edge (59), its title
# line above a history row's address line (the boxes leave out the bar and the row's
# copy arrow); the Cancel button the field's keyboard bar shows while the field is edited.
ADDRESS_FIELD = (160, 37)
TITLE_LINE = (40, 250, 62, 82)  # x from, x to, y from, y to
ADDRESS_LINE = (40, 250, 84, 102)
EDITING_CANCEL = (280, 332)
# The first row's copy arrow starts at x 291 (the arrow 10 points from the right edge); the
# row's text ends 10 points left of it. Between the text's end and the arrow, and over the
# end of the text, the row is its dark background: nothing white.
ARROW_LEFT = 291
TEXT_END = ARROW_LEFT - 10
BESIDE_ARROW = (230, ARROW_LEFT - 1, 60, 104)
# The search engines key, the first of the keyboard bar's keys.
ENGINES_KEY = (4, 38, 319, 347)
# The visited page's path: with the server's address, longer than the row's text column.
PATH = "/quillwort/garden/ferns-by-the-water"
FINISHED = "root controller: a page load finished"


def link_coloured(pixel):
    r, g, b = pixel
    return b >= 150 and b - r >= 80 and b - g >= 40


def bright(pixel):
    return min(pixel) >= 200


def count(p, box, test):
    x0, x1, y0, y1 = box
    return sum(1 for y in range(y0, y1) for x in range(x0, x1) if test(p.at((x, y))))


def address_row():
    def shows(p):
        return count(p, ADDRESS_LINE, link_coloured) >= 60 and count(p, TITLE_LINE, bright) >= 40
    shows.what = "a first row with a title and an address line in the link colour"
    return shows


def laid_out_row():
    """The first row's address line ends in an ellipsis before the text column's end, and
    nothing white shows beside the arrow."""
    def shows(p):
        if count(p, BESIDE_ARROW, bright):
            return False
        x0, _, y0, y1 = ADDRESS_LINE
        columns = [x for x in range(x0, ARROW_LEFT) if any(link_coloured(p.at((x, y))) for y in range(y0, y1))]
        if not columns or columns[-1] > TEXT_END:
            return False
        # "…": three dots on the baseline, a couple of rows tall, where a letter cut short
        # would stand as tall as the letters.
        end = columns[-1]
        rows = [y for y in range(y0, y1) for x in range(end - 12, end + 1) if link_coloured(p.at((x, y)))]
        return max(rows) - min(rows) <= 3 and len({x for x in columns if x > end - 12}) >= 5
    shows.what = "a first row whose address ends in an ellipsis left of the arrow, nothing white beside it"
    return shows


def engines_key_picture():
    """The first key of the keyboard bar shows a picture in colour (the default engine's),
    not a plain key."""
    def shows(p):
        return count(p, ENGINES_KEY, lambda c: max(c) - min(c) >= 60) >= 20
    shows.what = "the search engines key with the default engine's picture"
    return shows


def search_row_alone():
    def shows(p):
        return count(p, ADDRESS_LINE, link_coloured) == 0 and count(p, TITLE_LINE, bright) >= 40
    shows.what = "a first row with a title and no address line"
    return shows


def editing(before):
    return support.differs_from(before, [EDITING_CANCEL], "the address field edited, its keyboard bar shown")


class Site(support.Site):
    pages = {PATH: PAGE}


def main():
    build, out = support.window_run_arguments("usage: history_suggestion_run.py BUILD_DIR OUT_DIR")
    with support.WindowRun(build, out, mode=None) as run:
        server = run.serve(Site)
        url = "http://127.0.0.1:%d%s" % (server.server_address[1], PATH)
        # The visit: a headless run that draws the page and ends.
        first = subprocess.run([run.zarvo, "--home", run.home, "--headless", "--screenshot",
                                os.path.join(out, "visit.png"), "--url", url],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=300)
        with open(os.path.join(out, "visit.log"), "w") as f:
            f.write(first.stdout)
        if first.returncode != 0 or FINISHED not in first.stdout:
            raise AssertionError("the visiting run ended with %d, its page loaded: %s" %
                                 (first.returncode, FINISHED in first.stdout))
        tool = os.path.join(build, "tools", "speed-dial", "speed-dial")
        added = subprocess.run([tool, "--home", run.home, "--add", FAVORITE,
                                "http://127.0.0.1:%d/marigold" % server.server_address[1]],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=120)
        if added.returncode != 0:
            raise AssertionError("the site could not be put on the Speed Dial:\n" + added.stdout)

        launch = run.launch()
        window = launch.window()
        if not launch.wait_for("launch: done", LAUNCH_LIMIT):
            raise AssertionError("zarvo's launch did not end")
        before = run.settle(window, "launched", support.ANYTHING, LAUNCH_LIMIT, "the launched window never kept still")

        def step(name, shows):
            return run.settle(window, name, shows, WAIT_LIMIT)

        window.click(ADDRESS_FIELD)
        step("the address field edited", support.all_of(editing(before), engines_key_picture()))
        window.type(TYPED, 60)
        step("the visited page suggested", support.all_of(address_row(), laid_out_row()))
        for before, typed, name, shows in ((TYPED, UNKNOWN, "text no page holds", search_row_alone()),
                                           (UNKNOWN, FAVORITE_TYPED, "the favorite suggested", address_row())):
            for _ in before:
                subprocess.run(["xdotool", "key", "BackSpace"], check=True)
            window.type(typed, 60)
            step(name, shows)
    run.exit()


if __name__ == "__main__":
    main()
