#!/usr/bin/env python3
"""A host and port typed without a scheme, as a person types them into zarvo's address field
in its desktop window (xdotool keys through an X server of the run's own): "localhost:PORT"
and a path, then Return. The loopback server on that port must be asked for the path, and
the window must settle on its page (red), not stay on the start page with a toast.

The pictures and zarvo's log are left in OUT_DIR. Skips (exit 77) where Xvfb or xdotool
cannot run.

    localhost_window_run.py BUILD_DIR OUT_DIR
"""
import sys

sys.dont_write_bytecode = True  # nothing written beside the sources
import support  # noqa: E402


def main():
    build, out = support.window_run_arguments("usage: localhost_window_run.py BUILD_DIR OUT_DIR")
    with support.WindowRun(build, out) as run:
        server = run.serve(support.RecordingSite)
        typed = "localhost:%d/a" % server.server_address[1]
        window = run.launch().window()
        start = run.settle(window, "start", support.ANYTHING, support.LAUNCH_LIMIT)
        run.type_address(window, start, typed, 20, 120)
        window.key("Return")
        seconds, shown = support.settle(window, support.page(support.RED), support.LAUNCH_LIMIT)
        run.keep("opened", shown)
        if "/a" not in support.RecordingSite.paths:
            raise AssertionError("the server was not asked for /a after %r was typed (it was asked for %r)" %
                                 (typed, support.RecordingSite.paths))
        if seconds is None:
            raise AssertionError("the window did not settle on %s after %r was typed" %
                                 (support.page(support.RED).what, typed))
        print("%s typed: the loopback page shows" % typed, flush=True)
    run.exit()


if __name__ == "__main__":
    main()
