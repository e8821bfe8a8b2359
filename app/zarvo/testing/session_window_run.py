#!/usr/bin/env python3
"""The session through crashes, as a person meets it: zarvo's desktop window on an X server of
the run's own (Xvfb), in the Normal mode, its pixels read back (ImageMagick's import), each
part in a home of its own.

- Kills of launches that ran on: a launch handed a red page is killed (SIGKILL) once it has
  run past its first screen long enough to count as a clean start (it logs so), then a
  launch handed a blue page is killed the same way. The third launch restores all three
  tabs, never gives the session up, and shows the blue page, the tab in front.
- Launches that die before their first screen: in a home with two saved tabs, two launches
  are killed as soon as their session is back. The third gives the session up: a toast
  shows in the middle of the window, and once it has gone the window shows the Speed Dial
  as a fresh home's first launch shows it.
- A tabs folder that cannot be used for one launch (a FIFO in its place): that launch shows
  the toast and writes no header over the session; once the folder is back, the next
  launch restores every tab, and every tab file is still there.

Skips (exit 77) when Xvfb or xdotool cannot run here.

    session_window_run.py BUILD_DIR OUT_DIR
"""
import os
import shutil
import signal
import subprocess
import sys
import threading
import time

sys.dont_write_bytecode = True  # nothing written beside the sources
import kill_run  # noqa: E402
import window_walk as walk  # noqa: E402

# How long a launch may take to show its window and what it must show first (its page, its
# toast), and to log that its start counts as clean (it does so 30 s after its first screen).
LAUNCH_LIMIT = 90.0
CLEAN_LIMIT = 120.0
CLEAN = "it counts as a clean one"
TOLD = "session: the person is told: "


class Launch:
    """One zarvo window on the home, its log in OUT_DIR."""

    def __init__(self, zarvo, home, log_path, url=None):
        self.log_path = log_path
        self.log = open(log_path, "w")
        command = [zarvo, "--home", home] + (["--url", url] if url else [])
        self.app = subprocess.Popen(command, stdout=self.log, stderr=subprocess.STDOUT)
        self.window = None

    def text(self):
        with open(self.log_path, errors="replace") as f:
            return f.read()

    def wait_for_log(self, text, limit):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline and self.app.poll() is None:
            if text in self.text():
                return True
            time.sleep(0.05)
        return text in self.text()

    def find_window(self):
        self.window = walk.find_window(self.app.pid, time.monotonic() + LAUNCH_LIMIT)
        if self.window is None:
            raise AssertionError("zarvo showed no %dx%d window (log: %s)" % (walk.WIDTH, walk.HEIGHT, self.log_path))
        return self.window

    def kill(self):
        self.app.send_signal(signal.SIGKILL)
        self.app.wait()
        self.log.close()

    def end(self):
        walk.end_window_app(self.app)
        self.log.close()
        return self.app.returncode


def save(picture, path):
    if picture is not None:
        with open(path, "wb") as f:
            f.write(b"P6 %d %d 255\n" % (picture.width, picture.height) + picture.pixels)


def told(text):
    return [line.split(TOLD, 1)[1] for line in text.splitlines() if TOLD in line]


def start_page(p):
    """The start page painted: the light bars above and below the page and its darker
    background between them (not the black of a window not painted yet)."""
    return (all(min(p.at(point)) >= 200 for point in [(160, 8), (160, walk.HEIGHT - 8)])
            and max(p.at(walk.SCREEN_MIDDLE)) >= 60)


start_page.what = "the start page"


def shows_toast(p, before):
    """Whether the picture shows a toast over what `before` showed: the pixels that differ
    from it make one light box centred on the screen's middle, of a toast's size, with
    dark text in it."""
    def differs(point):
        return max(abs(a - b) for a, b in zip(p.at(point), before.at(point))) > 40

    x, y = walk.SCREEN_MIDDLE
    changed = [(cx, cy) for cy in range(y - 150, y + 150, 2) for cx in range(0, walk.WIDTH, 2) if differs((cx, cy))]
    if not changed:
        return False
    left, right = min(cx for cx, _ in changed), max(cx for cx, _ in changed)
    top, bottom = min(cy for _, cy in changed), max(cy for _, cy in changed)
    if not (120 <= right - left <= walk.WIDTH - 10 and 28 <= bottom - top <= 200):
        return False
    if abs((left + right) / 2 - x) > 10 or abs((top + bottom) / 2 - y) > 10:
        return False
    inside = [(cx, cy) for cy in range(top + 4, bottom - 3, 2) for cx in range(left + 4, right - 3, 2)]
    light = sum(1 for point in inside if min(p.at(point)) >= 150)
    dark = sum(1 for point in inside if max(p.at(point)) < 130)
    return light >= len(inside) // 2 and dark >= 40


def toast_shown(window, before, limit):
    """Waits for a toast over what the picture `before` shows; answers the picture that
    shows it, or None."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        p = window.picture()
        if p is not None and shows_toast(p, before):
            return p
        time.sleep(0.02)
    return None


def kills_of_launches_that_ran_on(zarvo, out, url, problems, seen):
    home = os.path.join(out, "ran-on", "home")
    subprocess.run([sys.executable, os.path.join(walk.HERE, "set_browsing_mode.py"), home, "1"], check=True)
    for number, (page, colour) in enumerate([("/a", walk.RED), ("/b", walk.BLUE)]):
        launch = Launch(zarvo, home, os.path.join(out, "ran-on", "log-%d.txt" % number), url + page)
        try:
            window = launch.find_window()
            seconds, p = walk.settle(window, walk.page(colour), LAUNCH_LIMIT)
            save(p, os.path.join(out, "ran-on", "page-%d.ppm" % number))
            if seconds is None:
                raise AssertionError("launch %d did not show its page" % number)
            # Killed once the start counts as a clean one; without that, at the latest
            # moment it would have (the count of the next start shows what it left).
            if not launch.wait_for_log(CLEAN, CLEAN_LIMIT):
                problems.append("launch %d never counted as a clean start (log: %s)" % (number, launch.log_path))
        finally:
            launch.kill()
    launch = Launch(zarvo, home, os.path.join(out, "ran-on", "log-2.txt"))
    try:
        window = launch.find_window()
        seconds, p = walk.settle(window, walk.page(walk.BLUE), LAUNCH_LIMIT)
        save(p, os.path.join(out, "ran-on", "after-two-kills.ppm"))
        if seconds is None:
            problems.append("after two kills of launches that ran on, the window did not show the blue page")
    finally:
        status = launch.end()
    restored = kill_run.restored_count(launch.text())
    if restored != 3:
        problems.append("after two kills of launches that ran on, the start gave %s, not 3 tabs restored (log: %s)"
                        % (restored, launch.log_path))
    if status != 0:
        problems.append("the launch after the kills ended with %s" % status)


def launches_that_die_early(zarvo, out, url, problems, seen):
    where = os.path.join(out, "early")
    home = os.path.join(where, "home")
    subprocess.run([sys.executable, os.path.join(walk.HERE, "set_browsing_mode.py"), home, "1"], check=True)
    # A fresh home's first launch: one new tab, on the Speed Dial.
    launch = Launch(zarvo, home, os.path.join(where, "log-fresh.txt"))
    try:
        window = launch.find_window()
        speed_dial = walk.settle(window, start_page, LAUNCH_LIMIT)[1]
        save(speed_dial, os.path.join(where, "speed-dial.ppm"))
        seen["speed dial"] = speed_dial
    finally:
        launch.end()
    if speed_dial is None:
        raise AssertionError("a fresh home's first launch showed nothing")
    # One more tab, saved as the launch ends.
    launch = Launch(zarvo, home, os.path.join(where, "log-saved.txt"), url + "/a")
    try:
        if walk.settle(launch.find_window(), walk.page(walk.RED), LAUNCH_LIMIT)[0] is None:
            raise AssertionError("the page handed over did not show")
    finally:
        launch.end()
    for number in range(2):
        launch = Launch(zarvo, home, os.path.join(where, "log-killed-%d.txt" % number))
        back = launch.wait_for_log("session: restored; tabs now: 2", LAUNCH_LIMIT)
        launch.kill()
        if not back:
            raise AssertionError("killed launch %d did not restore the two tabs (log: %s)" % (number, launch.log_path))
    launch = Launch(zarvo, home, os.path.join(where, "log-given-up.txt"))
    try:
        window = launch.find_window()
        toast = toast_shown(window, speed_dial, LAUNCH_LIMIT)
        save(toast, os.path.join(where, "given-up-toast.ppm"))
        if toast is None:
            problems.append("the start that gave the session up showed no toast")
        # Once the toast has gone by itself: the Speed Dial, as the fresh home showed it.
        points = [(px, py) for px in range(10, walk.WIDTH, 20) for py in range(80, walk.HEIGHT - 60, 20)]
        seconds, p = walk.settle(window, walk.like(speed_dial, points, "the fresh home's Speed Dial"), LAUNCH_LIMIT)
        save(p, os.path.join(where, "given-up.ppm"))
        if seconds is None:
            problems.append("the start that gave the session up did not show the Speed Dial")
    finally:
        launch.end()
    text = launch.text()
    if "the session is given up" not in text:
        problems.append("the third start did not give the session up (log: %s)" % launch.log_path)
    if len(told(text)) != 1:
        problems.append("the person was told %s, not once" % told(text))


def tabs_folder_in_the_way(zarvo, out, url, problems, seen):
    where = os.path.join(out, "tabs-folder")
    home = os.path.join(where, "home")
    subprocess.run([sys.executable, os.path.join(walk.HERE, "set_browsing_mode.py"), home, "1"], check=True)
    for number, page in enumerate(["/a", "/b"]):
        launch = Launch(zarvo, home, os.path.join(where, "log-%d.txt" % number), url + page)
        try:
            launch.find_window()
            if not launch.wait_for_log("root controller: a page load finished", LAUNCH_LIMIT):
                raise AssertionError("the page of launch %d did not load" % number)
        finally:
            launch.end()
    base = kill_run.base_folder(home)
    tabs = os.path.join(base, "tabs")
    listed = kill_run.session_tabs(home)
    with open(os.path.join(base, "session"), "rb") as f:
        header = f.read()
    os.rename(tabs, tabs + ".away")
    os.mkfifo(tabs, 0o600)
    launch = Launch(zarvo, home, os.path.join(where, "log-in-the-way.txt"))
    try:
        if "speed dial" not in seen:
            raise AssertionError("no picture of a fresh home's Speed Dial to see the toast over")
        toast = toast_shown(launch.find_window(), seen["speed dial"], LAUNCH_LIMIT)
        save(toast, os.path.join(where, "not-opened-toast.ppm"))
        if toast is None:
            problems.append("the start whose tabs folder was a FIFO showed no toast")
    finally:
        launch.end()
    said = told(launch.text())
    if len(said) != 1 or tabs not in said[0]:
        problems.append("the person was told %s, not once naming %s" % (said, tabs))
    with open(os.path.join(base, "session"), "rb") as f:
        if f.read() != header:
            problems.append("the start whose tabs folder was a FIFO wrote over the session's header")
    os.remove(tabs)
    os.rename(tabs + ".away", tabs)
    launch = Launch(zarvo, home, os.path.join(where, "log-repaired.txt"))
    try:
        launch.find_window()
        launch.wait_for_log("session: restored", LAUNCH_LIMIT)
    finally:
        launch.end()
    restored = kill_run.restored_count(launch.text())
    if restored != len(listed):
        problems.append("once the folder was back, the start gave %s, not %d tabs restored (log: %s)"
                        % (restored, len(listed), launch.log_path))
    lost = [tab for tab in listed if not os.path.exists(os.path.join(tabs, tab))]
    if lost:
        problems.append("tab files lost: %s" % lost)


def main():
    build, out = walk.window_run_arguments("usage: session_window_run.py BUILD_DIR OUT_DIR")
    zarvo = os.path.join(build, "app", "zarvo", "zarvo")
    shutil.rmtree(out, ignore_errors=True)
    for part in ("ran-on", "early", "tabs-folder"):
        os.makedirs(os.path.join(out, part, "home"))
    server = walk.Server(("127.0.0.1", 0), walk.Site)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = "http://127.0.0.1:%d" % server.server_address[1]
    problems = []
    seen = {}  # pictures one part takes for another
    try:
        for part in (launches_that_die_early, tabs_folder_in_the_way, kills_of_launches_that_ran_on):
            before = len(problems)
            try:
                part(zarvo, out, url, problems, seen)
            except AssertionError as failure:
                problems.append(str(failure))
            print("session window run: %s: %s" % (part.__name__.replace("_", " "),
                                                   "FAILED" if len(problems) > before else "as it must be"), flush=True)
    finally:
        server.shutdown()
    if problems:
        sys.exit("\n".join(problems) + "\n(the pictures and zarvo's logs are in %s)" % out)


if __name__ == "__main__":
    main()
