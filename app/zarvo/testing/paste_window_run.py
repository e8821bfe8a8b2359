#!/usr/bin/env python3
"""zarvo's desktop window and the desktop's clipboard, both ways, on an X server of the run's
own. Another program (xclip) copies the address of a red loopback page; in zarvo's address
field Ctrl+V pastes it and Return opens it: the window must settle on the red page. Then,
in the address field again, Ctrl+A and Ctrl+C copy the page's address, and the other
program must read it from the clipboard.

Skips (exit 77) where Xvfb, xdotool or xclip cannot run.

    paste_window_run.py BUILD_DIR OUT_DIR
"""
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing written beside the sources
import support  # noqa: E402


def clipboard():
    """What the other program reads from the clipboard; None when it gets nothing."""
    run = subprocess.run(["xclip", "-o", "-selection", "clipboard"], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, timeout=30)
    return run.stdout.decode("utf-8", "replace") if run.returncode == 0 else None


def main():
    build, out = support.window_run_arguments("usage: paste_window_run.py BUILD_DIR OUT_DIR")
    support.need_xclip()
    with support.WindowRun(build, out) as run:
        server = run.serve(support.Site)
        copied = "http://127.0.0.1:%d/a?copied=by+another+program" % server.server_address[1]
        window = run.launch().window()
        start = run.settle(window, "start", support.ANYTHING, support.LAUNCH_LIMIT)
        run.own_clipboard(copied.encode())
        if not support.wait_for(lambda: clipboard() == copied, support.WAIT_LIMIT):
            raise AssertionError("xclip did not take the clipboard")

        editing = run.edit_address(window, start)
        window.key("ctrl+v")
        # The clipboard's text comes from the other program a moment after the key: Return
        # before it shows would open whatever the empty field suggests.
        before = support.ink_columns(editing, support.FIELD_TEXT)
        run.settle(window, "pasting", support.check("the pasted address in the field",
                                                    lambda p: support.ink_columns(p, support.FIELD_TEXT) != before))
        window.key("Return")
        p = run.settle(window, "pasted", support.page(support.RED), support.WAIT_LIMIT,
                       "Ctrl+V and Return did not open the address another program copied "
                       "(the window did not settle on the red page)")
        print("Ctrl+V pasted the address another program copied", flush=True)

        run.edit_address(window, p, "editing the page's address", [support.PAGE_POINTS[0], support.ABOVE_MENU])
        window.key("ctrl+a")
        window.key("ctrl+c")
        wanted = "127.0.0.1:%d/a?copied=by+another+program" % server.server_address[1]
        if not support.wait_for(lambda: wanted in (clipboard() or ""), support.WAIT_LIMIT):
            raise AssertionError("after Ctrl+A and Ctrl+C another program read %r from the clipboard, not the "
                                 "page's address" % clipboard())
        print("Ctrl+A and Ctrl+C copied the address for another program: %s" % clipboard(), flush=True)
    run.exit()


if __name__ == "__main__":
    main()
