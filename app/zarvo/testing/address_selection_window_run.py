#!/usr/bin/env python3
"""The address field beginning to edit in zarvo's desktop window, on an X server of the run's
own (xdotool clicks, ImageMagick's import): over a loaded page, a click on the address field
shows the page's whole address selected, the band of the selection colour behind its
characters, so that a person sees that typing will replace it. The first key then replaces
it: the band goes and the field holds that key alone.

The pictures and zarvo's log are left in OUT_DIR. Skips (exit 77) where Xvfb or xdotool
cannot run.

    address_selection_window_run.py BUILD_DIR OUT_DIR
"""
import sys

sys.dont_write_bytecode = True  # nothing written beside the sources
import support  # noqa: E402

# The address field's line of text while editing: from after its left icon to before its
# clear button.
FIELD_LINE = (36, 280, 30, 45)  # x from, x to, y from, y to


def band_columns(p):
    """The columns of the field's line with pixels of the selection band: bluer than they
    are red, and light (not the ink of the characters, nor the caret)."""
    x0, x1, y0, y1 = FIELD_LINE
    return sorted({x for y in range(y0, y1) for x in range(x0, x1)
                   if p.at((x, y))[2] - p.at((x, y))[0] > 25 and min(p.at((x, y))) > 120})


def shows_band(p):
    """A band as wide as the address: most of the field's line, from its start."""
    columns = band_columns(p)
    return len(columns) >= 80 and columns[0] <= FIELD_LINE[0] + 10


shows_band.what = "the address selected (a band behind it) in the field"


def main():
    build, out = support.window_run_arguments("usage: address_selection_window_run.py BUILD_DIR OUT_DIR")
    with support.WindowRun(build, out) as run:
        server = run.serve(support.Site)
        window = run.launch(["--url", "http://127.0.0.1:%d/a" % server.server_address[1]]).window()
        page = run.settle(window, "page", support.page(support.RED), support.LAUNCH_LIMIT,
                          "zarvo did not show the page")
        if len(band_columns(page)) >= 10:
            raise AssertionError("the resting address field shows a band already (page.ppm)")

        window.click(support.ADDRESS_POINTS[0])
        run.settle(window, "editing", shows_band, support.WAIT_LIMIT,
                   "a click on the address field did not show the address selected (editing.ppm)")
        print("a click on the address field shows the address selected", flush=True)

        window.key("q")

        def replaced(p):
            return len(band_columns(p)) < 10 and len(support.ink_columns(p, FIELD_LINE)) < 25

        replaced.what = "the field holding the key alone, without the band"
        run.settle(window, "typed", replaced, support.WAIT_LIMIT, "the first key did not replace the selected address "
                   "(typed.ppm)")
        print("the first key replaced it", flush=True)
    run.exit()


if __name__ == "__main__":
    main()
