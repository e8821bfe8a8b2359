#!/usr/bin/env python3
"""The toast that tells why an address handed over at launch is not opened, in zarvo's
desktop window on an X server of the run's own (xdotool, ImageMagick's import). zarvo is
handed "mailto:someone@example.com", which it refuses with a toast while it launches, before
its window shows anything. The toast must stay its usual time from when the window is up:
it shows in the window's first still picture, and still in a picture taken well inside its
time after the window came up (its time read from the
toolkit's constant). Its address, one word wider than a line, ends in "…" rather than
going on, broken, on the next line: the toast is one box of at most two lines of text.

The pictures and zarvo's log are left in OUT_DIR. Skips (exit 77) where Xvfb or xdotool
cannot run.

    refused_toast_window_run.py BUILD_DIR OUT_DIR
"""
import os
import re
import sys
import time

sys.dont_write_bytecode = True  # nothing written beside the sources
import support  # noqa: E402

ADDRESS = "mailto:someone@example.com"
TOAST_HEADER = os.path.join(support.ROOT, "toolkit", "popups", "toast.h")
# The later picture is taken this share of the toast's time after the window came up.
LATER = 0.6


def toast_duration():
    """kToastDuration of the toolkit, in seconds."""
    with open(TOAST_HEADER) as f:
        found = re.search(r"kToastDuration\s*=\s*([0-9.]+)", f.read())
    if not found:
        sys.exit("kToastDuration not found in %s" % TOAST_HEADER)
    return float(found.group(1))


def box_of(p, before):
    """The rectangle (left, top, right, bottom) of the run of pixels through the screen's
    middle that differ from `before`, along the middle row and column."""
    def differs(point):
        return max(abs(a - b) for a, b in zip(p.at(point), before.at(point))) > 20

    x, y = support.SCREEN_MIDDLE
    left = right = x
    while left > 0 and differs((left - 1, y)):
        left -= 1
    while right < support.WIDTH - 1 and differs((right + 1, y)):
        right += 1
    top = bottom = y
    while top > 0 and differs((x, top - 1)):
        top -= 1
    while bottom < support.HEIGHT - 1 and differs((x, bottom + 1)):
        bottom += 1
    return left, top, right, bottom


def main():
    build, out = support.window_run_arguments("usage: refused_toast_window_run.py BUILD_DIR OUT_DIR")
    duration = toast_duration()
    with support.WindowRun(build, out) as run:
        window = run.launch(["--url", ADDRESS]).window()
        up = time.monotonic()
        # The window's first still picture: the toast has faded in, which begins with the
        # window's first frame.
        _, first = support.settle(window, support.ANYTHING, support.WAIT_LIMIT)
        run.keep("first", first)
        if first is None:
            raise AssertionError("the window gave no picture")
        while time.monotonic() - up < LATER * duration:
            time.sleep(0.05)
        later_at = time.monotonic() - up
        later = window.picture()
        run.keep("later", later)
        if later is None:
            raise AssertionError("the window gave no later picture")
        # The screen once the toast has gone: what its pictures are compared with.
        gone = support.differs_from(later, [support.SCREEN_MIDDLE], "the toast gone")
        after = run.settle(window, "after", gone, support.WAIT_LIMIT, "the toast did not go by itself")

        left, top, right, bottom = box_of(later, after)
        print("the toast's box: %d x %d points at (%d, %d)" % (right - left + 1, bottom - top + 1, left, top), flush=True)
        # Two lines of text at most: the refusal's words, then the address cut short.
        if bottom - top + 1 > 75:
            raise AssertionError("the toast is %d points high: its text runs to more than two lines, the address "
                                 "broken (later.ppm)" % (bottom - top + 1))
        if not support.toast_over(after)(first):
            raise AssertionError("the window's first still picture shows no toast (first.ppm)")
        if not support.toast_over(after)(later):
            raise AssertionError("%.1f s after the window came up, well inside the toast's %.1f s, the window showed "
                                 "no toast (later.ppm)" % (later_at, duration))
        print("the toast shows in the window's first still picture and still %.1f s after the window came up" %
              later_at, flush=True)
        with open(os.path.join(out, "zarvo.log")) as f:
            if not any("the person is told" in line and ADDRESS in line for line in f):
                run.problems.append("zarvo did not log the refusal of %s" % ADDRESS)
    run.exit()


if __name__ == "__main__":
    main()
