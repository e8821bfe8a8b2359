#!/usr/bin/env python3
"""A host and port typed without a scheme, as a person types them into zarvo's address field
in its desktop window (xdotool keys through an X server of the run's own): "localhost:PORT"
and a path, then Return. The loopback server on that port must be asked for the path, and
the window must settle on its page (red), not stay on the start page with a toast.

The pictures and zarvo's log are left in OUT_DIR. Skips (exit 77) where Xvfb or xdotool
cannot run.

    localhost_window_run.py BUILD_DIR OUT_DIR
"""
import os

import window_walk as walk


def main():
    build, out = walk.window_run_arguments("usage: localhost_window_run.py BUILD_DIR OUT_DIR")
    zarvo = os.path.join(build, "app", "zarvo", "zarvo")
    home = walk.normal_home(out)
    server = walk.serve(walk.RecordingSite)
    typed = "localhost:%d/a" % server.server_address[1]

    def steps(window, start):
        walk.type_address(window, start, out, typed, 20, 120)
        window.key("Return")
        seconds, shown = walk.settle(window, walk.page(walk.RED), walk.LAUNCH_LIMIT)
        walk.keep(out, "opened", shown)
        if "/a" not in walk.RecordingSite.paths:
            raise AssertionError("the server was not asked for /a after %r was typed (it was asked for %r)" %
                                 (typed, walk.RecordingSite.paths))
        if seconds is None:
            raise AssertionError("the window did not settle on %s after %r was typed" %
                                 (walk.page(walk.RED).what, typed))
        print("%s typed: the loopback page shows" % typed, flush=True)

    walk.window_run(zarvo, home, out, server, steps)


if __name__ == "__main__":
    main()
