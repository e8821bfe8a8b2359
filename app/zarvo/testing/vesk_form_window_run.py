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
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import vesk_form_run as form  # noqa: E402
import window_walk as walk  # noqa: E402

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
LAUNCH_LIMIT = 90
WAIT_LIMIT = 30


def editing():
    def shows(p):
        return walk.near(p.at(KEYBOARD), KEYBOARD_GREY, 20)
    shows.what = "the keyboard up under the edited field"
    return shows


def page_back():
    """The page's white where the bar and the keyboard stood."""
    def shows(p):
        return all(walk.near(p.at(point), WHITE, 8) for point in PAGE_POINTS)
    shows.what = "the whole page, without the keyboard or its bar"
    return shows


def main():
    build, out = walk.window_run_arguments("usage: vesk_form_window_run.py BUILD_DIR OUT_DIR")
    zarvo = os.path.join(build, "app", "zarvo", "zarvo")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    server, home, posts = form.sample_server(build, out)
    log_path = os.path.join(out, "zarvo.log")
    log = open(log_path, "w")
    app = subprocess.Popen([zarvo, "--home", home, "--url", "zarvo-" + form.URL], stdout=log,
                           stderr=subprocess.STDOUT)
    problems = []

    def step(name, shows):
        seconds, p = walk.settle(window, shows, WAIT_LIMIT)
        if p is not None:
            with open(os.path.join(out, name + ".ppm"), "wb") as f:
                f.write(b"P6 %d %d 255\n" % (p.width, p.height) + p.pixels)
        if seconds is None:
            raise AssertionError("%s: the window did not settle on %s within %d s" % (name, shows.what, WAIT_LIMIT))

    try:
        window = walk.find_window(app.pid, time.monotonic() + LAUNCH_LIMIT)
        if window is None:
            raise AssertionError("zarvo showed no %dx%d window" % (walk.WIDTH, walk.HEIGHT))
        step("page", page_back())
        window.click(FIELD)
        step("editing", editing())
        subprocess.run(["xdotool", "type", "--delay", "60", TYPED], check=True)
        window.click(FIND_WHILE_EDITING)
        deadline = time.monotonic() + WAIT_LIMIT
        while time.monotonic() < deadline and not (os.path.exists(posts) and open(posts).read()):
            time.sleep(0.1)
        step("sent", page_back())
    except AssertionError as failure:
        problems.append(str(failure))
    finally:
        walk.end_window_app(app)
        log.close()
        server.kill()
        server.wait()
    sent = open(posts).read().splitlines() if os.path.exists(posts) else []
    if len(sent) != 1 or "q=zarvo" + TYPED not in sent[0]:
        problems.append("the page server was not sent the form with the typed text once: %r" % sent)
    if problems:
        print("vesk form window run: " + "; ".join(problems) + " (pictures and log: %s)" % out)
        return 1
    print("vesk form window run: Find sent %r and the keyboard went with the page" % sent[0])
    return 0


if __name__ == "__main__":
    sys.exit(main())
