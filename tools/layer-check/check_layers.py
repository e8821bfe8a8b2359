#!/usr/bin/env python3
"""The layer check: reads every #include "..." of the system's code under the source root
and fails when a file includes a layer that layers.txt (beside this script) does not
allow its own layer to include.

    check_layers.py [--table FILE] ROOT   check the tree at ROOT
    check_layers.py --self-test           check the checker on small trees of its own

Exit status 0 when every include is allowed, 1 with one line per fault otherwise.
"""

import os
import re
import sys
import tempfile

SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp", ".inc", ".mm")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "layers.txt")
TABLE_NAME = "tools/layer-check/layers.txt"


class Table:
    def __init__(self, path):
        self.allowed = {}  # layer -> the layers it may include besides its own, in table order; None for any
        self.prefixes = []  # (prefix, layer), longest first
        self.test_extra = set()
        with open(path, encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                words = line.split("#", 1)[0].split()
                if not words:
                    continue
                where = "%s:%d" % (path, number)
                if words[0] == "tests":
                    self.test_extra.update(words[1:])
                    continue
                if len(words) < 3:
                    raise SystemExit("%s: a row needs a layer, what it may include and its folders" % where)
                layer, rest = words[0], words[1:]
                folders = [w for w in rest if w.endswith("/")]
                may = [w for w in rest if not w.endswith("/")]
                if not folders or rest[: len(may)] != may:
                    raise SystemExit("%s: the folders (ending in /) come last" % where)
                if layer in self.allowed:
                    raise SystemExit("%s: layer %s has two rows" % (where, layer))
                self.allowed[layer] = None if may == ["*"] else [m for m in may if m != "-"]
                for folder in folders:
                    if any(p == folder for p, _ in self.prefixes):
                        raise SystemExit("%s: folder %s is in two rows" % (where, folder))
                    self.prefixes.append((folder, layer))
        for layer, may in self.allowed.items():
            for other in (may or []) + sorted(self.test_extra):
                if other not in self.allowed:
                    raise SystemExit("%s: layer %s names an unknown layer %s" % (path, layer, other))
        self.prefixes.sort(key=lambda p: -len(p[0]))

    def layer_of(self, path):
        for prefix, layer in self.prefixes:
            if path.startswith(prefix):
                return layer
        return None

    def may_include(self, layer, other, is_test):
        if layer == other:
            return True
        may = self.allowed[layer]
        return may is None or other in may or (is_test and other in self.test_extra)


def source_files(root):
    """Paths from the root of the files to check; build trees and hidden folders are skipped."""
    for folder, subfolders, files in os.walk(root):
        subfolders[:] = sorted(
            d
            for d in subfolders
            if not d.startswith(".") and not os.path.exists(os.path.join(folder, d, "CMakeCache.txt"))
            and not (folder == root and d == "build")
        )
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")


def check(root, table):
    """The faults found, one line each."""
    faults = []
    for path in source_files(root):
        if "/" not in path:
            faults.append("%s: a source file at the top of the tree belongs to no layer" % path)
            continue
        layer = table.layer_of(path)
        if layer is None:
            faults.append("%s: the folder %s/ is in no row of %s" % (path, path.split("/")[0], TABLE_NAME))
            continue
        is_test = "test" in os.path.basename(path)
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = m.group(1)
                other = table.layer_of(target)
                if other is None:
                    faults.append('%s:%d: "%s" is in no folder of %s' % (path, number, target, TABLE_NAME))
                elif not table.may_include(layer, other, is_test):
                    may = table.allowed[layer]
                    faults.append(
                        '%s:%d: includes "%s" (layer %s) from layer %s, which may include only %s'
                        % (path, number, target, other, layer, " ".join([layer] + may))
                    )
    return faults



def self_test():
    """Runs the check with the real table on small trees: a tree that keeps the rules must
    pass and each tree that breaks one must fail, naming the include."""

    def run(files):
        with tempfile.TemporaryDirectory() as root:
            for path, text in files.items():
                os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
                with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                    f.write(text)
            return check(root, Table(TABLE))

    cases = [
        ("includes downwards and within a layer",
         {"stores/favorites/a.h": '#include "services/query/q.h"\n#include "stores/suggestion/s.h"\n',
          "runtime/net/n.cc": '#include "runtime/core/c.h"\n#include "sdk/network/s.h"\n',
          "stores/x.cc": '#include "stores/history/h.h"\n',
          "vesk/p.cc": '#include "runtime/io/s.h"\n',
          "runtime/graphics/codecs/j.cc": '#include "runtime/core/c.h"\n',
          "runtime/vm/dovra_test_util.h": '#include "runtime/vm/asm/dovra_asm.h"\n',
          "tools/x/y.cc": '#include "app/a.h"\n'},
         None),
        ("a store header including the application",
         {"stores/bookmarks/b.h": '#include "sdk/base/s.h"\n#include "app/shell/root_view.h"\n'},
         'stores/bookmarks/b.h:2: includes "app/shell/root_view.h"'),
        ("a store including a view",
         {"stores/history/h.cc": '  #  include "ui/titlebar/t.h"\n'}, 'stores/history/h.cc:1: includes "ui/titlebar/t.h"'),
        ("the runtime including a service",
         {"runtime/core/c.cc": '#include "services/text/t.h"\n'}, 'runtime/core/c.cc:1: includes "services/text/t.h"'),
        ("the runtime including the page client",
         {"runtime/host/h.cc": '#include "vesk/v.h"\n'}, 'runtime/host/h.cc:1: includes "vesk/v.h"'),
        ("the sdk including the runtime",
         {"sdk/uikit/u.h": '#include "runtime/core/c.h"\n'}, 'sdk/uikit/u.h:1: includes "runtime/core/c.h"'),
        ("a file that is not a test including tools",
         {"runtime/vm/v.cc": '#include "tools/vark-dump/vark_dump.h"\n'}, 'runtime/vm/v.cc:1: includes "tools/vark-dump'),
        ("a top-level folder without a row", {"gadgets/g.cc": "\n"}, "gadgets/g.cc: the folder gadgets/ is in no row"),
        ("an include outside every folder of the table",
         {"app/a.cc": '#include "gadgets/g.h"\n'}, 'app/a.cc:1: "gadgets/g.h" is in no folder'),
    ]
    failed = 0
    for name, files, expected in cases:
        faults = run(files)
        ok = not faults if expected is None else len(faults) == 1 and faults[0].startswith(expected)
        print("%s: %s" % ("ok" if ok else "FAILED", name))
        if not ok:
            failed += 1
            print("  expected %s, got:" % ("no fault" if expected is None else repr(expected)))
            for fault in faults:
                print("    " + fault)
    return 1 if failed else 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    table_path = TABLE
    args = argv[1:]
    if len(args) == 3 and args[0] == "--table":
        table_path, args = args[1], args[2:]
    if len(args) != 1:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    faults = check(os.path.abspath(args[0]), Table(table_path))
    for fault in faults:
        print(fault)
    if faults:
        print("%d include(s) break the layers of %s" % (len(faults), TABLE_NAME))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
