#!/usr/bin/env python3
# Stores a browsing mode ("Settings_CompressionMode") in a home's user defaults, keeping
# whatever else they hold. The mode is given by its name or by the number the settings keep.
#   set_browsing_mode.py HOME_DIR MODE
import os
import sys

sys.dont_write_bytecode = True  # nothing written beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from support import update_defaults  # noqa: E402

# The settings' numbers of the modes, in the order the usage lists them.
MODES = {"normal": 1, "kesto": 2, "vesk": 3}
USAGE = """usage: set_browsing_mode.py HOME_DIR MODE
Stores the browsing mode zarvo starts in, in the user defaults of the home HOME_DIR
(close zarvo first: a running one writes its own settings over them). MODE is one of
  normal  or 1   pages loaded directly from their servers
  kesto   or 2   pages fetched through a compressing proxy (kesto-setup names it)
  vesk    or 3   pages laid out by a page server"""


def mode_number(text):
    """The settings' number of the mode named or numbered by `text`; None for no mode."""
    if text.lower() in MODES:
        return MODES[text.lower()]
    if text in (str(number) for number in MODES.values()):
        return int(text)
    return None


def main():
    if sys.argv[1:2] in (["--help"], ["-h"]):
        print(USAGE)
        return
    if len(sys.argv) != 3:
        print(USAGE, file=sys.stderr)
        sys.exit(2)
    if mode_number(sys.argv[2]) is None:
        print("set_browsing_mode.py: no browsing mode is called '%s'\n%s" % (sys.argv[2], USAGE), file=sys.stderr)
        sys.exit(2)
    update_defaults(sys.argv[1], {"Settings_CompressionMode": mode_number(sys.argv[2])})


if __name__ == "__main__":
    main()
