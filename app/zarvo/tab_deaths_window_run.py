#!/usr/bin/env python3
"""zarvo's desktop window, driven as a person drives it (xdotool clicks and typing, the
window's pixels read back with ImageMagick's import), while the web engine's page processes
die under its tabs, on an X server of the run's own, in the Normal mode.

Two quick deaths: three tabs show a red, a green and a blue loopback page (the first handed
over at launch, the others typed into new tabs from the tab switcher); the web processes are
killed (SIGKILL), and again half a second later, before the page on screen can have come
back. Every tab must end back on its page or on its error page (whose light grey fills the
page), never blank or stuck on the old picture: the one on screen by itself, the others when
the tab switcher shows them.

Two tabs growing together: in a home whose web content is bounded to 300 MB, the web
processes are killed once under a plain page, then two tabs (one typed over the plain page,
the other typed into a new tab) open a page that keeps taking memory. The web processes'
own memory together (their anonymous resident and swapped memory, read from /proc while
zarvo runs) must stay under the bound with a small margin, and the tab on screen must end
on the error page of a page that took too much memory.

Skips (exit 77) when Xvfb or xdotool cannot run here.

    tab_deaths_window_run.py BUILD_DIR OUT_DIR
"""
import os
import shutil
import signal
import subprocess
import sys
import threading
import time

sys.dont_write_bytecode = True  # nothing written beside the sources
import window_walk as walk  # noqa: E402
from home_defaults import update_defaults  # noqa: E402
from hostile_run import own_memory_mb, webkit_processes  # noqa: E402

RED, GREEN, BLUE = (255, 0, 0), (0, 255, 0), (0, 0, 255)
ERROR_GREY = (244, 244, 244)
# Points of the window below an error page's words and above the bottom bar.
ERROR_PAGE_POINTS = [(20, 300), (300, 300), (160, 420), (20, 500), (300, 500)]
# The page keeps 1 MiB more every 50 ms once loaded, without end: slowly enough that the
# second tab is open and growing before the first alone reaches the bound.
GROWS = (b"<!DOCTYPE html><html><head><title>Grows</title><meta name='viewport' content='width=device-width'>"
         b"</head><body style='margin:0;background:#ffff00'><div style='height:3000px'></div><script>"
         b"var kept = []; onload = function() { setInterval(function() { var a = new Float64Array(1 << 17); "
         b"a.fill(1); kept.push(a); }, 50); };</script></body></html>")


def coloured(colour):
    return ("<!DOCTYPE html><html><head><meta name='viewport' content='width=device-width'></head>"
            "<body style='margin:0;background:#%02x%02x%02x'><div style='height:3000px'></div></body></html>" %
            colour).encode()


PAGES = {"/red": coloured(RED), "/green": coloured(GREEN), "/blue": coloured(BLUE), "/grows": GROWS}
BOUND_MB = 300
MARGIN_MB = 100
# How long a tab may take to settle after the deaths, and to show what the tab switcher
# opened: a busy machine starts a new web process slowly.
SETTLE_LIMIT = 60.0
DIED = "the web process of a page ended"
FINISHED = "root controller: a page load finished"
# The gallery's card to the left of the centred one (the tab before the current one).
CARD_BEFORE = (40, 300)
NEW_TAB = (160, 546)  # the tab switcher's bar: its menu, a new tab, Done


class Site(walk.Site):
    pages = PAGES


def error_page():
    """An error page: its light grey below its heading and words, down to the bottom bar."""
    def shows(p):
        return all(walk.near(p.at(point), ERROR_GREY, 8) for point in ERROR_PAGE_POINTS)
    shows.what = "an error page"
    return shows


def back_or_error_page(colour):
    """The page of `colour` again, or the error page in its place."""
    page, error = walk.page(colour), error_page()

    def shows(p):
        return page(p) or error(p)
    shows.what = "the page %s or its error page" % (colour,)
    return shows


def anything():
    def shows(p):
        return True
    shows.what = "a still picture"
    return shows


class Walk:
    """One zarvo window in a fresh home under OUT_DIR/name, on the site."""

    def __init__(self, build, out, name, base, defaults=None):
        self.out = os.path.join(out, name)
        self.base = base
        home = os.path.join(self.out, "home")
        os.makedirs(home)
        subprocess.run([sys.executable, os.path.join(walk.HERE, "set_browsing_mode.py"), home, "1"], check=True)
        if defaults:
            update_defaults(home, defaults)
        self.log = open(os.path.join(self.out, "zarvo.log"), "w")
        self.app = subprocess.Popen([os.path.join(build, "app", "zarvo", "zarvo"), "--home", home, "--url",
                                     "zarvo-" + base + "/red"], stdout=self.log, stderr=subprocess.STDOUT)
        self.pictures = 0
        self.window = walk.find_window(self.app.pid, time.monotonic() + walk.LAUNCH_LIMIT)
        if self.window is None:
            self.end()
            raise AssertionError("%s: zarvo showed no %dx%d window" % (name, walk.WIDTH, walk.HEIGHT))

    def check(self, name, shows, limit=SETTLE_LIMIT):
        """Waits for the window to settle on what `shows` accepts; keeps the picture."""
        seconds, p = walk.settle(self.window, shows, limit)
        if p is not None:
            self.pictures += 1
            with open(os.path.join(self.out, "%02d-%s.ppm" % (self.pictures, name.replace(" ", "-"))), "wb") as f:
                f.write(b"P6 %d %d 255\n" % (p.width, p.height) + p.pixels)
        if seconds is None:
            raise AssertionError("%s: the window did not settle on %s within %.0f s" % (name, shows.what, limit))
        print("%-40s settled in %.2f s" % (name, seconds), flush=True)
        return p

    def type_address(self, path):
        """Opens the path in the tab on screen as a person types it into the address field."""
        self.window.click(walk.ADDRESS_POINTS[0])
        time.sleep(0.5)
        subprocess.run(["xdotool", "mousemove", "--window", self.window.wid, "160", "37", "type", "--delay", "20",
                        self.base + path], check=True, timeout=60)
        self.window.key("Return")

    def new_tab(self, path):
        """Opens a new tab from the tab switcher and types the path into it."""
        before = self.window.picture()
        self.window.click(walk.TABS)
        self.check("the tab switcher for a new tab", walk.differs_from(before, walk.PAGE_POINTS, "the tab switcher"))
        self.window.click(NEW_TAB)
        self.check("a new tab", walk.differs_from(before, walk.PAGE_POINTS, "the new tab's start page"))
        self.type_address(path)

    def show_tab_before(self, name):
        """Shows the tab before the one on screen, as a tap on its card in the tab switcher."""
        before = self.window.picture()
        self.window.click(walk.TABS)
        self.check("the tab switcher for " + name, walk.differs_from(before, walk.PAGE_POINTS, "the tab switcher"))
        self.window.click(CARD_BEFORE)

    def wait_for_log(self, line, limit, after=None):
        """Whether zarvo's log holds the line within `limit` seconds (after the last line
        holding `after`, when given)."""
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            with open(self.log.name, errors="replace") as f:
                log = f.read()
            if after is not None:
                log = log[log.rfind(after):] if after in log else ""
            if line in log:
                return True
            time.sleep(0.02)
        return False

    def kill_web_processes(self):
        killed = webkit_processes(self.app.pid, b"WebKitWebProcess")
        if not killed:
            raise AssertionError("zarvo has no web process to kill")
        for pid in killed:
            os.kill(pid, signal.SIGKILL)
        return killed

    def end(self):
        walk.end_window_app(self.app)
        self.log.close()


def two_quick_deaths(build, out, base):
    run = Walk(build, out, "two-quick-deaths", base)
    try:
        run.check("launch on the red page", walk.page(RED), limit=walk.LAUNCH_LIMIT)
        run.new_tab("/green")
        run.check("the green page in a new tab", walk.page(GREEN))
        run.new_tab("/blue")
        run.check("the blue page in a third tab", walk.page(BLUE))
        first = run.kill_web_processes()
        time.sleep(0.5)
        second = [pid for pid in webkit_processes(run.app.pid, b"WebKitWebProcess") if pid not in first]
        for pid in second:
            # WebKit ends the browser itself when a process it starts dies before it has
            # read the process's id: a new process is killed once zarvo has seen a page run
            # in it.
            if not run.wait_for_log("WebKitEngine: pages run in the web process %d\n" % pid, SETTLE_LIMIT):
                raise AssertionError("zarvo never told that pages run in the web process %d" % pid)
            os.kill(pid, signal.SIGKILL)
        print("killed the web processes %s, and %s half a second later" % (first, second), flush=True)
        run.check("the blue tab after the deaths", back_or_error_page(BLUE))
        run.show_tab_before("the green tab")
        run.check("the green tab shown", back_or_error_page(GREEN))
        run.show_tab_before("the red tab")
        run.check("the red tab shown", back_or_error_page(RED))
    finally:
        run.end()


def two_growing_tabs(build, out, base):
    run = Walk(build, out, "two-growing-tabs", base, {"WebKitWebProcessMemoryLimitMB": BOUND_MB})
    most, seen = 0, set()
    try:
        run.check("launch on the red page", walk.page(RED), limit=walk.LAUNCH_LIMIT)
        run.kill_web_processes()
        if not run.wait_for_log(FINISHED, SETTLE_LIMIT, after=DIED):
            raise AssertionError("the red page did not come back after its web process died")
        run.check("the red page back after a death", walk.page(RED))
        run.type_address("/grows?first")
        run.new_tab("/grows?second")
        # The web processes' memory together, read while the pages grow and end.
        deadline = time.monotonic() + 4 * SETTLE_LIMIT
        error = error_page()
        while time.monotonic() < deadline:
            processes = webkit_processes(run.app.pid, b"WebKitWebProcess")
            seen.update(processes)
            most = max(most, sum(own_memory_mb(pid) for pid in processes))
            p = run.window.picture()
            if p is not None and error(p):
                break
            time.sleep(0.02)
        run.check("the growing tab on its error page", error)
        print("the web processes held at most %d MB together, %d processes in all" % (most, len(seen)), flush=True)
        if most > BOUND_MB + MARGIN_MB:
            raise AssertionError("the web processes held %d MB together, past their bound of %d MB" %
                                 (most, BOUND_MB))
        with open(os.path.join(run.out, "zarvo.log"), errors="replace") as f:
            said = "error page: code 302" in f.read()
        if not said:
            raise AssertionError("no error page of a page that took too much memory in zarvo's log")
    finally:
        run.end()


def main():
    build, out = walk.window_run_arguments("usage: tab_deaths_window_run.py BUILD_DIR OUT_DIR")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    server = walk.Server(("127.0.0.1", 0), Site)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    base = "http://127.0.0.1:%d" % server.server_address[1]
    problems = []
    try:
        for scenario in (two_quick_deaths, two_growing_tabs):
            try:
                scenario(build, out, base)
            except AssertionError as failure:
                problems.append(str(failure))
    finally:
        server.shutdown()
    if problems:
        sys.exit("\n".join(problems) + "\n(the pictures and zarvo's logs are in %s)" % out)


if __name__ == "__main__":
    main()
