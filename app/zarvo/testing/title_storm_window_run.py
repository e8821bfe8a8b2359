#!/usr/bin/env python3
"""A page that retitles itself every 5 ms with a title of a megabyte, in zarvo's desktop
window on an X server of the run's own (xdotool, ImageMagick's import). Once the page shows,
a drag scrolls it so that the title bar shrinks to the page-title row, which then shows the
title's beginning. Then zarvo's threads are pinned to one processor that two busy loops
share with it, as on a machine busy with other work, and its resident memory must stay
flat while the page goes on: measured once pinned and again SECONDS later, the second may
exceed the first by no more than a margin. The window must go on answering meanwhile: the
menu button opens the menu.

The pictures and zarvo's log are left in OUT_DIR. Skips (exit 77) where Xvfb or xdotool
cannot run.

    title_storm_window_run.py BUILD_DIR OUT_DIR
"""
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing written beside the sources
import support  # noqa: E402

SECONDS = 20
# What the resident memory may grow by between the two measures (MB): more than the page's
# own ups and downs, far less than titles waiting behind a starved main thread grew it by
# (hundreds of megabytes within seconds).
MARGIN = 100
# The busy loops that share zarvo's processor.
HOGS = 2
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


class Titles(support.Site):
    pages = {"/titles": PAGE}


def resident_mb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0


def drag_up(window):
    """A finger drags the page up by 300 points, as a person scrolls it."""
    window.press((160, 450))
    for y in range(430, 130, -20):
        window.move((160, y))
    window.release()


def pin(pid, processor):
    """Every thread of the process runs on the processor alone (threads it starts later too)."""
    for thread in os.listdir("/proc/%d/task" % pid):
        try:
            os.sched_setaffinity(int(thread), {processor})
        except OSError:
            pass  # a thread that ended meanwhile


def busy_loops(run, processor):
    """HOGS busy loops on the processor until the run ends them."""
    loops = [subprocess.Popen(["sh", "-c", "while :; do :; done"],
                              preexec_fn=lambda: os.sched_setaffinity(0, {processor}))
             for _ in range(HOGS)]

    def end():
        for loop in loops:
            loop.kill()
            loop.wait()
    run.at_end(end)


def main():
    build, out = support.window_run_arguments("usage: title_storm_window_run.py BUILD_DIR OUT_DIR")
    with support.WindowRun(build, out) as run:
        server = run.serve(Titles)
        launch = run.launch(["--url", "http://127.0.0.1:%d/titles" % server.server_address[1]])
        window = launch.window()
        run.settle(window, "page", support.page(support.RED), support.LAUNCH_LIMIT, "zarvo did not show the page")

        drag_up(window)
        # The title's count changes at every picture: the row is waited for, not a still picture.
        run.seen(window, "title-row", support.inked(TITLE_ROW, 0.5, "the page's title in the shrunk bar"))
        # The processor zarvo may run on that comes first: the loops take two thirds of it.
        processor = min(os.sched_getaffinity(launch.app.pid))
        busy_loops(run, processor)
        pin(launch.app.pid, processor)
        early = resident_mb(launch.app.pid)
        print("zarvo pinned to processor %d beside %d busy loops; resident: %.0f MB" % (processor, HOGS, early),
              flush=True)

        end = time.monotonic() + SECONDS
        highest = early
        while time.monotonic() < end:
            time.sleep(1)
            highest = max(highest, resident_mb(launch.app.pid))
        late = resident_mb(launch.app.pid)
        print("%d s later zarvo resident: %.0f MB (at most %.0f MB meanwhile)" % (SECONDS, late, highest), flush=True)
        if highest > early + MARGIN:
            run.problems.append("zarvo's resident memory grew from %.0f MB to %.0f MB in %d s of retitling on a busy "
                                "processor" % (early, highest, SECONDS))

        window.click(support.MENU)
        run.settle(window, "menu", support.sheet(support.RED, support.MENU_SHEET_POINTS), support.WAIT_LIMIT,
                   "the menu button did not open the menu within %.0f s" % support.WAIT_LIMIT)
        print("the menu button opens the menu", flush=True)
    run.exit()


if __name__ == "__main__":
    main()
