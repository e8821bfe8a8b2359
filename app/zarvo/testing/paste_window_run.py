#!/usr/bin/env python3
"""zarvo's desktop window and the desktop's clipboard, both ways, on an X server of the run's
own. Another program (xclip) copies the address of a red loopback page; in zarvo's address
field Ctrl+V pastes it and Return opens it: the window must settle on the red page. Then,
in the address field again, Ctrl+A and Ctrl+C copy the page's address, and the other
program must read it from the clipboard.

Skips (exit 77) where Xvfb, xdotool or xclip cannot run.

    paste_window_run.py BUILD_DIR OUT_DIR
"""
import os
import shutil
import subprocess
import sys
import time

import window_walk as walk


def clipboard():
    """What the other program reads from the clipboard; None when it gets nothing."""
    run = subprocess.run(["xclip", "-o", "-selection", "clipboard"], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, timeout=30)
    return run.stdout.decode("utf-8", "replace") if run.returncode == 0 else None


def wait_for(condition, limit):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.1)
    return condition()


def main():
    build, out = walk.window_run_arguments("usage: paste_window_run.py BUILD_DIR OUT_DIR")
    if not shutil.which("xclip"):
        print("skipped: xclip is not installed")
        sys.exit(walk.SKIP)
    zarvo = os.path.join(build, "app", "zarvo", "zarvo")
    home = walk.normal_home(out)
    server = walk.serve(walk.Site)
    copied = "http://127.0.0.1:%d/a?copied=by+another+program" % server.server_address[1]
    other = []  # the program that copies, once started

    def steps(window, start):
        # The other program owns the clipboard (in the foreground, until someone else takes it).
        other.append(subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard"], stdin=subprocess.PIPE,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        other[0].stdin.write(copied.encode())
        other[0].stdin.close()
        if not wait_for(lambda: clipboard() == copied, walk.WAIT_LIMIT):
            raise AssertionError("xclip did not take the clipboard")

        window.click(walk.ADDRESS_POINTS[0])
        walk.settle(window, walk.differs_from(start, [walk.SCREEN_MIDDLE, (160, 120)],
                                              "the suggestion list over the start page"), walk.WAIT_LIMIT)
        window.key("ctrl+v")
        window.key("Return")
        seconds, p = walk.settle(window, walk.page(walk.RED), walk.WAIT_LIMIT)
        walk.keep(out, "pasted", p)
        if seconds is None:
            raise AssertionError("Ctrl+V and Return did not open the address another program copied "
                                 "(the window did not settle on the red page)")
        print("Ctrl+V pasted the address another program copied", flush=True)

        window.click(walk.ADDRESS_POINTS[0])
        walk.settle(window, walk.differs_from(p, walk.PAGE_POINTS[:1] + [(160, 120)],
                                              "the suggestion list over the page"), walk.WAIT_LIMIT)
        window.key("ctrl+a")
        window.key("ctrl+c")
        wanted = "127.0.0.1:%d/a?copied=by+another+program" % server.server_address[1]
        if not wait_for(lambda: wanted in (clipboard() or ""), walk.WAIT_LIMIT):
            raise AssertionError("after Ctrl+A and Ctrl+C another program read %r from the clipboard, not the "
                                 "page's address" % clipboard())
        print("Ctrl+A and Ctrl+C copied the address for another program: %s" % clipboard(), flush=True)

    def end_other():
        if other and other[0].poll() is None:
            other[0].kill()  # xclip ignores SIGTERM
            other[0].wait()

    walk.window_run(zarvo, home, out, server, steps, end_other)


if __name__ == "__main__":
    main()
