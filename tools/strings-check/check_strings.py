#!/usr/bin/env python3
"""The strings check: reads every "IDS_" key that the system's code under the source root
hands to the localized-text lookup and fails when bundle/en.lproj/Localizable.strings has
no text for it, when its text is empty or the key itself (what the lookup answers for a
missing key, so the user would read the key), or when code builds a key from pieces,
which no check could follow.

Keys reach the lookup as string literals: passed directly, kept in a named constant or in
a table of keys and actions. So every literal "IDS_..." in the code counts as used. Tests,
their doubles, benchmarks and fuzz targets are not the system's code and may name keys the
table lacks on purpose.

    check_strings.py ROOT          check the tree at ROOT
    check_strings.py --self-test   check the checker on small trees of its own

Exit status 0 when every key has a text, 1 with one line per fault otherwise, 2 for bad
options.
"""

import os
import plistlib
import re
import sys
import tempfile

# The system's code and the VM program's sources, which may call the strings table too.
SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp", ".inc", ".mm", ".dasm")
KEY = re.compile(r'"(IDS_[A-Z0-9_]*)"')
# String literals and comments, in the order they begin; comments give way to blanks (their
# line breaks kept) so that a comment that speaks of "IDS_" keys is not taken as code.
C_TOKENS = re.compile(r'R"([^()\\\s]{0,16})\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'|//[^\n]*|/\*.*?\*/',
                      re.S)
ASM_TOKENS = re.compile(r'"(?:\\.|[^"\\\n])*"|;[^\n]*')
TABLE_NAME = "bundle/en.lproj/Localizable.strings"
NOT_THE_SYSTEMS = ("tests/", "fuzz/", "bench/")


def is_test(path):
    name = os.path.basename(path)
    stem = os.path.splitext(name)[0]
    return (path.startswith(NOT_THE_SYSTEMS) or "/testing/" in "/" + path or stem.endswith("_test")
            or stem.endswith("_unittest"))


def source_files(root):
    """Paths from the root of the system's source files; build trees and hidden folders are
    skipped."""
    for folder, subfolders, files in os.walk(root):
        subfolders[:] = sorted(
            d
            for d in subfolders
            if not d.startswith(".") and not os.path.exists(os.path.join(folder, d, "CMakeCache.txt"))
            and not (folder == root and d == "build")
        )
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                path = os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")
                if not is_test(path):
                    yield path


def without_comments(path, text):
    tokens = ASM_TOKENS if path.endswith(".dasm") else C_TOKENS
    return tokens.sub(lambda m: m.group(0) if m.group(0)[0] in "\"'R" else "\n" * m.group(0).count("\n"), text)


def used_keys(root):
    """{key: first "path:line" using it}, and the faults of keys built from pieces."""
    used, faults = {}, []
    for path in source_files(root):
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            text = without_comments(path, f.read())
        for number, line in enumerate(text.split("\n"), 1):
            for key in KEY.findall(line):
                where = "%s:%d" % (path, number)
                if key == "IDS_" or key.endswith("_"):
                    faults.append('%s: the key "%s..." is built from pieces: name each key whole' % (where, key))
                else:
                    used.setdefault(key, where)
    return used, faults


def check(root):
    table_path = os.path.join(root, TABLE_NAME)
    try:
        with open(table_path, "rb") as f:
            table = plistlib.load(f)
    except (OSError, plistlib.InvalidFileException, ValueError) as e:
        return ["%s: cannot be read: %s" % (TABLE_NAME, e)]
    if not isinstance(table, dict):
        return ["%s: is not a dictionary of keys and texts" % TABLE_NAME]
    used, faults = used_keys(root)
    for key, where in sorted(used.items(), key=lambda item: item[1]):
        text = table.get(key)
        if text is None:
            faults.append('%s: "%s" has no text in %s' % (where, key, TABLE_NAME))
        elif not isinstance(text, str) or not text.strip() or text == key:
            faults.append('%s: "%s" has no readable text in %s' % (where, key, TABLE_NAME))
    return faults


def self_test():
    """Checks the checker on small trees: one that gives every key a text must pass, and
    each that breaks a rule must fail, naming the file and the key."""

    def table(entries):
        return plistlib.dumps(entries, fmt=plistlib.FMT_XML).decode("utf-8")

    def run(files):
        with tempfile.TemporaryDirectory() as root:
            for path, text in files.items():
                os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
                with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                    f.write(text)
            return check(root)

    texts = table({"IDS_OK_BUTTON": "OK", "IDS_TITLE": "Title"})
    cases = [
        ("every key of the code has a text",
         {TABLE_NAME: texts, "toolkit/a.cc": 'Text("IDS_OK_BUTTON");\nconstexpr char k[] = "IDS_TITLE";\n',
          "toolkit/a_test.cc": 'Text("IDS_ONLY_IN_A_TEST");\n', "toolkit/testing/fake.h": '"IDS_FAKE"\n',
          "tests/x/y.cc": '"IDS_OTHER"\n', "toolkit/a.h": '// texts are "IDS_" keys, "IDS_NOT_A_KEY"\n/* "IDS_X"\n */ f("//", "IDS_OK_BUTTON");\n',
          "tools/ui-dat/ui.dasm": '; "IDS_" keys\n  push "IDS_TITLE" ; "IDS_NONE"\n'},
         None),
        ("a key without a text", {TABLE_NAME: texts, "titlebar/b.cc": '\n  Text("IDS_URL_TEXT_FIELD_HINT"));\n'},
         'titlebar/b.cc:2: "IDS_URL_TEXT_FIELD_HINT" has no text'),
        ("a key after a comment and a literal", {TABLE_NAME: texts, "app/g.cc": '/* a\n */ f("http://x", "IDS_AFTER");\n'},
         'app/g.cc:2: "IDS_AFTER" has no text'),
        ("a key after a raw string", {TABLE_NAME: texts, "app/h.cc": 'auto s = R"js(a // " /* b)js"; g("IDS_AFTER_RAW");\n'},
         'app/h.cc:1: "IDS_AFTER_RAW" has no text'),
        ("a key in a table of keys", {TABLE_NAME: texts, "browser/c.cc": '{{"IDS_OK_BUTTON", 1}, {"IDS_CTX_MENU_COPY", 2}}\n'},
         'browser/c.cc:1: "IDS_CTX_MENU_COPY" has no text'),
        ("a key of the VM program", {TABLE_NAME: texts, "tools/ui-dat/ui.dasm": '  push "IDS_PROGRAM_KEY"\n'},
         'tools/ui-dat/ui.dasm:1: "IDS_PROGRAM_KEY" has no text'),
        ("a key whose text is the key", {TABLE_NAME: table({"IDS_SAME": "IDS_SAME"}), "app/d.cc": '"IDS_SAME"\n'},
         'app/d.cc:1: "IDS_SAME" has no readable text'),
        ("a key whose text is empty", {TABLE_NAME: table({"IDS_EMPTY": " "}), "app/d.cc": '"IDS_EMPTY"\n'},
         'app/d.cc:1: "IDS_EMPTY" has no readable text'),
        ("a key built from pieces", {TABLE_NAME: texts, "app/e.cc": 'Text(std::string("IDS_SETTINGS_") + name)\n'},
         'app/e.cc:1: the key "IDS_SETTINGS_..." is built from pieces'),
        ("a table that is not a property list", {TABLE_NAME: "x", "app/f.cc": '"IDS_OK_BUTTON"\n'},
         TABLE_NAME + ": cannot be read"),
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
    if any(a in ("--help", "-h") for a in argv[1:]):
        sys.stdout.write(__doc__)
        return 0
    if argv[1:] == ["--self-test"]:
        return self_test()
    args = argv[1:]
    if len(args) != 1 or args[0].startswith("-"):
        sys.stderr.write("check_strings.py: expected one source root\n" + __doc__)
        return 2
    root = os.path.abspath(args[0])
    faults = check(root)
    for fault in faults:
        print(fault)
    if faults:
        print("%d fault(s) in the texts of %s" % (len(faults), TABLE_NAME))
        return 1
    used, _ = used_keys(root)
    print("%d keys, each with a text in %s" % (len(used), TABLE_NAME))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
