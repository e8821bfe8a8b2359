#!/usr/bin/env python3
"""zarvo's desktop window with a long address typed into its address field, key by key as a
person types it (xdotool through the X server's test extension, on an X server of the run's
own): 2,000 characters, a loopback address with a long query string. Then the window must
settle on a picture in which the address field shows the text before the caret (ink in the
field's text, up to the caret at its right end) and the suggestion list's first row shows
the typed text (ink along the row's title). Return then opens what was typed: the loopback
server must be asked for the whole address, every key having arrived.

The pictures and zarvo's log are left in OUT_DIR. Skips (exit 77) where Xvfb or xdotool
cannot run.

    long_address_window_run.py BUILD_DIR OUT_DIR
"""
import http.server
import os
import time

import window_walk as walk

LENGTH = 2000
TYPE_LIMIT = 300.0
# The address field while editing (window points): its text runs from after the left icon
# to before the clear button, the caret at the text's end on the right. The suggestion
# list's first row lies below the title bar, its title left of the arrow.
FIELD_TEXT = (60, 250, 28, 46)      # x from, x to, y from, y to
FIELD_CARET_SIDE = (190, 250)        # the part next to the caret
ROW_TITLE = (50, 250, 74, 100)
# A pixel is ink where it differs this much from the first pixel of its row in the box.
INK = 60


def address(port):
    text = "http://127.0.0.1:%d/long?" % port
    i = 0
    while len(text) < LENGTH:
        text += "q%d=some+typed+words&" % i
        i += 1
    return text[:LENGTH]


def ink_columns(picture, box):
    """The columns of the box in which some pixel stands out from its row's first pixel."""
    x0, x1, y0, y1 = box
    columns = set()
    for y in range(y0, y1):
        ground = picture.at((x0, y))
        for x in range(x0, x1):
            if max(abs(a - b) for a, b in zip(picture.at((x, y)), ground)) > INK:
                columns.add(x)
    return columns


def inked(box, share, what):
    def shows(p):
        return len(ink_columns(p, box)) >= share * (box[1] - box[0])
    shows.what = what
    return shows


class Recorder(http.server.BaseHTTPRequestHandler):
    paths = []

    def do_GET(self):
        Recorder.paths.append(self.path)
        body = b"<!DOCTYPE html><html><body style='background:#ff0000'></body></html>"
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def main():
    build, out = walk.window_run_arguments("usage: long_address_window_run.py BUILD_DIR OUT_DIR")
    zarvo = os.path.join(build, "app", "zarvo", "zarvo")
    home = walk.normal_home(out)
    server = walk.serve(Recorder)
    typed = address(server.server_address[1])

    def steps(window, start):
        walk.type_address(window, start, out, typed, 2, TYPE_LIMIT)
        shows = walk.all_of(inked(FIELD_TEXT, 0.5, "the field's text"),
                            inked((FIELD_CARET_SIDE[0], FIELD_CARET_SIDE[1], FIELD_TEXT[2], FIELD_TEXT[3]), 0.5,
                                  "the text up to the caret"),
                            inked(ROW_TITLE, 0.5, "the first suggestion's title"))
        seconds, p = walk.settle(window, shows, TYPE_LIMIT)
        walk.keep(out, "typed", p)
        if seconds is None:
            raise AssertionError("the window did not settle on %s after %d characters were typed" %
                                 (shows.what, LENGTH))
        print("%d characters typed: the field and the suggestion row show them" % LENGTH, flush=True)

        window.key("Return")
        wanted = typed[typed.index("/long?"):]
        deadline = time.monotonic() + walk.LAUNCH_LIMIT
        while wanted not in Recorder.paths and time.monotonic() < deadline:
            time.sleep(0.1)
        if wanted not in Recorder.paths:
            got = [len(path) for path in Recorder.paths]
            raise AssertionError("the server was not asked for the typed address (%d characters of path); "
                                 "it was asked for paths of %s characters" % (len(wanted), got))
        print("Return opened the whole typed address", flush=True)

    walk.window_run(zarvo, home, out, server, steps)


if __name__ == "__main__":
    main()
