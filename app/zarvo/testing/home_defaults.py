"""A zarvo home's user defaults, as the test runs and tools prepare a home: read whole, and
written whole through a temporary file, readable by the owner alone, in a folder only the
owner may enter."""
import os
import plistlib
import shutil

BUNDLE_ID = "com.zarvo.browser"


def fresh_news_home(out):
    """A fresh home under `out` with its news cache folder made; answers the home and the
    folder."""
    home = os.path.join(out, "home")
    shutil.rmtree(home, ignore_errors=True)
    os.makedirs(home, mode=0o700)
    cache = os.path.join(home, "Library", "Caches", BUNDLE_ID, "news")
    os.makedirs(cache, mode=0o700)
    return home, cache


def defaults_path(home):
    return os.path.join(home, "Library", "Preferences", BUNDLE_ID + ".plist")


def read_defaults(home):
    """The home's defaults; empty when it has none yet."""
    path = defaults_path(home)
    if not os.path.exists(path):
        return {}
    with open(path, "rb") as f:
        return plistlib.load(f)


def write_defaults(home, values):
    path = defaults_path(home)
    os.makedirs(os.path.dirname(path), mode=0o700, exist_ok=True)
    with open(path + ".tmp", "wb") as f:
        plistlib.dump(values, f, fmt=plistlib.FMT_BINARY)
    os.chmod(path + ".tmp", 0o600)
    os.replace(path + ".tmp", path)


def update_defaults(home, values):
    """Sets the given keys, keeping whatever else the defaults hold."""
    merged = read_defaults(home)
    merged.update(values)
    write_defaults(home, merged)
