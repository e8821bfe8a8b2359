#!/usr/bin/env python3
"""zarvo's desktop window with a long address typed into its address field, key by key as a
person types it (xdotool through the X server's test extension, on an X server of the run's
own): 2,000 characters, a loopback address with a long query string. Then the window must
settle on a picture in which the address field shows the text before the caret (ink in the
field's text, up to the caret at its right end) and the suggestion list's first row shows
the typed text (ink along the row's title). Return then opens what was typed: the loopback
server must be asked for the whole address, every key having arrived.

The pictures and zarvo's log are left in OUT_DIR. Skips (exit 77) where Xvfb or xdotool
cannot run.

    long_address_window_run.py BUILD_DIR OUT_DIR
"""
import sys

sys.dont_write_bytecode = True  # nothing written beside the sources
import support  # noqa: E402

LENGTH = 2000
TYPE_LIMIT = 300.0


def address(port):
    text = "http://127.0.0.1:%d/long?" % port
    i = 0
    while len(text) < LENGTH:
        text += "q%d=some+typed+words&" % i
        i += 1
    return text[:LENGTH]


class Recorder(support.RecordingSite):
    """A red page at any path."""

    def page(self, path):
        return b"<!DOCTYPE html><html><body style='background:#ff0000'></body></html>"


def main():
    build, out = support.window_run_arguments("usage: long_address_window_run.py BUILD_DIR OUT_DIR")
    with support.WindowRun(build, out) as run:
        server = run.serve(Recorder)
        typed = address(server.server_address[1])
        window = run.launch().window()
        start = run.settle(window, "start", support.ANYTHING, support.LAUNCH_LIMIT)
        run.type_address(window, start, typed, 2, TYPE_LIMIT)
        run.settle(window, "typed", support.LONG_TEXT_SHOWN, TYPE_LIMIT,
                   "the window did not settle on %s after %d characters were typed" %
                   (support.LONG_TEXT_SHOWN.what, LENGTH))
        print("%d characters typed: the field and the suggestion row show them" % LENGTH, flush=True)

        window.key("Return")
        wanted = typed[typed.index("/long?"):]
        if not support.wait_for(lambda: wanted in Recorder.paths, support.LAUNCH_LIMIT):
            got = [len(path) for path in Recorder.paths]
            raise AssertionError("the server was not asked for the typed address (%d characters of path); "
                                 "it was asked for paths of %s characters" % (len(wanted), got))
        print("Return opened the whole typed address", flush=True)
    run.exit()


if __name__ == "__main__":
    main()
