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
import sys
import time

sys.dont_write_bytecode = True  # nothing written beside the sources
import support  # noqa: E402
from support import BLUE, HEIGHT, RED, SCREEN_MIDDLE, WIDTH, keep, page, settle  # noqa: E402

# How long a launch may take to show its window and what it must show first (its page, its
# toast), and to log that its start counts as clean (it does so 30 s after its first screen).
LAUNCH_LIMIT = 90.0
CLEAN_LIMIT = 120.0
CLEAN = "it counts as a clean one"
TOLD = "session: the person is told: "


def start(zarvo, home, log_path, url=None):
    """One zarvo window on the home, its log in OUT_DIR."""
    return support.Launch(zarvo, home, log_path, ["--url", url] if url else [])


def told(text):
    return [line.split(TOLD, 1)[1] for line in text.splitlines() if TOLD in line]


def start_page(p):
    """The start page painted: the light bars above and below the page and its darker
    background between them (not the black of a window not painted yet)."""
    return (all(min(p.at(point)) >= 200 for point in [(160, 8), (160, HEIGHT - 8)])
            and max(p.at(SCREEN_MIDDLE)) >= 60)


start_page.what = "the start page"


def shows_toast(p, before):
    """Whether the picture shows a toast over what `before` showed: the pixels that differ
    from it make one light box centred on the screen's middle, of a toast's size, with
    dark text in it."""
    def differs(point):
        return max(abs(a - b) for a, b in zip(p.at(point), before.at(point))) > 40

    x, y = SCREEN_MIDDLE
    changed = [(cx, cy) for cy in range(y - 150, y + 150, 2) for cx in range(0, WIDTH, 2) if differs((cx, cy))]
    if not changed:
        return False
    left, right = min(cx for cx, _ in changed), max(cx for cx, _ in changed)
    top, bottom = min(cy for _, cy in changed), max(cy for _, cy in changed)
    if not (120 <= right - left <= WIDTH - 10 and 28 <= bottom - top <= 200):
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
    support.set_browsing_mode(home, support.NORMAL)
    for number, (path, colour) in enumerate([("/a", RED), ("/b", BLUE)]):
        launch = start(zarvo, home, os.path.join(out, "ran-on", "log-%d.txt" % number), url + path)
        try:
            window = launch.window()
            seconds, p = settle(window, page(colour), LAUNCH_LIMIT)
            keep(os.path.join(out, "ran-on"), "page-%d" % number, p)
            if seconds is None:
                raise AssertionError("launch %d did not show its page" % number)
            # Killed once the start counts as a clean one; without that, at the latest
            # moment it would have (the count of the next start shows what it left).
            if not launch.wait_for(CLEAN, CLEAN_LIMIT):
                problems.append("launch %d never counted as a clean start (log: %s)" % (number, launch.log_path))
        finally:
            launch.kill()
    launch = start(zarvo, home, os.path.join(out, "ran-on", "log-2.txt"))
    try:
        window = launch.window()
        seconds, p = settle(window, page(BLUE), LAUNCH_LIMIT)
        keep(os.path.join(out, "ran-on"), "after-two-kills", p)
        if seconds is None:
            problems.append("after two kills of launches that ran on, the window did not show the blue page")
    finally:
        status = launch.end()
    restored = support.restored_count(launch.text())
    if restored != 3:
        problems.append("after two kills of launches that ran on, the start gave %s, not 3 tabs restored (log: %s)"
                        % (restored, launch.log_path))
    if status != 0:
        problems.append("the launch after the kills ended with %s" % status)


def launches_that_die_early(zarvo, out, url, problems, seen):
    where = os.path.join(out, "early")
    home = os.path.join(where, "home")
    support.set_browsing_mode(home, support.NORMAL)
    # A fresh home's first launch: one new tab, on the Speed Dial.
    launch = start(zarvo, home, os.path.join(where, "log-fresh.txt"))
    try:
        window = launch.window()
        speed_dial = settle(window, start_page, LAUNCH_LIMIT)[1]
        keep(where, "speed-dial", speed_dial)
        seen["speed dial"] = speed_dial
    finally:
        launch.end()
    if speed_dial is None:
        raise AssertionError("a fresh home's first launch showed nothing")
    # One more tab, saved as the launch ends.
    launch = start(zarvo, home, os.path.join(where, "log-saved.txt"), url + "/a")
    try:
        if settle(launch.window(), page(RED), LAUNCH_LIMIT)[0] is None:
            raise AssertionError("the page handed over did not show")
    finally:
        launch.end()
    for number in range(2):
        launch = start(zarvo, home, os.path.join(where, "log-killed-%d.txt" % number))
        back = launch.wait_for("session: restored; tabs now: 2", LAUNCH_LIMIT)
        launch.kill()
        if not back:
            raise AssertionError("killed launch %d did not restore the two tabs (log: %s)" % (number, launch.log_path))
    launch = start(zarvo, home, os.path.join(where, "log-given-up.txt"))
    try:
        window = launch.window()
        toast = toast_shown(window, speed_dial, LAUNCH_LIMIT)
        keep(where, "given-up-toast", toast)
        if toast is None:
            problems.append("the start that gave the session up showed no toast")
        # Once the toast has gone by itself: the Speed Dial, as the fresh home showed it.
        points = [(px, py) for px in range(10, WIDTH, 20) for py in range(80, HEIGHT - 60, 20)]
        seconds, p = settle(window, support.like(speed_dial, points, "the fresh home's Speed Dial"), LAUNCH_LIMIT)
        keep(where, "given-up", p)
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
    support.set_browsing_mode(home, support.NORMAL)
    for number, path in enumerate(["/a", "/b"]):
        launch = start(zarvo, home, os.path.join(where, "log-%d.txt" % number), url + path)
        try:
            launch.window()
            if not launch.wait_for("root controller: a page load finished", LAUNCH_LIMIT):
                raise AssertionError("the page of launch %d did not load" % number)
        finally:
            launch.end()
    base = support.base_folder(home)
    tabs = os.path.join(base, "tabs")
    listed = support.session_tabs(home)
    with open(os.path.join(base, "session"), "rb") as f:
        header = f.read()
    os.rename(tabs, tabs + ".away")
    os.mkfifo(tabs, 0o600)
    launch = start(zarvo, home, os.path.join(where, "log-in-the-way.txt"))
    try:
        if "speed dial" not in seen:
            raise AssertionError("no picture of a fresh home's Speed Dial to see the toast over")
        toast = toast_shown(launch.window(), seen["speed dial"], LAUNCH_LIMIT)
        keep(where, "not-opened-toast", toast)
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
    launch = start(zarvo, home, os.path.join(where, "log-repaired.txt"))
    try:
        launch.window()
        launch.wait_for("session: restored", LAUNCH_LIMIT)
    finally:
        launch.end()
    restored = support.restored_count(launch.text())
    if restored != len(listed):
        problems.append("once the folder was back, the start gave %s, not %d tabs restored (log: %s)"
                        % (restored, len(listed), launch.log_path))
    lost = [tab for tab in listed if not os.path.exists(os.path.join(tabs, tab))]
    if lost:
        problems.append("tab files lost: %s" % lost)


def main():
    build, out = support.window_run_arguments("usage: session_window_run.py BUILD_DIR OUT_DIR")
    zarvo = support.zarvo_program(build)
    support.fresh_folder(out)
    for part in ("ran-on", "early", "tabs-folder"):
        os.makedirs(os.path.join(out, part, "home"))
    server = support.serve(support.Site)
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
    support.report(problems, out)


if __name__ == "__main__":
    main()
