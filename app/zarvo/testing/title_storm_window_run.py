#!/usr/bin/env python3
"""A page that retitles itself every 5 ms with a title of a megabyte, in zarvo's desktop
window on an X server of the run's own (xdotool, ImageMagick's import). Once the page shows,
a drag scrolls it so that the title bar shrinks to the page-title row, which then shows the
title's beginning. zarvo's resident memory must stay flat while the page goes on: measured
once the row shows and again SECONDS later, the second may exceed the first by no more
than a generous margin. The window must go on answering: the menu button then opens the
menu.

The pictures and zarvo's log are left in OUT_DIR. Skips (exit 77) where Xvfb or xdotool
cannot run.

    title_storm_window_run.py BUILD_DIR OUT_DIR
"""
import subprocess
import threading
import time

import window_walk as walk
from long_address_window_run import ink_columns

SECONDS = 20
# What the resident memory may grow by between the two measures (MB): more than any page
# load, far less than the titles that waited to be shown grew it by.
MARGIN = 400
# The page-title row of the shrunk bar: its line of text.
TITLE_ROW = (20, 300, 24, 40)  # x from, x to, y from, y to

PAGE = b"""<!DOCTYPE html><html><head><title>Start</title><meta name='viewport' content='width=device-width'>
</head><body style='margin:0;background:#ff0000'><div style='height:5000px'></div><script>
var title = new Array((1 << 20) + 1).join('t');
var count = 0;
// From the frame after the page's first: the page shows before the titles begin.
addEventListener('load', function () {
  requestAnimationFrame(function () {
    requestAnimationFrame(function () {
      setInterval(function () { count++; document.title = count + ' ' + title; }, 5);
    });
  });
});
</script></body></html>"""


class Titles(walk.Site):
    pages = {"/titles": PAGE}


def resident_mb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0


def drag_up(window):
    """A finger drags the page up by 300 points, as a person scrolls it."""
    subprocess.run(["xdotool", "mousemove", "--window", window.wid, "160", "450", "mousedown", "1"], check=True)
    for y in range(430, 130, -20):
        subprocess.run(["xdotool", "mousemove", "--window", window.wid, "160", str(y)], check=True)
    subprocess.run(["xdotool", "mouseup", "1"], check=True)


def main():
    build, out = walk.window_run_arguments("usage: title_storm_window_run.py BUILD_DIR OUT_DIR")
    server = walk.Server(("127.0.0.1", 0), Titles)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    run = walk.WindowRun(build, out, ["--url", "http://127.0.0.1:%d/titles" % server.server_address[1]])
    try:
        window = run.window()
        run.settle(window, "page", walk.page(walk.RED), walk.LAUNCH_LIMIT, "zarvo did not show the page")

        drag_up(window)
        titled = lambda p: len(ink_columns(p, TITLE_ROW)) >= 0.5 * (TITLE_ROW[1] - TITLE_ROW[0])  # noqa: E731
        # The title's count changes at every picture: the row is waited for, not a still picture.
        deadline = time.monotonic() + walk.WAIT_LIMIT
        row = window.picture()
        while not (row is not None and titled(row)) and time.monotonic() < deadline:
            row = window.picture()
        run.keep("title-row", row)
        if row is None or not titled(row):
            raise AssertionError("the shrunk bar did not show the page's title (title-row.ppm)")
        early = resident_mb(run.app.pid)
        print("the title row shows the title; zarvo resident: %.0f MB" % early, flush=True)

        end = time.monotonic() + SECONDS
        highest = early
        while time.monotonic() < end:
            time.sleep(1)
            highest = max(highest, resident_mb(run.app.pid))
        late = resident_mb(run.app.pid)
        print("%d s later zarvo resident: %.0f MB (at most %.0f MB meanwhile)" % (SECONDS, late, highest), flush=True)
        if late > early + MARGIN:
            run.problems.append("zarvo's resident memory grew from %.0f MB to %.0f MB in %d s of retitling" %
                                (early, late, SECONDS))

        window.click(walk.MENU)
        run.settle(window, "menu", walk.sheet(walk.RED, walk.MENU_SHEET_POINTS), walk.WAIT_LIMIT,
                   "the menu button did not open the menu within %.0f s" % walk.WAIT_LIMIT)
        print("the menu button opens the menu", flush=True)
    except AssertionError as failure:
        run.problems.append(str(failure))
    finally:
        run.end()
        server.shutdown()
    run.exit()


if __name__ == "__main__":
    main()
