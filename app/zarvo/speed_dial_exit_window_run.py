#!/usr/bin/env python3
"""A page added to the Speed Dial in zarvo's desktop window, and zarvo ended at once, as a
desktop ends it (SIGTERM as soon as the toast says the page was added): the site must be in
the Speed Dial's store once zarvo has ended, and listed after the next launch. The store
writes a change a few seconds after it, so the end must wait for that write; one that
does not loses the change to an end that comes sooner, which a single run may not meet:
the round is repeated ROUNDS times in one home, each with a page of its own, and every
site added must be there at the end.

Each round: zarvo's window on the home with a loopback page handed over at launch (a new
tab), the menu's Add to, its Speed Dial row, the toast, SIGTERM, status 0, the store read.

Skips (exit 77) when Xvfb or xdotool cannot run here.

    speed_dial_exit_window_run.py BUILD_DIR OUT_DIR
"""
import os
import sqlite3
import subprocess
import time

import window_walk as walk

ROUNDS = 16


def stored_sites(home):
    """The addresses of the sites in the Speed Dial's store as it is on the disk now (read
    only); none while the store cannot be read."""
    path = os.path.join(home, "Documents", "favorites.db")
    try:
        with sqlite3.connect("file:%s?mode=ro" % path, uri=True, timeout=5) as db:
            return [str(row[0]) for row in db.execute("SELECT CAST(url AS TEXT) FROM favorites WHERE type = 0")]
    except sqlite3.Error:
        return []


def main():
    build, out = walk.window_run_arguments("usage: speed_dial_exit_window_run.py BUILD_DIR OUT_DIR")
    zarvo = os.path.join(build, "app", "zarvo", "zarvo")
    speed_dial = os.path.join(build, "tools", "speed-dial", "speed-dial")
    home = walk.normal_home(out)
    server = walk.serve(walk.Site)
    port = server.server_address[1]
    problems = []
    added = []
    try:
        for number in range(1, ROUNDS + 1):
            url = "http://127.0.0.1:%d/a?round=%d" % (port, number)
            log = open(os.path.join(out, "zarvo-%d.log" % number), "w")
            app = subprocess.Popen([zarvo, "--home", home, "--url", "zarvo-" + url], stdout=log,
                                   stderr=subprocess.STDOUT)
            log.close()
            try:
                window = walk.find_window(app.pid, time.monotonic() + walk.LAUNCH_LIMIT)
                if window is None:
                    raise AssertionError("round %d: zarvo showed no %dx%d window" % (number, walk.WIDTH, walk.HEIGHT))
                step = "round %d: " % number
                before = walk.settle_step(window, out, step + "the page", walk.page(walk.RED), walk.LAUNCH_LIMIT)
                window.click(walk.MENU)
                menu = walk.settle_step(window, out, step + "the menu", walk.sheet(walk.RED, walk.MENU_SHEET_POINTS))
                window.click(walk.ADD_TO_ROW)
                walk.settle_step(window, out, step + "the Add-to page",
                                 walk.differs_from(menu, walk.ROW_ICONS, "the Add-to page's rows"))
                window.click(walk.ADD_TO_ROW)  # its first row: Speed Dial
                # Seen, not waited for to keep still: it fades in and goes after two seconds.
                walk.seen_step(window, out, step + "the added page's toast", walk.toast_over(before))
            finally:
                # At once: the toast is the last thing waited for.
                status = walk.end_window_app(app)
            if status != 0:
                raise AssertionError("round %d: zarvo ended with %s, not 0" % (number, status))
            added.append(url)
            stored = stored_sites(home)
            missing = [site for site in added if site not in stored]
            if missing:
                problems.append("round %d: once zarvo had ended the store lacked %s (it held %s)" %
                                (number, missing, stored))
            print("round %d: %s added, SIGTERM, in the store" % (number, url), flush=True)
        listed = subprocess.run([speed_dial, "--home", home, "--list"], stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True, timeout=240)
        if listed.returncode != 0:
            raise AssertionError("speed-dial --list failed (%d)" % listed.returncode)
        missing = [site for site in added if not any(line.endswith(" " + site) for line in listed.stdout.splitlines())]
        if missing:
            problems.append("the next launch does not list %s (it lists %s)" % (missing, listed.stdout.splitlines()))
    except AssertionError as failure:
        problems.append(str(failure))
    finally:
        server.shutdown()
    if problems:
        raise SystemExit("\n".join(problems) + "\n(the pictures and zarvo's logs are in %s)" % out)
    print("%d pages added to the Speed Dial just before SIGTERM: all kept" % ROUNDS)


if __name__ == "__main__":
    main()
