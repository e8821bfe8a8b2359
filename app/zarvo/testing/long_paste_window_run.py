#!/usr/bin/env python3
"""A megabyte of text pasted into zarvo's address field, in its desktop window on an X server
of the run's own: another program (xclip) owns the clipboard with 1 MiB of words, a click
begins editing and Ctrl+V pastes it. The window must then settle on a picture in which the
field shows the text up to the caret and the suggestion list's first row the text (probed
by pixels), a key typed after it must show in the field, and SIGTERM must end zarvo
normally: nothing in the way of a pasted text may hold the window (the suggestions are
asked about the text's beginning alone).

The main thread's longest busy stretch from the paste on is printed (from zarvo's turn
trace), as a measure, not a check. The pictures, the trace and zarvo's log are left in
OUT_DIR. Skips (exit 77) where Xvfb, xdotool or xclip cannot run.

    long_paste_window_run.py BUILD_DIR OUT_DIR
"""
import os
import random
import shutil
import subprocess
import sys
import time

import window_walk as walk
from long_address_window_run import FIELD_CARET_SIDE, FIELD_TEXT, ROW_TITLE, ink_columns, inked
from paste_window_run import wait_for

LENGTH = 1 << 20
# The field's part next to the caret, at the right end of its line.
CARET_SIDE = (FIELD_CARET_SIDE[0], FIELD_CARET_SIDE[1], FIELD_TEXT[2], FIELD_TEXT[3])


def words(length):
    """`length` characters of words, each different from the words near it, as a text
    someone pastes is."""
    pick = random.Random(7)
    names = ["alpha", "bravo", "delta", "gamma", "kappa", "omega", "sigma", "theta", "zulu"]
    text = []
    size = 0
    while size < length:
        word = pick.choice(names) + str(pick.randrange(1000))
        text.append(word)
        size += len(word) + 1
    return " ".join(text)[:length]


def owns_clipboard():
    """Whether the clipboard's owner offers text. Its whole text is not read back, and the
    owner answers no one while it hands zarvo the megabyte (which zarvo asks for as the
    clipboard changes hands): a question it does not answer soon is asked again."""
    try:
        run = subprocess.run(["xclip", "-o", "-selection", "clipboard", "-t", "TARGETS"], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, timeout=5)
    except subprocess.TimeoutExpired:
        return False
    return run.returncode == 0 and b"UTF8_STRING" in run.stdout


def longest_stretch(trace, since):
    """The longest busy stretch of the main thread that ended after `since` (monotonic
    seconds) and the processor time it took, in seconds."""
    longest = (0.0, 0.0)
    with open(trace) as f:
        for line in f:
            fields = line.split()
            if len(fields) >= 4 and fields[0] == "busy" and float(fields[2]) >= since:
                longest = max(longest, (float(fields[2]) - float(fields[1]), float(fields[3])))
    return longest


def main():
    build, out = walk.window_run_arguments("usage: long_paste_window_run.py BUILD_DIR OUT_DIR")
    if not shutil.which("xclip"):
        print("skipped: xclip is not installed")
        sys.exit(walk.SKIP)
    trace = os.path.join(out, "turns.trace")
    run = walk.WindowRun(build, out, ["--turn-trace", trace])
    other = None
    try:
        window = run.window()
        anything = lambda p: True  # noqa: E731
        anything.what = "a still picture"
        _, start = walk.settle(window, anything, walk.LAUNCH_LIMIT)
        run.keep("start", start)

        text = words(LENGTH)
        other = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard"], stdin=subprocess.PIPE,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        other.stdin.write(text.encode())
        other.stdin.close()
        if not wait_for(owns_clipboard, walk.WAIT_LIMIT):
            raise AssertionError("xclip did not take the clipboard")

        window.click(walk.ADDRESS_POINTS[0])
        _, editing = walk.settle(window, walk.differs_from(start, [walk.SCREEN_MIDDLE, (160, 120)],
                                                           "the suggestion list over the start page"), walk.WAIT_LIMIT)
        run.keep("editing", editing)
        pasted_at = time.clock_gettime(time.CLOCK_MONOTONIC)
        window.key("ctrl+v")
        shows = walk.all_of(inked(FIELD_TEXT, 0.5, "the field's text"),
                            inked(CARET_SIDE, 0.5, "the text up to the caret"),
                            inked(ROW_TITLE, 0.5, "the first suggestion's title"))
        pasted = run.settle(window, "pasted", shows, walk.WAIT_LIMIT,
                            "after a paste of %d characters the window did not settle on %s within %.0f s" %
                            (LENGTH, shows.what, walk.WAIT_LIMIT))
        print("%d characters pasted: the field and the suggestion row show them" % LENGTH, flush=True)

        window.key("W")
        before = ink_columns(pasted, CARET_SIDE)
        typed = lambda p: ink_columns(p, CARET_SIDE) != before  # noqa: E731
        typed.what = "the key typed after the paste at the caret"
        run.settle(window, "typed", typed, walk.WAIT_LIMIT,
                   "a key typed after the paste did not show within %.0f s" % walk.WAIT_LIMIT)
        print("a key typed after the paste shows", flush=True)
        stretch, processor = longest_stretch(trace, pasted_at)
        print("the main thread's longest busy stretch from the paste on: %.0f ms (%.0f ms of processor time)" %
              (1000 * stretch, 1000 * processor), flush=True)
    except AssertionError as failure:
        run.problems.append(str(failure))
    finally:
        run.end()
        if other is not None and other.poll() is None:
            other.kill()  # xclip ignores SIGTERM
            other.wait()
    if run.app.returncode != 0:
        run.problems.append("SIGTERM did not end zarvo normally (status %s)" % run.app.returncode)
    run.exit()


if __name__ == "__main__":
    main()
