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
import signal
import sys
import time

sys.dont_write_bytecode = True  # nothing written beside the sources
import support  # noqa: E402
from support import LAUNCH_LIMIT, PAGE_POINTS, TABS, check, differs_from, near, page  # noqa: E402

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


class Site(support.Site):
    pages = PAGES


# An error page: its light grey below its heading and words, down to the bottom bar.
ERROR_PAGE = check("an error page", lambda p: all(near(p.at(point), ERROR_GREY, 8) for point in ERROR_PAGE_POINTS))


def back_or_error_page(colour):
    """The page of `colour` again, or the error page in its place."""
    shown = page(colour)
    return check("the page %s or its error page" % (colour,), lambda p: shown(p) or ERROR_PAGE(p))


class Walk:
    """One zarvo window in a fresh home under OUT_DIR/name, on a loopback server of the
    site's pages, its first tab on the red page."""

    def __init__(self, run, defaults=None):
        self.run = run
        if defaults:
            support.update_defaults(run.home, defaults)
        self.base = "http://127.0.0.1:%d" % run.serve(Site).server_address[1]
        self.launch = run.launch(["--url", "zarvo-" + self.base + "/red"])
        self.window = self.launch.window()
        self.pictures = 0
        self.shown = None

    def check(self, name, shows, limit=SETTLE_LIMIT):
        """Waits for the window to settle on what `shows` accepts; the picture is kept,
        numbered in the order taken."""
        self.pictures += 1
        self.shown = self.run.settle(self.window, "%02d %s" % (self.pictures, name), shows, limit)
        return self.shown

    def type_address(self, path):
        """Opens the path in the tab on screen, as the window last settled on it, as a person
        types it into the address field."""
        self.run.type_address(self.window, self.shown, self.base + path, 20, 60)
        self.window.key("Return")

    def new_tab(self, path):
        """Opens a new tab from the tab switcher and types the path into it."""
        before = self.window.picture()
        self.window.click(TABS)
        self.check("the tab switcher for a new tab", differs_from(before, PAGE_POINTS, "the tab switcher"))
        self.window.click(NEW_TAB)
        self.check("a new tab", differs_from(before, PAGE_POINTS, "the new tab's start page"))
        self.type_address(path)

    def show_tab_before(self, name):
        """Shows the tab before the one on screen, as a tap on its card in the tab switcher."""
        before = self.window.picture()
        self.window.click(TABS)
        self.check("the tab switcher for " + name, differs_from(before, PAGE_POINTS, "the tab switcher"))
        self.window.click(CARD_BEFORE)

    def logged(self, line, limit, after=None):
        """Whether zarvo's log holds the line within `limit` seconds (after the last line
        holding `after`, when given)."""
        def holds():
            log = self.launch.text()
            if after is not None:
                log = log[log.rfind(after):] if after in log else ""
            return line in log
        return support.wait_for(holds, limit)

    def web_processes(self):
        return support.webkit_processes(self.launch.app.pid)

    def kill_web_processes(self):
        killed = self.web_processes()
        if not killed:
            raise AssertionError("zarvo has no web process to kill")
        for pid in killed:
            os.kill(pid, signal.SIGKILL)
        return killed


def two_quick_deaths(run):
    walk = Walk(run)
    walk.check("launch on the red page", page(RED), limit=LAUNCH_LIMIT)
    walk.new_tab("/green")
    walk.check("the green page in a new tab", page(GREEN))
    walk.new_tab("/blue")
    walk.check("the blue page in a third tab", page(BLUE))
    first = walk.kill_web_processes()
    # The second kill half a second after the first, before the page on screen can have
    # come back: the gap between the deaths is what is tested, not a wait for an event.
    time.sleep(0.5)
    second = [pid for pid in walk.web_processes() if pid not in first]
    for pid in second:
        # WebKit ends the browser itself when a process it starts dies before it has
        # read the process's id: a new process is killed once zarvo has seen a page run
        # in it.
        if not walk.logged("WebKitEngine: pages run in the web process %d\n" % pid, SETTLE_LIMIT):
            raise AssertionError("zarvo never told that pages run in the web process %d" % pid)
        os.kill(pid, signal.SIGKILL)
    print("killed the web processes %s, and %s half a second later" % (first, second), flush=True)
    walk.check("the blue tab after the deaths", back_or_error_page(BLUE))
    walk.show_tab_before("the green tab")
    walk.check("the green tab shown", back_or_error_page(GREEN))
    walk.show_tab_before("the red tab")
    walk.check("the red tab shown", back_or_error_page(RED))


def two_growing_tabs(run):
    walk = Walk(run, {"WebKitWebProcessMemoryLimitMB": BOUND_MB})
    most, seen = 0, set()
    walk.check("launch on the red page", page(RED), limit=LAUNCH_LIMIT)
    walk.kill_web_processes()
    if not walk.logged(FINISHED, SETTLE_LIMIT, after=DIED):
        raise AssertionError("the red page did not come back after its web process died")
    walk.check("the red page back after a death", page(RED))
    walk.type_address("/grows?first")
    walk.new_tab("/grows?second")
    # The web processes' memory together, read while the pages grow and end: a watch, not
    # a wait.
    deadline = time.monotonic() + 4 * SETTLE_LIMIT
    while time.monotonic() < deadline:
        processes = walk.web_processes()
        seen.update(processes)
        most = max(most, sum(support.own_memory_mb(pid) for pid in processes))
        p = walk.window.picture()
        if p is not None and ERROR_PAGE(p):
            break
        time.sleep(0.02)
    walk.check("the growing tab on its error page", ERROR_PAGE)
    print("the web processes held at most %d MB together, %d processes in all" % (most, len(seen)), flush=True)
    if most > BOUND_MB + MARGIN_MB:
        raise AssertionError("the web processes held %d MB together, past their bound of %d MB" % (most, BOUND_MB))
    if "error page: code 302" not in walk.launch.text():
        raise AssertionError("no error page of a page that took too much memory in zarvo's log")


def main():
    build, out = support.window_run_arguments("usage: tab_deaths_window_run.py BUILD_DIR OUT_DIR")
    support.fresh_folder(out)
    problems = []
    for scenario, name in ((two_quick_deaths, "two-quick-deaths"), (two_growing_tabs, "two-growing-tabs")):
        run = support.WindowRun(build, os.path.join(out, name))
        with run:
            scenario(run)
        problems += run.problems
    support.report(problems, out)


if __name__ == "__main__":
    main()
