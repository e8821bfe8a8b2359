#!/usr/bin/env python3
"""The Vesk sample page's search form as a person meets it: zarvo's desktop window under an
X server of its own, on the sample page of the test page server; the form's field is
clicked, text typed (xdotool) and the page's Find button clicked, and the window's pixels
read back (ImageMagick's import). The page server must be sent the form with the typed
text, once, and the page must come back whole: the keyboard and the bar above it gone,
nothing left where they stood over the page.

Skips (exit 77) when Xvfb or xdotool cannot run here.

    vesk_form_window_run.py BUILD_DIR OUT_DIR
"""
import os
import sys

sys.dont_write_bytecode = True  # nothing written beside the sources
import support  # noqa: E402

TYPED = "abc"
# Points of the window (zoom 1): the form's field and its Find button on the page as it
# first shows; while the field is edited the page moves up to keep it above the keyboard,
# the button with it.
FIELD = (120, 389)
FIND_WHILE_EDITING = (274, 248)
# The keyboard's grey and the bar above it with its Done button, while the field is edited;
# where the page shows its "Show the news" row and its last line once the keyboard is gone.
KEYBOARD = (160, 450)
KEYBOARD_GREY = (0xD1, 0xD7, 0xDC)
PAGE_POINTS = [(300, 320), (300, 450), (40, 500), (280, 500)]
WHITE = (255, 255, 255)


def editing():
    def shows(p):
        return support.near(p.at(KEYBOARD), KEYBOARD_GREY, 20)
    shows.what = "the keyboard up under the edited field"
    return shows


def page_back():
    """The page's white where the bar and the keyboard stood."""
    def shows(p):
        return all(support.near(p.at(point), WHITE, 8) for point in PAGE_POINTS)
    shows.what = "the whole page, without the keyboard or its bar"
    return shows


def main():
    build, out = support.window_run_arguments("usage: vesk_form_window_run.py BUILD_DIR OUT_DIR")
    posts = os.path.join(out, "posts.txt")

    def sent():
        return open(posts).read().splitlines() if os.path.exists(posts) else []

    with support.WindowRun(build, out, mode=None) as run:
        server, home, _ = support.vesk_form_server(build, out)
        run.at_end(lambda: (server.kill(), server.wait()))
        window = run.launch(["--url", "zarvo-" + support.SAMPLE_URL], home=home).window()
        run.settle(window, "page", page_back())
        window.click(FIELD)
        run.settle(window, "editing", editing())
        window.type(TYPED, 60)
        window.click(FIND_WHILE_EDITING)
        support.wait_for(sent, support.WAIT_LIMIT)
        run.settle(window, "sent", page_back())
    if len(sent()) != 1 or "q=zarvo" + TYPED not in sent()[0]:
        run.problems.append("the page server was not sent the form with the typed text once: %r" % sent())
    run.exit()
    print("vesk form window run: Find sent %r and the keyboard went with the page" % sent()[0])


if __name__ == "__main__":
    main()
