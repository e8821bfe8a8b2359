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
import sys

sys.dont_write_bytecode = True  # nothing written beside the sources
import support  # noqa: E402
from support import ADD_TO_ROW, MENU, MENU_SHEET_POINTS, RED, ROW_ICONS, differs_from, page, sheet, toast_over  # noqa: E402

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
    build, out = support.window_run_arguments("usage: speed_dial_exit_window_run.py BUILD_DIR OUT_DIR")
    speed_dial = os.path.join(build, "tools", "speed-dial", "speed-dial")
    run = support.WindowRun(build, out)
    added = []
    with run:
        port = run.serve(support.Site).server_address[1]
        for number in range(1, ROUNDS + 1):
            url = "http://127.0.0.1:%d/a?round=%d" % (port, number)
            launch = run.launch(["--url", "zarvo-" + url], log="zarvo-%d.log" % number)
            try:
                window = launch.window()
                step = "round %d: " % number
                before = run.settle(window, step + "the page", page(RED), support.LAUNCH_LIMIT)
                window.click(MENU)
                menu = run.settle(window, step + "the menu", sheet(RED, MENU_SHEET_POINTS))
                window.click(ADD_TO_ROW)
                run.settle(window, step + "the Add-to page", differs_from(menu, ROW_ICONS, "the Add-to page's rows"))
                window.click(ADD_TO_ROW)  # its first row: Speed Dial
                # Seen, not waited for to keep still: it fades in and goes after two seconds.
                run.seen(window, step + "the added page's toast", toast_over(before))
            finally:
                # At once: the toast is the last thing waited for.
                status = launch.end()
            if status != 0:
                raise AssertionError("round %d: zarvo ended with %s, not 0" % (number, status))
            added.append(url)
            stored = stored_sites(run.home)
            missing = [site for site in added if site not in stored]
            if missing:
                run.problems.append("round %d: once zarvo had ended the store lacked %s (it held %s)" %
                                    (number, missing, stored))
            print("round %d: %s added, SIGTERM, in the store" % (number, url), flush=True)
        listed = subprocess.run([speed_dial, "--home", run.home, "--list"], stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True, timeout=240)
        if listed.returncode != 0:
            raise AssertionError("speed-dial --list failed (%d)" % listed.returncode)
        missing = [site for site in added if not any(line.endswith(" " + site) for line in listed.stdout.splitlines())]
        if missing:
            run.problems.append("the next launch does not list %s (it lists %s)" % (missing, listed.stdout.splitlines()))
    run.exit()
    print("%d pages added to the Speed Dial just before SIGTERM: all kept" % ROUNDS)


if __name__ == "__main__":
    main()
