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
import threading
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
    shutil.rmtree(out, ignore_errors=True)
    home = os.path.join(out, "home")
    os.makedirs(home)
    subprocess.run([sys.executable, os.path.join(walk.HERE, "set_browsing_mode.py"), home, "1"], check=True)
    server = walk.Server(("127.0.0.1", 0), walk.Site)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    copied = "http://127.0.0.1:%d/a?copied=by+another+program" % server.server_address[1]

    log = open(os.path.join(out, "zarvo.log"), "w")
    app = subprocess.Popen([zarvo, "--home", home], stdout=log, stderr=subprocess.STDOUT)
    other = None
    problems = []

    def keep(name, p):
        if p is not None:
            with open(os.path.join(out, name + ".ppm"), "wb") as f:
                f.write(b"P6 %d %d 255\n" % (p.width, p.height) + p.pixels)

    try:
        window = walk.find_window(app.pid, time.monotonic() + walk.LAUNCH_LIMIT)
        if window is None:
            raise AssertionError("zarvo showed no %dx%d window" % (walk.WIDTH, walk.HEIGHT))
        anything = lambda p: True  # noqa: E731
        anything.what = "a still picture"
        _, start = walk.settle(window, anything, walk.LAUNCH_LIMIT)
        keep("start", start)

        # The other program owns the clipboard (in the foreground, until someone else takes it).
        other = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard"], stdin=subprocess.PIPE,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        other.stdin.write(copied.encode())
        other.stdin.close()
        if not wait_for(lambda: clipboard() == copied, walk.WAIT_LIMIT):
            raise AssertionError("xclip did not take the clipboard")

        window.click(walk.ADDRESS_POINTS[0])
        walk.settle(window, walk.differs_from(start, [walk.SCREEN_MIDDLE, (160, 120)],
                                              "the suggestion list over the start page"), walk.WAIT_LIMIT)
        window.key("ctrl+v")
        window.key("Return")
        seconds, p = walk.settle(window, walk.page(walk.RED), walk.WAIT_LIMIT)
        keep("pasted", p)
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
    except AssertionError as failure:
        problems.append(str(failure))
    finally:
        walk.end_window_app(app)
        if other is not None and other.poll() is None:
            other.kill()  # xclip ignores SIGTERM
            other.wait()
        server.shutdown()
        log.close()
    if problems:
        sys.exit("\n".join(problems) + "\n(the pictures and zarvo's log are in %s)" % out)


if __name__ == "__main__":
    main()
