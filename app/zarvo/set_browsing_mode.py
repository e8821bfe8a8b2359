#!/usr/bin/env python3
# Stores a browsing mode ("Settings_CompressionMode": 1 Normal, 2 Kesto, 3 Vesk) in a home's
# user defaults, keeping whatever else they hold.
#   set_browsing_mode.py HOME_DIR MODE
import os
import sys

sys.dont_write_bytecode = True  # nothing written beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from home_defaults import update_defaults  # noqa: E402

if len(sys.argv) != 3 or sys.argv[2] not in ("1", "2", "3"):
    sys.exit("usage: set_browsing_mode.py HOME_DIR MODE (1, 2 or 3)")
update_defaults(sys.argv[1], {"Settings_CompressionMode": int(sys.argv[2])})
