#!/usr/bin/env python3
"""The layer check: reads every #include "..." of the system's code under the source root
and fails when a file includes a layer that layers.txt (beside this script) does not
allow its own layer to include, when a folder the table names does not exist, when a
layer may include another that none of its files includes, and when the top-level folders
include each other in a cycle (a sub-folder on a floor of its own can knot its top-level
folder to another though no row of the table has a cycle).

    check_layers.py [--table FILE] ROOT   check the tree at ROOT
    check_layers.py --self-test           check the checker on small trees of its own

Exit status 0 when every include is allowed, 1 with one line per fault otherwise, 2 for
bad options.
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
    def __init__(self, path, name=None):
        self.name = name or path  # how the faults name the table: the path it was read from
        self.allowed = {}  # layer -> the layers it may include besides its own, in table order; None for any
        self.prefixes = []  # (prefix, layer), longest first
        with open(path, encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                words = line.split("#", 1)[0].split()
                if not words:
                    continue
                where = "%s:%d" % (path, number)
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
            for other in may or []:
                if other not in self.allowed:
                    raise SystemExit("%s: layer %s names an unknown layer %s" % (path, layer, other))
        self.prefixes.sort(key=lambda p: -len(p[0]))

    def layer_of(self, path):
        for prefix, layer in self.prefixes:
            if path.startswith(prefix):
                return layer
        return None

    def may_include(self, layer, other):
        if layer == other:
            return True
        may = self.allowed[layer]
        return may is None or other in may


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
    """The faults found, one line each: the includes the table does not allow, then the
    rows that say more than the tree holds, then the cycles between top-level folders."""
    faults, used, edges = check_includes(root, table)
    return faults + check_rows(root, table, used) + check_folder_cycles(edges)


def check_includes(root, table):
    """The includes the table does not allow, one line each; for each layer the other
    layers its files include; and the graph of top-level folders, with the first include
    (in path order) that makes each of its edges."""
    faults = []
    used = {layer: set() for layer in table.allowed}  # layer -> the other layers its files include
    edges = {}  # (top-level folder, top-level folder it includes) -> 'path:line includes "target"'
    for path in source_files(root):
        if "/" not in path:
            faults.append("%s: a source file at the top of the tree belongs to no layer" % path)
            continue
        layer = table.layer_of(path)
        if layer is None:
            faults.append("%s: the folder %s/ is in no row of %s" % (path, path.split("/")[0], table.name))
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = m.group(1)
                other = table.layer_of(target)
                if other is None:
                    faults.append('%s:%d: "%s" is in no folder of %s' % (path, number, target, table.name))
                elif not table.may_include(layer, other):
                    may = table.allowed[layer]
                    faults.append(
                        '%s:%d: includes "%s" (layer %s) from layer %s, which may include only %s'
                        % (path, number, target, other, layer, " ".join([layer] + may))
                    )
                else:
                    if other != layer:
                        used[layer].add(other)
                    edge = (path.split("/")[0], target.split("/")[0])
                    if edge[0] != edge[1] and edge not in edges:
                        edges[edge] = '%s:%d includes "%s"' % (path, number, target)
    return faults, used, edges


def check_folder_cycles(edges):
    """One fault for each group of top-level folders that reach each other through their
    includes: one cycle through the group, with the include that makes each of its edges."""
    graph = {}
    for a, b in edges:
        graph.setdefault(a, set()).add(b)
        graph.setdefault(b, set())
    faults = []
    for group in strongly_connected(graph):
        if len(group) < 2:
            continue
        cycle = shortest_cycle(graph, min(group), group)
        steps = ["%s -> %s (%s)" % (a, b, edges[(a, b)]) for a, b in zip(cycle, cycle[1:])]
        faults.append(
            "the top-level folders %s include each other in a cycle: %s"
            % (" ".join(sorted(group)), "; ".join(steps))
        )
    return faults


def strongly_connected(graph):
    """The strongly connected groups of the graph (Tarjan's algorithm, without recursion),
    each a set, in the order of their smallest folder."""
    index, low, on_stack, stack, groups = {}, {}, set(), [], []
    for start in sorted(graph):
        if start in index:
            continue
        work = [(start, iter(sorted(graph[start])))]
        index[start] = low[start] = len(index)
        stack.append(start)
        on_stack.add(start)
        while work:
            node, successors = work[-1]
            for succ in successors:
                if succ not in index:
                    index[succ] = low[succ] = len(index)
                    stack.append(succ)
                    on_stack.add(succ)
                    work.append((succ, iter(sorted(graph[succ]))))
                    break
                if succ in on_stack:
                    low[node] = min(low[node], index[succ])
            else:
                work.pop()
                if work:
                    parent = work[-1][0]
                    low[parent] = min(low[parent], low[node])
                if low[node] == index[node]:
                    group = set()
                    while True:
                        member = stack.pop()
                        on_stack.discard(member)
                        group.add(member)
                        if member == node:
                            break
                    groups.append(group)
    return sorted(groups, key=min)


def shortest_cycle(graph, start, group):
    """The shortest path within the group from start back to start, as the list of its
    folders (start first and last)."""
    came_from = {}
    frontier = [start]
    while frontier:
        following = []
        for node in frontier:
            for succ in sorted(graph[node]):
                if succ not in group:
                    continue
                if succ == start:
                    path = [node]
                    while path[-1] != start:
                        path.append(came_from[path[-1]])
                    return path[::-1] + [start]
                if succ not in came_from:
                    came_from[succ] = node
                    following.append(succ)
        frontier = following
    raise AssertionError("a strongly connected group without a cycle through " + start)


def check_rows(root, table, used):
    """The rows that say more than the tree holds: a folder that does not exist, a layer
    that may include another that none of its files includes."""
    faults = []
    for prefix, layer in sorted(table.prefixes):
        if not os.path.isdir(os.path.join(root, prefix)):
            faults.append("%s: the folder %s of layer %s does not exist" % (table.name, prefix, layer))
    for layer, may in table.allowed.items():
        for other in may or []:
            if other not in used[layer]:
                faults.append("%s: layer %s may include %s, but none of its files does" % (table.name, layer, other))
    return faults


def self_test():
    """Checks the checker. The include rules run with the real table on small trees: a tree
    that keeps the rules must pass and each tree that breaks one must fail, naming the
    include. The rules on rows and on cycles between top-level folders run with small tables
    of their own."""

    def make(root, files):
        for path, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                f.write(text)

    def run_includes(files):
        with tempfile.TemporaryDirectory() as root:
            make(root, files)
            return check_includes(root, Table(TABLE, TABLE_NAME))[0]

    def run_rows(table_text, files):
        with tempfile.TemporaryDirectory() as root:
            make(root, files)
            table = os.path.join(root, "layers.txt")
            with open(table, "w", encoding="utf-8") as f:
                f.write(table_text)
            return [fault.replace(table, "TABLE") for fault in check(root, Table(table))]

    include_cases = [
        ("includes downwards and within a layer",
         {"stores/favorites/a.h": '#include "services/query/q.h"\n#include "stores/suggestion/s.h"\n',
          "runtime/net/n.cc": '#include "runtime/core/c.h"\n#include "sdk/network/s.h"\n',
          "stores/x.cc": '#include "stores/history/h.h"\n#include "bindings/vm_entry.h"\n',
          "vesk/p.cc": '#include "runtime/io/s.h"\n',
          "runtime/graphics/codecs/j.cc": '#include "runtime/core/c.h"\n',
          "runtime/vm/v_test.cc": '#include "runtime/vm/asm/dovra_asm.h"\n',
          "tools/x/y.cc": '#include "stores/history/h.h"\n'},
         None),
        ("a store including the page client",
         {"stores/bookmarks/b.h": '#include "sdk/base/s.h"\n#include "vesk/engine/e.h"\n'},
         'stores/bookmarks/b.h:2: includes "vesk/engine/e.h"'),
        ("the bindings including a store",
         {"bindings/b.cc": '  #  include "stores/history/h.h"\n'}, 'bindings/b.cc:1: includes "stores/history/h.h"'),
        ("the runtime including a service",
         {"runtime/core/c.cc": '#include "services/text/t.h"\n'}, 'runtime/core/c.cc:1: includes "services/text/t.h"'),
        ("the runtime including the page client",
         {"runtime/host/h.cc": '#include "vesk/v.h"\n'}, 'runtime/host/h.cc:1: includes "vesk/v.h"'),
        ("the proxy protocol including the runtime",
         {"kesto/protocol/k.cc": '#include "runtime/core/c.h"\n'}, 'kesto/protocol/k.cc:1: includes "runtime/core/c.h"'),
        ("the sdk including the runtime",
         {"sdk/uikit/u.h": '#include "runtime/core/c.h"\n'}, 'sdk/uikit/u.h:1: includes "runtime/core/c.h"'),
        ("a test including tools",
         {"runtime/vm/v_test.cc": '#include "tools/vark-dump/vark_dump.h"\n'},
         'runtime/vm/v_test.cc:1: includes "tools/vark-dump'),
        ("a top-level folder without a row", {"gadgets/g.cc": "\n"}, "gadgets/g.cc: the folder gadgets/ is in no row"),
        ("an include outside every folder of the table",
         {"stores/a.cc": '#include "gadgets/g.h"\n'}, 'stores/a.cc:1: "gadgets/g.h" is in no folder'),
    ]
    row_cases = [
        ("rows that match the tree", "low - low/\nhigh low high/ high2/\n",
         {"low/a.h": "\n", "high/b.cc": '#include "low/a.h"\n', "high2/c.cc": "\n"}, None),
        ("a row naming a folder that does not exist", "low - low/\nhigh low high/ gone/\n",
         {"low/a.h": "\n", "high/b.cc": '#include "low/a.h"\n'},
         "TABLE: the folder gone/ of layer high does not exist"),
        ("a layer that may include one it never includes", "low - low/\nhigh low high/\n",
         {"low/a.h": "\n", "high/b.cc": '#include "high/c.h"\n'},
         "TABLE: layer high may include low, but none of its files does"),
        ("a sub-folder on a higher floor knotting two top-level folders that no row has in a cycle",
         "base - base/\nupper base upper/\nlifted upper base/lifted/\n",
         {"base/b.h": "\n", "upper/u.h": '#include "base/b.h"\n', "base/lifted/l.cc": '\n#include "upper/u.h"\n'},
         "the top-level folders base upper include each other in a cycle: "
         'base -> upper (base/lifted/l.cc:2 includes "upper/u.h"); upper -> base (upper/u.h:1 includes "base/b.h")'),
        ("a cycle through three top-level folders, each edge named once by its first include",
         "a - a/\nb a b/\nc b c/\nup c a/up/\n",
         {"a/a.h": "\n", "b/b.h": '#include "a/a.h"\n', "b/c.cc": '#include "a/a.h"\n',
          "c/c.h": '#include "b/b.h"\n', "a/up/u.cc": '#include "c/c.h"\n'},
         "the top-level folders a b c include each other in a cycle: "
         'a -> c (a/up/u.cc:1 includes "c/c.h"); c -> b (c/c.h:1 includes "b/b.h"); b -> a (b/b.h:1 includes "a/a.h")'),
        ("a sub-folder on a higher floor whose top-level folder nothing includes back",
         "low - low/\nhigh low high/ low/high/\n",
         {"low/l.h": "\n", "high/h.h": "\n", "low/high/x.cc": '#include "low/l.h"\n#include "high/h.h"\n'}, None),
        ("a top-level folder in no row of the table given", "low - low/\n",
         {"low/a.h": "\n", "other/o.cc": "\n"}, "other/o.cc: the folder other/ is in no row of TABLE"),
        ("an include outside every folder of the table given", "low - low/\n",
         {"low/a.cc": '#include "gone/g.h"\n'}, 'low/a.cc:1: "gone/g.h" is in no folder of TABLE'),
    ]
    cases = [(name, lambda files=files: run_includes(files), expected) for name, files, expected in include_cases]
    cases += [(name, lambda text=text, files=files: run_rows(text, files), expected)
              for name, text, files, expected in row_cases]
    failed = 0
    for name, run, expected in cases:
        faults = run()
        ok = not faults if expected is None else len(faults) == 1 and faults[0].startswith(expected)
        print("%s: %s" % ("ok" if ok else "FAILED", name))
        if not ok:
            failed += 1
            print("  expected %s, got:" % ("no fault" if expected is None else repr(expected)))
            for fault in faults:
                print("    " + fault)
    return 1 if failed else 0


def usage():
    lines = __doc__.strip().splitlines()
    at = next(i for i, line in enumerate(lines) if "check_layers.py" in line)
    return "usage: " + lines[at].strip() + "\n" + "\n".join(lines[at + 1:] + [""] + lines[:at]).rstrip() + "\n"


def main(argv):
    if any(a in ("--help", "-h") for a in argv[1:]):
        sys.stdout.write(usage())
        return 0
    if argv[1:] == ["--self-test"]:
        return self_test()
    table = None
    args = argv[1:]
    if len(args) == 3 and args[0] == "--table":
        table, args = args[1], args[2:]
    if len(args) != 1 or args[0].startswith("-"):
        what = "unknown option " + args[0] if args and args[0].startswith("-") else "expected one source root"
        sys.stderr.write("check_layers.py: %s\n%s" % (what, usage()))
        return 2
    table = Table(table) if table else Table(TABLE, TABLE_NAME)
    faults = check(os.path.abspath(args[0]), table)
    for fault in faults:
        print(fault)
    if faults:
        print("%d include(s) break the layers of %s" % (len(faults), table.name))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
