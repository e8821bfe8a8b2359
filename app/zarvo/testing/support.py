"""What zarvo's end-to-end runs share: where the program and the tools are, homes and their
user defaults, the X server a run needs, loopback servers, zarvo launched and ended, its
desktop window read back picture by picture (ImageMagick's import) and driven with the
X server's test extension (xdotool), and the report of what a run found wrong.

A window run waits for pictures, never for fixed times: settle() takes the window's
pictures until two in a row are alike and show what they must for STILL_TIME, and names
what did not show when they do not within the step's bound.
"""
import http.server
import json
import os
import plistlib
import shutil
import signal
import socket
import socketserver
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
# An X server of the run's own, on a display no other run can take.
WITH_DISPLAY = os.path.join(ROOT, "tools", "with-display", "with_display.py")
PNG_CHECK = os.path.join(ROOT, "tools", "png-check", "png_check.py")
SET_BROWSING_MODE = os.path.join(HERE, "set_browsing_mode.py")
# The status that tells CTest a run was skipped (SKIP_RETURN_CODE).
SKIP = 77

BUNDLE_ID = "com.zarvo.browser"
NORMAL, VESK = 1, 3


def zarvo_program(build):
    return os.path.join(build, "app", "zarvo", "zarvo")


def fresh_folder(path):
    """The folder emptied, or made when it is not there."""
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def arguments(usage):
    """BUILD_DIR and OUT_DIR from the command line; ends the script with its usage (status
    2) when they are not given."""
    if len(sys.argv) != 3:
        print(usage, file=sys.stderr)
        sys.exit(2)
    return sys.argv[1], sys.argv[2]


def zarvo_and_out(argv):
    """The zarvo program of BUILD_DIR and OUT_DIR, made afresh, from the command line; ends
    the script with its usage (status 2) when they are not given."""
    if len(argv) != 3:
        print(sys.modules["__main__"].__doc__, file=sys.stderr)
        sys.exit(2)
    return zarvo_program(argv[1]), fresh_folder(argv[2])


def fail(message, log=""):
    """Ends the run as failed, saying why (and zarvo's log, when given)."""
    print("%s: %s" % (os.path.basename(sys.argv[0]), message), file=sys.stderr)
    if log:
        print(log, file=sys.stderr)
    sys.exit(1)


# A home's user defaults, as the runs and the tools prepare a home: read whole, and written
# whole through a temporary file, readable by the owner alone, in a folder only the owner
# may enter.

def fresh_news_home(out):
    """A fresh home under `out` with its news cache folder made; answers the home and the
    folder."""
    home = os.path.join(out, "home")
    shutil.rmtree(home, ignore_errors=True)
    os.makedirs(home, mode=0o700)
    cache = os.path.join(home, "Library", "Caches", BUNDLE_ID, "news")
    os.makedirs(cache, mode=0o700)
    return home, cache


def defaults_path(home):
    return os.path.join(home, "Library", "Preferences", BUNDLE_ID + ".plist")


def read_defaults(home):
    """The home's defaults; empty when it has none yet."""
    path = defaults_path(home)
    if not os.path.exists(path):
        return {}
    with open(path, "rb") as f:
        return plistlib.load(f)


def write_defaults(home, values):
    path = defaults_path(home)
    os.makedirs(os.path.dirname(path), mode=0o700, exist_ok=True)
    with open(path + ".tmp", "wb") as f:
        plistlib.dump(values, f, fmt=plistlib.FMT_BINARY)
    os.chmod(path + ".tmp", 0o600)
    os.replace(path + ".tmp", path)


def update_defaults(home, values):
    """Sets the given keys, keeping whatever else the defaults hold."""
    merged = read_defaults(home)
    merged.update(values)
    write_defaults(home, merged)


def set_browsing_mode(home, mode):
    """The home (made when it is not there) starts in the browsing mode, set as a person
    sets it, with set_browsing_mode.py."""
    subprocess.run([sys.executable, SET_BROWSING_MODE, home, str(mode)], check=True)
    return home


# The session as zarvo keeps it in a home.

def base_folder(home):
    return os.path.join(home, "Library", "Application Support", BUNDLE_ID)


def session_tabs(home):
    """The tab ids the session header lists, or None without a header."""
    path = os.path.join(base_folder(home), "session")
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        root = plistlib.load(f)
    return list(root["root"]["tabIDs"])


def restored_count(log):
    """The tabs the start restored ("restored"), "anew", "given up", or None when the
    stop came before the session was read."""
    for line in log.splitlines():
        if "the session is given up" in line:
            return "given up"
        if "session: restored; tabs now: " in line:
            return int(line.rsplit(" ", 1)[1])
        if "session: started anew" in line:
            return "anew"
    return None


# The X server a run needs.

def headless_arguments(usage, count=2):
    """The script's `count` arguments, once it runs under a display (under_display); ends the
    script with its usage when they are not given."""
    if len(sys.argv) != count + 1:
        sys.exit(usage)
    under_display()
    return sys.argv[1:]


def display():
    """What zarvo is run under: WebKit needs a display, headless too."""
    if os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY"):
        return []
    return [sys.executable, WITH_DISPLAY]


def under_display():
    """Runs the script again under an X server of its own when it has no display: WebKit
    needs one, headless too."""
    if not os.environ.get("DISPLAY") and not os.environ.get("WAYLAND_DISPLAY"):
        os.execvp(sys.executable, [sys.executable, WITH_DISPLAY, sys.executable] + sys.argv)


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


def need_xclip():
    """Ends the script as skipped where xclip, the other program of the clipboard runs, is
    not installed."""
    if not shutil.which("xclip"):
        print("skipped: xclip is not installed")
        sys.exit(SKIP)


# A home zarvo cannot write.

# The phone's screen, and where the alert's title and message are drawn on it.
SCREEN = "640x1136"
ALERT_TEXT = "60,390,520x260"


def filled_home(zarvo, out):
    """A home in OUT_DIR that a first run, which could write, filled: its path."""
    home = os.path.join(out, "home")
    os.makedirs(home)
    first = subprocess.run(display() + [zarvo, "--home", home, "--headless", "--screenshot",
                                        os.path.join(out, "first.png")],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120)
    if first.returncode != 0:
        fail("the first run, in a writable home, ended with %d:\n%s" % (first.returncode, first.stderr))
    return home


def check_told(run, home, shot, reason=""):
    """That the run in a home it could not write ended with status 1 after one alert naming a
    folder of the home (and the reason, when given), shown on its screen and said again at
    its end: the folder named."""
    if run.returncode != 1:
        fail("zarvo ended with %d, not 1:\n%s" % (run.returncode, run.stderr))
    alerts = [line for line in run.stderr.splitlines() if "launch: " in line and "cannot be written" in line]
    if len(alerts) != 1:
        fail("not one alert of the home logged:\n%s" % run.stderr)
    named = alerts[0].split("launch: ", 1)[1].split(" cannot be written", 1)[0]
    if not named.startswith(home + os.sep):
        fail("the alert names %r, not a folder of the home %s" % (named, home))
    said = "zarvo: %s cannot be written" % named + (" (%s)" % reason if reason else "")
    if said not in run.stderr:
        fail("the end of the run does not say %r:\n%s" % (said, run.stderr))
    if "nothing of this run will be kept" not in alerts[0]:
        fail("the alert's line does not say that nothing of the run will be kept: " + alerts[0])
    check = subprocess.run([sys.executable, PNG_CHECK, shot, "--size", SCREEN, "--region", ALERT_TEXT + "=3"],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if check.returncode != 0:
        fail("the screen shows no alert: " + check.stdout.strip())
    return named


# Loopback servers.

RED = (255, 0, 0)
BLUE = (0, 0, 255)
# A two-page site: page A is red and is one big link to page B, which is blue.
PAGES = {
    "/a": b"<!DOCTYPE html><html><head><title>Page A</title>"
          b"<meta name='viewport' content='width=device-width'></head>"
          b"<body style='margin:0;background:#ff0000'>"
          b"<a href='/b' style='display:block;width:100%;height:3000px'></a></body></html>",
    "/b": b"<!DOCTYPE html><html><head><title>Page B</title>"
          b"<meta name='viewport' content='width=device-width'></head>"
          b"<body style='margin:0;background:#0000ff'><div style='height:3000px'></div></body></html>",
}


class Site(http.server.BaseHTTPRequestHandler):
    """Serves the pages of `pages` by path (a run of other pages sets its own)."""
    pages = PAGES

    def page(self, path):
        """The body of the page at `path`, None for none."""
        return self.pages.get(path)

    def do_GET(self):
        body = self.page(self.path.split("?")[0])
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
    """The site's pages, and every path they were asked for, in the order asked."""
    paths = []

    def do_GET(self):
        RecordingSite.paths.append(self.path)
        Site.do_GET(self)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def serve(handler):
    """A loopback HTTP server of the handler's pages, serving on threads of its own."""
    server = Server(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def test_page_server():
    """The loopback HTTP test server of the sdk (sample and hostile pages), which ends as its
    standard input closes: the process and its port."""
    server = subprocess.Popen([sys.executable, os.path.join(ROOT, "sdk", "network", "testing", "http_test_server.py"),
                               "--http-only"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    return server, json.loads(server.stdout.readline())["http"]


def end_test_page_server(server):
    server.stdin.close()
    server.wait(timeout=10)


def stop(process, limit=30):
    """Ends the process with SIGTERM, as its desktop does; its status, or None when it had not
    ended within `limit` seconds (it is killed then)."""
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
    try:
        return process.wait(timeout=limit)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        return None


def free_port():
    """A loopback port nothing listens on (as the system gave it out a moment ago)."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Listener:
    """A socket on 127.0.0.1 that counts the connections made to it and closes each."""

    def __init__(self):
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.socket.bind(("127.0.0.1", 0))
        self.socket.listen(8)
        self.port = self.socket.getsockname()[1]
        self.connections = 0
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                connection, _ = self.socket.accept()
            except OSError:
                return
            self.connections += 1
            connection.close()


SAMPLE_URL = "http://sample.zarvo/index.html"


def vesk_settings(home, socket_address, http_address, extra=""):
    """The home's runtime settings naming a page server."""
    os.makedirs(os.path.join(home, "Documents"), mode=0o700, exist_ok=True)
    with open(os.path.join(home, "Documents", "pellix.ini"), "w") as f:
        f.write("[VeskServer]\nSocket=%s\nHttp=%s\nCluster=0\nDefaultServerType=Socket\nUseEncryption=FALSE\n"
                "%s[General]\nTrafficRoutingDebug=FALSE\n[Encryption]\nMasterKey=AAAA\n"
                % (socket_address, http_address, extra))


def sample_page_server(build, out, *options):
    """The test page server on the sample page, its requests logged to OUT_DIR/requests.txt:
    the process and its two addresses (socket, HTTP). Ends the script when it gives none."""
    document = os.path.join(out, "sample.vark")
    subprocess.run([os.path.join(build, "tools", "vesk-fetch", "vesk-sample-page"), document], check=True,
                   stdout=subprocess.DEVNULL)
    server = subprocess.Popen([os.path.join(build, "tools", "test-page-server", "test-page-server"), "--document",
                               document, "--log", os.path.join(out, "requests.txt")] + list(options),
                              stdout=subprocess.PIPE, text=True)
    addresses = server.stdout.readline().split()
    if len(addresses) != 2:
        stop(server)
        sys.exit("%s: the test page server gave no addresses" % os.path.basename(sys.argv[0]))
    return server, addresses


def vesk_form_server(build, out):
    """The test page server on the sample page, logging the forms it is sent, and a fresh
    Vesk-mode home naming it: (server process, home, the file of forms sent)."""
    home = set_browsing_mode(os.path.join(out, "home"), VESK)
    posts = os.path.join(out, "posts.txt")
    server, (socket_address, http_address) = sample_page_server(build, out, "--log-posts", posts)
    vesk_settings(home, socket_address, http_address + "/")
    return server, home, posts


def wait_for(condition, limit):
    """Whether `condition()` came true within `limit` seconds."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.1)
    return condition()


# A headless zarvo on a green page of a loopback server, and its web processes.

GREEN_PAGE = (b"<!DOCTYPE html><html><head><title>Green</title><meta name='viewport' content='width=device-width'>"
              b"</head><body style='margin:0;background:#00c000'><div style='height:2000px'></div></body></html>")
# A point of the page area (device pixels of the phone's screen) and the page's colour.
GREEN_PAGE_PIXEL = "320,600=0,192,0"


class GreenSite(Site):
    """The green page at /page, each time it is asked for counted by its server."""
    pages = {"/page": GREEN_PAGE}

    def do_GET(self):
        if self.path == "/page":
            with self.server.lock:
                self.server.asked += 1
        Site.do_GET(self)


class CountingServer(Server):
    def __init__(self, *args):
        super().__init__(*args)
        self.lock = threading.Lock()
        self.asked = 0


def launch_on_green_page(usage, picture, after):
    """Starts a headless zarvo in a fresh Normal-mode home under OUT_DIR (the script's second
    argument), handed the green page of a loopback server, to draw `picture` no sooner than
    `after` seconds. Answers the process, the server, the picture's path, the list its
    output lines are gathered into and the thread that gathers them."""
    if len(sys.argv) != 3:
        sys.exit(usage)
    build, out = sys.argv[1], sys.argv[2]
    under_display()
    os.makedirs(out, exist_ok=True)
    home = os.path.join(out, "home")
    shutil.rmtree(home, ignore_errors=True)
    set_browsing_mode(home, NORMAL)
    shot = os.path.join(out, picture)
    server = CountingServer(("127.0.0.1", 0), GreenSite)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = "http://127.0.0.1:%d/page" % server.server_address[1]
    app = subprocess.Popen([zarvo_program(build), "--home", home, "--headless", "--after", str(after), "--screenshot",
                            shot, "--url", "zarvo-" + url], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    lines = []
    reader = threading.Thread(target=lambda: lines.extend(app.stdout), daemon=True)
    reader.start()
    return app, server, shot, lines, reader


def green_page_problems(shot, saying):
    """What is wrong with the picture `shot` for a run that should show the green page."""
    check = subprocess.run([sys.executable, PNG_CHECK, shot, "--pixel", GREEN_PAGE_PIXEL], stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, text=True)
    return [] if check.returncode == 0 else [saying + check.stdout.strip()]


def end_run(app, server):
    """Ends zarvo if it still runs, and the page's server."""
    if app.poll() is None:
        app.kill()
        app.wait()
    server.shutdown()


def report_run(problems, lines, success):
    """Ends the script: failed with the problems and the end of zarvo's log, or with `success`."""
    if problems:
        sys.exit("\n".join(problems) + "\n(zarvo's log:)\n" + "".join(lines)[-4000:])
    print(success)


def webkit_processes(parent, program=b"WebKitWebProcess"):
    """The WebKit processes of the program (WebKitWebProcess, WebKitNetworkProcess) that
    the process `parent` started."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                command = f.read()
        except OSError:
            continue
        if int(fields[1]) == parent and program in command:
            found.append(int(entry))
    return found


def own_memory_mb(pid):
    """A process's own memory (its anonymous resident and swapped memory), in MB; 0 when it
    is gone."""
    kb = 0
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith(("RssAnon:", "VmSwap:")):
                    kb += int(line.split()[1])
    except OSError:
        return 0
    return kb // 1024


# zarvo launched.

class Launch:
    """One zarvo on a home, its output in a log file read as it grows."""

    def __init__(self, zarvo, home, log_path, options=()):
        self.log_path = log_path
        self.log = open(log_path, "w")
        self.app = subprocess.Popen([zarvo, "--home", home] + list(options), stdout=self.log,
                                    stderr=subprocess.STDOUT)
        self.found = None

    def text(self):
        with open(self.log_path, errors="replace") as f:
            return f.read()

    def lines(self):
        return self.text().splitlines()

    def count(self, text):
        return sum(text in line for line in self.lines())

    def wait_for(self, text, limit, times=1):
        """The line holding the text for the `times`-th time, or None once zarvo ended
        without it or after `limit` seconds."""
        deadline = time.monotonic() + limit
        while True:
            ended = self.app.poll() is not None
            holding = [line for line in self.lines() if text in line]
            if len(holding) >= times:
                return holding[times - 1]
            if ended or time.monotonic() > deadline:
                return None
            time.sleep(0.05)

    def window(self):
        """zarvo's window, once it shows; AssertionError when it shows none."""
        if self.found is None:
            self.found = find_window(self.app.pid, time.monotonic() + LAUNCH_LIMIT)
            if self.found is None:
                raise AssertionError("zarvo showed no %dx%d window (log: %s)" % (WIDTH, HEIGHT, self.log_path))
        return self.found

    def kill(self):
        if self.app.poll() is None:
            self.app.send_signal(signal.SIGKILL)
        self.app.wait()
        self.log.close()

    def end(self):
        """Ends zarvo as its desktop closes its window (SIGTERM, its session kept), killing it
        when it has not ended within half a minute; answers its status, None when it was
        killed."""
        status = stop(self.app)
        self.log.close()
        return status


# zarvo's desktop window.

STEP_LIMIT = 1.5
WAIT_LIMIT = 30.0
LAUNCH_LIMIT = 90.0
WIDTH, HEIGHT = 320, 568
# How long the window must show one picture to have settled: longer than zarvo can be
# kept from drawing on a busy machine, so that a transition starved in its middle is not
# taken for its end.
STILL_TIME = 0.3

# Points of the window (points = pixels at zoom 1). The page shows between the title bar and
# the bottom bar; the phone's bottom bar holds back, forward, menu, Speed Dial and tabs in
# five equal cells; the main menu's sheet is its 383 points from the bottom, with its Close
# button over the bottom bar.
PAGE_POINTS = [(60, 200), (260, 300), (160, 420)]
MENU = (160, 546)
TABS = (288, 546)
# The main menu's first row over a web page (Add to; on the Add-to page, Speed Dial), and
# the icons of its rows: the main menu's and the Add-to page's differ at one or more.
ADD_TO_ROW = (160, 357)
ROW_ICONS = [(26, 357), (26, 401), (26, 445), (26, 489)]
ABOVE_MENU = (160, 120)
MENU_SHEET_POINTS = [(20, 470), (300, 470), (160, 515)]
# The address field, and the middle of the screen where a toast shows.
ADDRESS_POINTS = [(40, 37), (280, 37)]
SCREEN_MIDDLE = (160, 284)
# The address field while editing: its text runs from after the left icon to before the
# clear button, the caret at the text's end on the right. The suggestion list's first row
# lies below the title bar, its title left of the arrow.
FIELD_TEXT = (60, 250, 28, 46)      # x from, x to, y from, y to
FIELD_CARET_SIDE = (190, 250, 28, 46)  # the part next to the caret
ROW_TITLE = (50, 250, 74, 100)
# A pixel is ink where it differs this much from the first pixel of its row in a box.
INK = 60


def near(pixel, colour, tolerance=40):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel, colour))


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

    def type(self, text, delay):
        """The text typed key by key, `delay` milliseconds apart, to the window as it has the
        keyboard."""
        subprocess.run(["xdotool", "type", "--delay", str(delay), text], check=True)

    def press(self, point):
        subprocess.run(["xdotool", "mousemove", "--window", self.wid, str(point[0]), str(point[1]),
                        "mousedown", "1"], check=True)

    def move(self, point):
        subprocess.run(["xdotool", "mousemove", "--window", self.wid, str(point[0]), str(point[1])], check=True)

    def release(self):
        subprocess.run(["xdotool", "mouseup", "1"], check=True)


class Picture:
    def __init__(self, width, height, pixels):
        self.width, self.height, self.pixels = width, height, pixels

    def at(self, point):
        x, y = point
        i = (y * self.width + x) * 3
        return tuple(self.pixels[i:i + 3])

    def same(self, other):
        return other is not None and self.pixels == other.pixels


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


def keep(out, name, picture):
    """The picture as OUT_DIR/NAME.ppm (spaces become dashes), for a person to look at;
    nothing when there is none."""
    if picture is not None:
        with open(os.path.join(out, name.replace(" ", "-") + ".ppm"), "wb") as f:
            f.write(b"P6 %d %d 255\n" % (picture.width, picture.height) + picture.pixels)


# What a picture must show: each a test of a picture with `what` saying it in words.

def check(what, test):
    test.what = what
    return test


ANYTHING = check("a still picture", lambda p: True)


def page(colour):
    return check("the page %s with nothing over it" % (colour,),
                 lambda p: all(near(p.at(pt), colour) for pt in PAGE_POINTS + MENU_SHEET_POINTS))


def sheet(colour, points):
    """A menu's sheet over its glass at `points`, the frozen page of `colour` above it."""
    return check("a menu's sheet over the page %s" % (colour,),
                 lambda p: near(p.at(ABOVE_MENU), colour) and not any(near(p.at(pt), colour, 60) for pt in points))


def all_of(*checks):
    return check(" and ".join(c.what for c in checks), lambda p: all(c(p) for c in checks))


def differs_from(before, points, what):
    return check(what, lambda p: any(max(abs(a - b) for a, b in zip(p.at(pt), before.at(pt))) > 40
                                     for pt in points))


def like(before, points, what):
    return check(what, lambda p: all(max(abs(a - b) for a, b in zip(p.at(pt), before.at(pt))) <= 12
                                     for pt in points))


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
    return check("a toast's light box with its line of text in the middle of the screen", shows)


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
    return check(what, lambda p: len(ink_columns(p, box)) >= share * (box[1] - box[0]))


# The field and the first suggestion row holding a long text up to its caret.
LONG_TEXT_SHOWN = all_of(inked(FIELD_TEXT, 0.5, "the field's text"),
                         inked(FIELD_CARET_SIDE, 0.5, "the text up to the caret"),
                         inked(ROW_TITLE, 0.5, "the first suggestion's title"))


class WindowRun:
    """A run of zarvo's window in OUT_DIR (emptied first), on a fresh home in OUT_DIR/home, by
    default one of the Normal mode (`mode` None: as zarvo makes a home). Used as a `with`
    block: an AssertionError raised in it is the run's failure, and at its end every zarvo
    the run launched and still running is ended as its desktop ends it, then its servers and
    the other things it was given to end. What the run finds wrong is gathered in
    `problems`; exit() then ends the script, failed when there were problems."""

    def __init__(self, build, out, mode=NORMAL):
        self.build, self.out = build, out
        self.zarvo = zarvo_program(build)
        fresh_folder(out)
        self.home = fresh_folder(os.path.join(out, "home"))
        if mode:
            set_browsing_mode(self.home, mode)
        self.problems = []
        self.launches = []
        self.endings = []

    def __enter__(self):
        return self

    def __exit__(self, kind, failure, trace):
        if kind is AssertionError:
            self.problems.append(str(failure))
        for launch in self.launches:
            if not launch.log.closed:
                launch.end()
        for ending in reversed(self.endings):
            ending()
        self.launches, self.endings = [], []
        return kind is AssertionError

    def at_end(self, ending):
        self.endings.append(ending)

    def serve(self, handler):
        """A loopback server of the handler's pages for the run."""
        server = serve(handler)
        self.at_end(server.shutdown)
        return server

    def launch(self, options=(), home=None, log="zarvo.log"):
        """zarvo on the run's home (or `home`), its log OUT_DIR/LOG."""
        launch = Launch(self.zarvo, home or self.home, os.path.join(self.out, log), options)
        self.launches.append(launch)
        return launch

    def keep(self, name, p):
        """The picture, kept in OUT_DIR as NAME.ppm."""
        keep(self.out, name, p)

    def settle(self, window, name, shows, limit=WAIT_LIMIT, failure=None):
        """The window's picture once it settled on `shows` (settle()), kept as NAME;
        AssertionError(failure, or one naming the step and what did not show) when it has
        not within `limit`."""
        seconds, p = settle(window, shows, limit)
        self.keep(name, p)
        if seconds is None:
            raise AssertionError(failure or "%s: the window did not settle on %s within %.0f s" %
                                 (name, shows.what, limit))
        print("%-40s settled in %.2f s" % (name, seconds), flush=True)
        return p

    def seen(self, window, name, shows, limit=WAIT_LIMIT):
        """The first picture showing what it must, still or not (a caret that blinks, a
        title that changes at every picture, a toast that comes and goes, an icon that keeps
        moving under the finger), kept as NAME; AssertionError when none has within
        `limit`."""
        deadline = time.monotonic() + limit
        while True:
            p = window.picture()
            if p is not None and shows(p):
                self.keep(name, p)
                print("%-40s seen" % name, flush=True)
                return p
            if time.monotonic() > deadline:
                self.keep(name, p)
                raise AssertionError("%s: the window did not show %s within %.0f s" % (name, shows.what, limit))
            time.sleep(0.05)

    def edit_address(self, window, before, name="editing", points=(SCREEN_MIDDLE, ABOVE_MENU)):
        """A click into the address field over the picture `before`; answers the picture once
        the suggestion list shows over it (at `points`)."""
        window.click(ADDRESS_POINTS[0])
        return self.settle(window, name, differs_from(before, points, "the suggestion list over what showed"))

    def type_address(self, window, before, text, delay, limit):
        """The address field edited (edit_address), then the text typed into it key by key,
        `delay` milliseconds apart, within `limit` seconds."""
        self.edit_address(window, before)
        subprocess.run(["xdotool", "mousemove", "--window", window.wid, "160", "37", "type", "--delay", str(delay),
                        text], check=True, timeout=limit)

    def own_clipboard(self, data):
        """Another program (xclip) owns the clipboard with `data`, in the foreground until
        someone else takes it or the run ends."""
        other = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard"], stdin=subprocess.PIPE,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        other.stdin.write(data)
        other.stdin.close()

        def end():
            if other.poll() is None:
                other.kill()  # xclip ignores SIGTERM
                other.wait()
        self.at_end(end)

    def exit(self):
        report(self.problems, self.out)


def report(problems, out):
    """Ends the script as failed when there were problems, naming them and where the
    pictures and logs of the run are."""
    if problems:
        sys.exit("\n".join(problems) + "\n(the pictures and zarvo's logs are in %s)" % out)
