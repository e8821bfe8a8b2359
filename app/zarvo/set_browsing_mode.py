#!/usr/bin/env python3
# Stores a browsing mode ("Settings_CompressionMode": 1 Normal, 2 Kesto, 3 Vesk) in a home's
# user defaults, keeping whatever else they hold; written whole through a temporary file,
# readable by the owner alone.
#   set_browsing_mode.py HOME_DIR MODE
import os
import plistlib
import sys

if len(sys.argv) != 3 or sys.argv[2] not in ("1", "2", "3"):
    sys.exit("usage: set_browsing_mode.py HOME_DIR MODE (1, 2 or 3)")
path = os.path.join(sys.argv[1], "Library", "Preferences", "com.zarvo.browser.plist")
values = {}
if os.path.exists(path):
    with open(path, "rb") as f:
        values = plistlib.load(f)
values["Settings_CompressionMode"] = int(sys.argv[2])
os.makedirs(os.path.dirname(path), mode=0o700, exist_ok=True)
with open(path + ".tmp", "wb") as f:
    plistlib.dump(values, f, fmt=plistlib.FMT_BINARY)
os.chmod(path + ".tmp", 0o600)
os.replace(path + ".tmp", path)
