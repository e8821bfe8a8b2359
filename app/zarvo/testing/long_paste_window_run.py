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
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing written beside the sources
import support  # noqa: E402

LENGTH = 1 << 20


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
    build, out = support.window_run_arguments("usage: long_paste_window_run.py BUILD_DIR OUT_DIR")
    support.need_xclip()
    trace = os.path.join(out, "turns.trace")
    with support.WindowRun(build, out) as run:
        launch = run.launch(["--turn-trace", trace])
        window = launch.window()
        start = run.settle(window, "start", support.ANYTHING, support.LAUNCH_LIMIT)

        run.own_clipboard(words(LENGTH).encode())
        if not support.wait_for(owns_clipboard, support.WAIT_LIMIT):
            raise AssertionError("xclip did not take the clipboard")

        run.edit_address(window, start)
        pasted_at = time.clock_gettime(time.CLOCK_MONOTONIC)
        window.key("ctrl+v")
        shows = support.LONG_TEXT_SHOWN
        pasted = run.settle(window, "pasted", shows, support.WAIT_LIMIT,
                            "after a paste of %d characters the window did not settle on %s within %.0f s" %
                            (LENGTH, shows.what, support.WAIT_LIMIT))
        print("%d characters pasted: the field and the suggestion row show them" % LENGTH, flush=True)

        window.key("W")
        before = support.ink_columns(pasted, support.FIELD_CARET_SIDE)
        typed = support.check("the key typed after the paste at the caret",
                              lambda p: support.ink_columns(p, support.FIELD_CARET_SIDE) != before)
        run.settle(window, "typed", typed, support.WAIT_LIMIT,
                   "a key typed after the paste did not show within %.0f s" % support.WAIT_LIMIT)
        print("a key typed after the paste shows", flush=True)
        stretch, processor = longest_stretch(trace, pasted_at)
        print("the main thread's longest busy stretch from the paste on: %.0f ms (%.0f ms of processor time)" %
              (1000 * stretch, 1000 * processor), flush=True)
    if launch.app.returncode != 0:
        run.problems.append("SIGTERM did not end zarvo normally (status %s)" % launch.app.returncode)
    run.exit()


if __name__ == "__main__":
    main()
