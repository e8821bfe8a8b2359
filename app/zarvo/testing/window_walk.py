#!/usr/bin/env python3
"""zarvo's desktop window driven as a person drives it, in the Normal mode: an X server of its
own (Xvfb), clicks and keys through the server's test extension (xdotool), and the
window's pixels read back after every step (ImageMagick's import).

A two-page site of the test's own on a loopback HTTP server: page A is red and is one big
link to page B, which is blue. The walk: page A is handed over at launch; follow the link;
back; forward; the menu opened and closed by the menu button, opened and closed by a tap
above it, opened and closed by Escape; the share sheet opened over the dimmed page and
closed by its Cancel button; the page added to Speed Dial, whose toast (a light box and its
line of text, centred) shows in the middle of the screen, clear of the address field; the
tab switcher opened, its menu opened and closed by its Cancel button.

After each step the window must settle within STEP_LIMIT seconds on what the step must show:
the page's colour at points of the page, the menu's sheet present (its glass, not the page's
colour, at points of the sheet; the frozen page above it) or absent. Settled means two
pictures in a row alike and showing it; the time counted is from the click to the first of
them. A step that does not settle on its picture within WAIT_LIMIT fails at once; one that
settles later than STEP_LIMIT is reported with its time, and the test fails after the walk.

Skips (exit 77) when Xvfb or xdotool cannot run here.

    window_walk.py BUILD_DIR OUT_DIR
"""
import http.server
import os
import shutil
import socketserver
import subprocess
import sys
import threading
import time

# An X server of the run's own, on a display no other run can take.
WITH_DISPLAY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools", "with-display",
                            "with_display.py")

HERE = os.path.dirname(os.path.abspath(__file__))
SKIP = 77
STEP_LIMIT = 1.5
WAIT_LIMIT = 30.0
LAUNCH_LIMIT = 90.0
WIDTH, HEIGHT = 320, 568

RED = (255, 0, 0)
BLUE = (0, 0, 255)
PAGES = {
    "/a": b"<!DOCTYPE html><html><head><title>Page A</title>"
          b"<meta name='viewport' content='width=device-width'></head>"
          b"<body style='margin:0;background:#ff0000'>"
          b"<a href='/b' style='display:block;width:100%;height:3000px'></a></body></html>",
    "/b": b"<!DOCTYPE html><html><head><title>Page B</title>"
          b"<meta name='viewport' content='width=device-width'></head>"
          b"<body style='margin:0;background:#0000ff'><div style='height:3000px'></div></body></html>",
}

# Points of the window (points = pixels at zoom 1). The page shows between the title bar and
# the bottom bar; the phone's bottom bar holds back, forward, menu, Speed Dial and tabs in
# five equal cells; the tab switcher's bar holds its menu button at its left end; the main
# menu's sheet is its 383 points from the bottom, the tabs menu's its 150, each with its
# Close or Cancel button over the bottom bar.
PAGE_POINTS = [(60, 200), (260, 300), (160, 420)]
LINK_POINT = (160, 300)
BACK = (32, 546)
FORWARD = (96, 546)
MENU = (160, 546)
TABS = (288, 546)
GALLERY_MENU = (18, 546)  # the tab switcher's bar: its menu, a new tab, Done
ABOVE_MENU = (160, 120)
# The main menu's rows over a web page, and the share sheet's Cancel button.
ADD_TO_ROW = (160, 357)
SHARE_ROW = (160, 401)
SHARE_CANCEL = (160, 537)
# The icons of the rows: the main menu's and the Add-to page's differ at one or more.
ROW_ICONS = [(26, 357), (26, 401), (26, 445), (26, 489)]
# The address field, and the middle of the screen where a toast shows.
ADDRESS_POINTS = [(40, 37), (280, 37)]
SCREEN_MIDDLE = (160, 284)
MENU_SHEET_POINTS = [(20, 470), (300, 470), (160, 515)]
TABS_SHEET_POINTS = [(20, 440), (300, 440), (160, 515)]


def near(pixel, colour, tolerance=40):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel, colour))


class Site(http.server.BaseHTTPRequestHandler):
    # The pages by path; a run's own site subclasses with its own.
    pages = PAGES

    def do_GET(self):
        body = self.pages.get(self.path.split("?")[0])
        if body is None:
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class RecordingSite(Site):
    """The walk's pages, and every path they were asked for, in the order asked."""
    paths = []

    def do_GET(self):
        RecordingSite.paths.append(self.path)
        Site.do_GET(self)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


class Window:
    def __init__(self, wid):
        self.wid = wid

    def picture(self):
        """The window's pixels as rows of (r, g, b), or None when the capture failed."""
        run = subprocess.run(["import", "-silent", "-window", self.wid, "-depth", "8", "ppm:-"],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=20)
        data = run.stdout
        if run.returncode != 0 or not data.startswith(b"P6"):
            return None
        fields, at = [], 2
        while len(fields) < 3:
            while data[at:at + 1].isspace():
                at += 1
            if data[at:at + 1] == b"#":
                at = data.index(b"\n", at)
                continue
            start = at
            while not data[at:at + 1].isspace():
                at += 1
            fields.append(int(data[start:at]))
        width, height, _ = fields
        return Picture(width, height, data[at + 1:])

    def click(self, point):
        subprocess.run(["xdotool", "mousemove", "--window", self.wid, str(point[0]), str(point[1]),
                        "click", "1"], check=True)

    def key(self, name):
        # Through the test extension, to the window under the pointer (no window manager
        # gives the focus elsewhere).
        subprocess.run(["xdotool", "mousemove", "--window", self.wid, "160", "300", "key", name], check=True)


class Picture:
    def __init__(self, width, height, pixels):
        self.width, self.height, self.pixels = width, height, pixels

    def at(self, point):
        x, y = point
        i = (y * self.width + x) * 3
        return tuple(self.pixels[i:i + 3])

    def same(self, other):
        return other is not None and self.pixels == other.pixels


def page(colour):
    def shows(p):
        return all(near(p.at(pt), colour) for pt in PAGE_POINTS + MENU_SHEET_POINTS)
    shows.what = "the page %s with nothing over it" % (colour,)
    return shows


def sheet(colour, points):
    """A menu's sheet over its glass at `points`, the frozen page of `colour` above it."""
    def shows(p):
        return near(p.at(ABOVE_MENU), colour) and not any(near(p.at(pt), colour, 60) for pt in points)
    shows.what = "a menu's sheet over the page %s" % (colour,)
    return shows


def dimmed(colour, points):
    """The page of `colour` at `points` under a 40 % black veil: what shows around a sheet
    that stands over the page (not black, not the page as it is)."""
    veiled = tuple(round(c * 0.6) for c in colour)

    def shows(p):
        return all(near(p.at(pt), veiled, 30) for pt in points)
    shows.what = "the page %s dimmed under a sheet" % (colour,)
    return shows


def toast_over(before):
    """A toast over the page `before` showed: a light box centred on the screen's middle
    (found as the run of pixels that differ from the page along the middle row and column),
    of a toast's size, and a line of dark text centred in it."""
    def differs(p, point):
        return max(abs(a - b) for a, b in zip(p.at(point), before.at(point))) > 40

    def run(p, along):
        """The first and last point of the run of differing pixels through the middle."""
        x, y = SCREEN_MIDDLE
        low = high = x if along == "row" else y
        limit = WIDTH if along == "row" else HEIGHT
        point = (lambda v: (v, y)) if along == "row" else (lambda v: (x, v))
        while low > 0 and differs(p, point(low - 1)):
            low -= 1
        while high < limit - 1 and differs(p, point(high + 1)):
            high += 1
        return low, high

    def shows(p):
        if not differs(p, SCREEN_MIDDLE):
            return False
        left, right = run(p, "row")
        top, bottom = run(p, "column")
        x, y = SCREEN_MIDDLE
        if not (120 <= right - left + 1 <= WIDTH - 20 and abs((left + right) / 2 - x) <= 10):
            return False
        if not (28 <= bottom - top + 1 <= 80 and abs((top + bottom) / 2 - y) <= 10):
            return False
        # The box's own fill, inside its edges, is light.
        if any(min(p.at(pt)) < 150 for pt in ((left + 3, y), (right - 3, y), (x, top + 3), (x, bottom - 3))):
            return False
        text = [(tx, ty) for ty in range(top + 3, bottom - 2) for tx in range(left + 3, right - 2)
                if max(p.at((tx, ty))) < 130]
        if len(text) < 150:
            return False
        xs = [tx for tx, _ in text]
        ys = [ty for _, ty in text]
        wide = max(xs) - min(xs) + 1 >= (right - left + 1) // 2
        centred = (abs((min(xs) + max(xs)) / 2 - (left + right) / 2) <= 10
                   and abs((min(ys) + max(ys)) / 2 - (top + bottom) / 2) <= 6)
        return wide and centred
    shows.what = "a toast's light box with its line of text in the middle of the screen"
    return shows


def all_of(*checks):
    def shows(p):
        return all(check(p) for check in checks)
    shows.what = " and ".join(check.what for check in checks)
    return shows


def differs_from(before, points, what):
    def shows(p):
        return any(max(abs(a - b) for a, b in zip(p.at(pt), before.at(pt))) > 40 for pt in points)
    shows.what = what
    return shows


def like(before, points, what):
    def shows(p):
        return all(max(abs(a - b) for a, b in zip(p.at(pt), before.at(pt))) <= 12 for pt in points)
    shows.what = what
    return shows


# How long the window must show one picture to have settled: longer than zarvo can be
# kept from drawing on a busy machine, so that a transition starved in its middle is not
# taken for its end.
STILL_TIME = 0.3


def settle(window, shows, limit):
    """Waits for pictures alike and showing what they must for STILL_TIME; answers the
    seconds from now to the first of them and that picture, or (None, last picture) after
    `limit`."""
    start = time.monotonic()
    last, last_time = None, None
    while True:
        taken = time.monotonic() - start
        p = window.picture()
        if p is not None and shows(p):
            if last is not None and p.same(last):
                if taken - last_time >= STILL_TIME:
                    return last_time, last
            else:
                last, last_time = p, taken
        else:
            last, last_time = p, None
        if taken > limit:
            return None, p
        time.sleep(0.05)


def keep_picture(out, name, p):
    """Writes the picture into the folder as NAME.ppm (spaces become dashes); nothing when
    there is none."""
    if p is not None:
        with open(os.path.join(out, name.replace(" ", "-") + ".ppm"), "wb") as f:
            f.write(b"P6 %d %d 255\n" % (p.width, p.height) + p.pixels)


def settle_step(window, out, name, shows, limit=WAIT_LIMIT):
    """A step that must settle on its picture within `limit`: the picture is kept under the
    step's name and answered; AssertionError when the window did not settle on it."""
    seconds, p = settle(window, shows, limit)
    keep_picture(out, name, p)
    if seconds is None:
        raise AssertionError("%s: the window did not settle on %s within %.0f s" % (name, shows.what, limit))
    print("%-40s settled in %.2f s" % (name, seconds), flush=True)
    return p


def find_window(pid, deadline):
    while time.monotonic() < deadline:
        run = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        for wid in run.stdout.split():
            geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid],
                                      stdout=subprocess.PIPE, text=True).stdout
            values = dict(line.split("=", 1) for line in geometry.split() if "=" in line)
            if values.get("WIDTH") == str(WIDTH) and values.get("HEIGHT") == str(HEIGHT):
                return Window(wid)
        time.sleep(0.2)
    return None


def end_window_app(app):
    """Ends zarvo's window as its desktop closes it (SIGTERM, its session kept), killing it
    when it has not ended within half a minute."""
    app.terminate()
    try:
        app.wait(timeout=30)
    except subprocess.TimeoutExpired:
        app.kill()
        app.wait()


def normal_home(out):
    """OUT_DIR made afresh with a home in it that browses in the Normal mode: the home."""
    shutil.rmtree(out, ignore_errors=True)
    home = os.path.join(out, "home")
    os.makedirs(home)
    subprocess.run([sys.executable, os.path.join(HERE, "set_browsing_mode.py"), home, "1"], check=True)
    return home


def open_window(zarvo, home, out):
    """zarvo's window on the home, its log written to OUT_DIR/zarvo.log: the process, the
    open log file and the window, once it shows and has come to rest on its first picture,
    with that picture (kept as start.ppm). Raises AssertionError when no window shows."""
    log = open(os.path.join(out, "zarvo.log"), "w")
    app = subprocess.Popen([zarvo, "--home", home], stdout=log, stderr=subprocess.STDOUT)
    window = find_window(app.pid, time.monotonic() + LAUNCH_LIMIT)
    if window is None:
        end_window_app(app)
        log.close()
        raise AssertionError("zarvo showed no %dx%d window" % (WIDTH, HEIGHT))
    anything = lambda p: True  # noqa: E731
    anything.what = "a still picture"
    _, start = settle(window, anything, LAUNCH_LIMIT)
    keep(out, "start", start)
    return app, log, window, start


def serve(handler):
    """A loopback HTTP server of the handler's pages, serving on threads of its own."""
    server = Server(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def type_address(window, start, out, text, delay, limit):
    """A click into the address field over the first picture `start`; once the suggestion
    list shows (kept as editing.ppm), the text typed key by key, `delay` milliseconds
    apart, within `limit` seconds."""
    window.click(ADDRESS_POINTS[0])
    _, editing = settle(window, differs_from(start, [SCREEN_MIDDLE, (160, 120)],
                                             "the suggestion list over the start page"), WAIT_LIMIT)
    keep(out, "editing", editing)
    subprocess.run(["xdotool", "mousemove", "--window", window.wid, "160", "37", "type", "--delay", str(delay), text],
                   check=True, timeout=limit)


def window_run(zarvo, home, out, server, steps, cleanup=None):
    """zarvo's window on the home (open_window), given to steps(window, start), whose
    AssertionError is the run's failure; then `cleanup`, when given, zarvo's window ended and
    the run's server shut down. A failed run ends the script, naming its problem and where
    its pictures and zarvo's log are."""
    app = log = None
    problems = []
    try:
        app, log, window, start = open_window(zarvo, home, out)
        steps(window, start)
    except AssertionError as failure:
        problems.append(str(failure))
    finally:
        if cleanup is not None:
            cleanup()
        if app is not None:
            end_window_app(app)
            log.close()
        server.shutdown()
    if problems:
        sys.exit("\n".join(problems) + "\n(the pictures and zarvo's log are in %s)" % out)


def keep(out, name, picture):
    """The picture as OUT_DIR/NAME.ppm, for a person to look at; nothing when there is none."""
    if picture is not None:
        with open(os.path.join(out, name + ".ppm"), "wb") as f:
            f.write(b"P6 %d %d 255\n" % (picture.width, picture.height) + picture.pixels)


class WindowRun:
    """One run of zarvo's window in a fresh home of the Normal mode in OUT_DIR (emptied
    first), started with the given options and its log in OUT_DIR. What the run finds
    wrong is gathered in `problems`; end() ends zarvo as its desktop does and exit() ends the
    script, failed when there were problems."""

    def __init__(self, build, out, options=()):
        self.out = out
        shutil.rmtree(out, ignore_errors=True)
        self.home = os.path.join(out, "home")
        os.makedirs(self.home)
        subprocess.run([sys.executable, os.path.join(HERE, "set_browsing_mode.py"), self.home, "1"], check=True)
        self.log = open(os.path.join(out, "zarvo.log"), "w")
        self.app = subprocess.Popen([os.path.join(build, "app", "zarvo", "zarvo"), "--home", self.home] + list(options),
                                    stdout=self.log, stderr=subprocess.STDOUT)
        self.problems = []

    def window(self):
        """zarvo's window, once it shows; AssertionError when it shows none."""
        window = find_window(self.app.pid, time.monotonic() + LAUNCH_LIMIT)
        if window is None:
            raise AssertionError("zarvo showed no %dx%d window" % (WIDTH, HEIGHT))
        return window

    def keep(self, name, p):
        """The picture, kept in OUT_DIR as NAME.ppm."""
        if p is not None:
            with open(os.path.join(self.out, name + ".ppm"), "wb") as f:
                f.write(b"P6 %d %d 255\n" % (p.width, p.height) + p.pixels)

    def settle(self, window, name, shows, limit, failure):
        """The window's picture once it settled on `shows` (settle()), kept as NAME;
        AssertionError(failure) when it has not within `limit`."""
        seconds, p = settle(window, shows, limit)
        self.keep(name, p)
        if seconds is None:
            raise AssertionError(failure)
        return p

    def end(self):
        end_window_app(self.app)
        self.log.close()

    def exit(self):
        if self.problems:
            sys.exit("\n".join(self.problems) + "\n(the pictures and zarvo's log are in %s)" % self.out)


def window_run_arguments(usage):
    """The BUILD_DIR and OUT_DIR of a run that drives zarvo's window with xdotool, once the
    script runs on an X server of its own (started here when there is none); ends the script
    as skipped where Xvfb or xdotool cannot run."""
    if len(sys.argv) != 3:
        sys.exit(usage)
    if not os.environ.get("DISPLAY"):
        if not shutil.which("Xvfb") or not shutil.which("xdotool"):
            print("skipped: Xvfb or xdotool is not installed")
            sys.exit(SKIP)
        os.execvp(sys.executable,
                  [sys.executable, WITH_DISPLAY, "--screen", "1024x768x24", sys.executable] + sys.argv)
    if not shutil.which("xdotool") or subprocess.run(["xdotool", "getmouselocation"], stdout=subprocess.DEVNULL,
                                                     stderr=subprocess.DEVNULL).returncode != 0:
        print("skipped: xdotool cannot reach the X server")
        sys.exit(SKIP)
    return sys.argv[1], sys.argv[2]


def main():
    build, out = window_run_arguments("usage: window_walk.py BUILD_DIR OUT_DIR")

    zarvo = os.path.join(build, "app", "zarvo", "zarvo")
    shutil.rmtree(out, ignore_errors=True)
    home = os.path.join(out, "home")
    os.makedirs(home)
    subprocess.run([sys.executable, os.path.join(HERE, "set_browsing_mode.py"), home, "1"], check=True)

    server = Server(("127.0.0.1", 0), Site)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = "http://127.0.0.1:%d/a" % server.server_address[1]
    log = open(os.path.join(out, "zarvo.log"), "w")
    app = subprocess.Popen([zarvo, "--home", home, "--url", "zarvo-" + url], stdout=log, stderr=subprocess.STDOUT)
    late, problems = [], []

    def check(name, shows, limit=STEP_LIMIT, wait=WAIT_LIMIT):
        seconds, p = settle(window, shows, wait)
        if p is not None:
            with open(os.path.join(out, "%s.ppm" % name.replace(" ", "-")), "wb") as f:
                f.write(b"P6 %d %d 255\n" % (p.width, p.height) + p.pixels)
        if seconds is None:
            # Written down; the walk goes on from whatever shows, so that one failing step
            # does not hide the others.
            problems.append("%s: the window did not settle on %s within %.0f s" % (name, shows.what, wait))
            print("%-34s did not settle" % name, flush=True)
            return p
        print("%-34s settled in %.2f s" % (name, seconds), flush=True)
        if seconds > limit:
            late.append("%s: settled in %.2f s, more than %.1f s" % (name, seconds, limit))
        return p

    try:
        window = find_window(app.pid, time.monotonic() + LAUNCH_LIMIT)
        if window is None:
            raise AssertionError("zarvo showed no %dx%d window" % (WIDTH, HEIGHT))
        check("launch on page A", page(RED), limit=LAUNCH_LIMIT, wait=LAUNCH_LIMIT)
        if problems:
            raise AssertionError("the walk stops: zarvo did not show page A")

        for name, point, colour in (("follow the link to page B", LINK_POINT, BLUE), ("back to page A", BACK, RED),
                                    ("forward to page B", FORWARD, BLUE)):
            window.click(point)
            check(name, page(colour))
        # The menus' steps over whichever page shows now.
        shown = window.picture().at(PAGE_POINTS[0])
        shown = BLUE if near(shown, BLUE) else RED

        window.click(MENU)
        check("menu button opens the menu", sheet(shown, MENU_SHEET_POINTS))
        window.click(MENU)
        check("menu button closes the menu", page(shown))
        window.click(MENU)
        check("menu opens again", sheet(shown, MENU_SHEET_POINTS))
        window.click(ABOVE_MENU)
        check("a tap above closes the menu", page(shown))
        window.click(MENU)
        check("menu opens for Escape", sheet(shown, MENU_SHEET_POINTS))
        window.key("Escape")
        check("Escape closes the menu", page(shown))

        window.click(MENU)
        check("menu opens for sharing", sheet(shown, MENU_SHEET_POINTS))
        window.click(SHARE_ROW)
        check("the share sheet over the dimmed page", dimmed(shown, [ABOVE_MENU] + PAGE_POINTS[:2]))
        window.click(SHARE_CANCEL)
        check("its Cancel closes the share sheet", page(shown))

        before = window.picture()
        window.click(MENU)
        menu = check("menu opens for adding", sheet(shown, MENU_SHEET_POINTS))
        window.click(ADD_TO_ROW)
        check("the Add-to page", differs_from(menu, ROW_ICONS, "the Add-to page's rows"))
        window.click(ADD_TO_ROW)  # its first row: Speed Dial
        check("the added page's toast in the middle",
              all_of(toast_over(before), like(before, ADDRESS_POINTS, "the address field clear of it")))
        check("the toast goes by itself", page(shown), limit=3.0)  # it stays 2 s, then fades

        before = window.picture()
        window.click(TABS)
        gallery = check("the tab switcher opens", differs_from(before, PAGE_POINTS, "the tab switcher over the page"))
        window.click(GALLERY_MENU)
        check("the tab switcher's menu opens",
              differs_from(gallery, TABS_SHEET_POINTS, "the tabs menu's sheet over the tab switcher"))
        window.click(MENU)  # its Cancel button, across the bottom
        check("its Cancel closes it", like(gallery, TABS_SHEET_POINTS + [ABOVE_MENU], "the tab switcher alone"))
    except AssertionError as failure:
        problems.append(str(failure))
    finally:
        end_window_app(app)
        server.shutdown()
        log.close()
    problems += late
    if problems:
        sys.exit("\n".join(problems) + "\n(the pictures and zarvo's log are in %s)" % out)


if __name__ == "__main__":
    main()
