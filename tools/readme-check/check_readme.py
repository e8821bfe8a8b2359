#!/usr/bin/env python3
"""The README as a newcomer follows it.

    check_readme.py SOURCE_ROOT BUILD_DIR PROGRAMS_FILE
    check_readme.py --self-test

PROGRAMS_FILE has one line per program of the build: its target's name, a tab, and the file
the target builds (the build writes it). Checks:

  - every program path under the build folder the README names ("build/main/tools/...") is
    built by a command the README gives ("cmake --build build/main --target NAME"): a
    newcomer who runs that command finds the program at that path;
  - every target such a command names is a program of the build;
  - the Layout section's map names every folder of the tree that holds a CMakeLists.txt and
    every folder of tools/, and every folder it names exists.

Prints each problem on a line of its own and exits 1 when there is one.
"""
import os
import re
import sys
import tempfile

# A program path as the README gives it: under the build folder `make run` and `make test`
# use, up to the first character that ends a path in the text.
PATH = re.compile(r"build/main/((?:tools|app)/[A-Za-z0-9_./-]*[A-Za-z0-9_-])")
COMMAND = re.compile(r"cmake --build build/main --target ([A-Za-z0-9_.-]+)")
# A folder named in the map: `folder/`, at the start of an entry.
MAP_ENTRY = re.compile(r"^\s*- `([a-z0-9_./-]+)/`", re.MULTILINE)
SKIPPED = {".git", "build"}


def read_programs(path, build):
    """Target name -> the file it builds, relative to the build folder."""
    programs = {}
    with open(path) as f:
        for line in f:
            if not line.strip():
                continue
            name, built = line.rstrip("\n").split("\t")
            programs[name] = os.path.relpath(built, build)
    return programs


def layout_section(text):
    start = text.find("\n## Layout")
    if start < 0:
        return ""
    end = text.find("\n## ", start + 1)
    return text[start:] if end < 0 else text[start:end]


def tree_folders(root):
    """Folders of the tree the map must name: those holding a CMakeLists.txt, and those of
    tools/."""
    folders = set()
    for here, subfolders, files in os.walk(root):
        subfolders[:] = sorted(d for d in subfolders if not (here == root and d in SKIPPED))
        rel = os.path.relpath(here, root)
        if rel != "." and "CMakeLists.txt" in files:
            folders.add(rel)
    tools = os.path.join(root, "tools")
    if os.path.isdir(tools):
        folders.update("tools/" + d for d in os.listdir(tools) if os.path.isdir(os.path.join(tools, d)))
    return folders


def problems(root, build, programs_file):
    with open(os.path.join(root, "README.md")) as f:
        text = f.read()
    programs = read_programs(programs_file, build)
    found = []
    targets = COMMAND.findall(text)
    for target in sorted(set(targets)):
        if target not in programs:
            found.append("the README builds `%s`, which is no program of the build" % target)
    built = {programs[t] for t in targets if t in programs}
    for path in sorted(set(PATH.findall(text))):
        if path not in programs.values():
            found.append("the README names build/main/%s, which no program of the build is" % path)
        elif path.startswith("tools/") and path not in built:
            found.append("the README names build/main/%s, but no command it gives builds it "
                         "(cmake --build build/main --target NAME)" % path)
    layout = layout_section(text)
    if not layout:
        found.append("the README has no Layout section")
    named = set(MAP_ENTRY.findall(layout)) | set(re.findall(r"`([a-z0-9_./-]+)/`", layout))
    for folder in sorted(tree_folders(root) - named):
        found.append("the README's map does not name %s/" % folder)
    for folder in sorted(set(MAP_ENTRY.findall(layout))):
        if not os.path.isdir(os.path.join(root, folder)):
            found.append("the README's map names %s/, which does not exist" % folder)
    return found


def self_test():
    """The check fails on a README that breaks each rule, and passes on one that keeps them."""
    with tempfile.TemporaryDirectory() as root:
        build = os.path.join(root, "build", "main")
        for folder in ("tools/alpha", "tools/beta", "lib/core", "lib/core/testing"):
            os.makedirs(os.path.join(root, folder))
        for folder in ("tools/alpha", "lib/core", "lib/core/testing"):
            open(os.path.join(root, folder, "CMakeLists.txt"), "w").close()
        programs_file = os.path.join(root, "programs.txt")
        with open(programs_file, "w") as f:
            f.write("alpha\t%s/tools/alpha/alpha\n" % build)
            f.write("beta-tool\t%s/tools/beta/cli/beta\n" % build)
        good = ("# T\n\n`build/main/tools/alpha/alpha --help`; "
                "`cmake --build build/main --target alpha`\n"
                "- `cmake --build build/main --target beta-tool`: `build/main/tools/beta/cli/beta`\n\n"
                "## Layout\n\n- `lib/core/`: core\n  - `lib/core/testing/`: doubles\n"
                "- `tools/alpha/`: alpha\n- `tools/beta/`: beta\n")
        cases = [
            ("sound", good, []),
            ("a path no command builds", good.replace("- `cmake --build build/main --target beta-tool`: ", "- "),
             ["build/main/tools/beta/cli/beta, but no command"]),
            ("a command of another program", good.replace("--target beta-tool", "--target alpha"),
             ["build/main/tools/beta/cli/beta, but no command"]),
            ("a target that is no program", good.replace("--target alpha`", "--target gamma`"),
             ["builds `gamma`", "build/main/tools/alpha/alpha, but no command"]),
            ("a path no program is", good.replace("tools/alpha/alpha --help", "tools/alpha/alpah --help"),
             ["build/main/tools/alpha/alpah, which no program"]),
            ("a testing folder left out", good.replace("  - `lib/core/testing/`: doubles\n", ""),
             ["does not name lib/core/testing/"]),
            ("a tools folder left out", good.replace("- `tools/beta/`: beta\n", ""), ["does not name tools/beta/"]),
            ("a folder that is gone", good + "- `lib/gone/`: nothing\n", ["names lib/gone/, which does not exist"]),
        ]
        failed = False
        for name, readme, expected in cases:
            with open(os.path.join(root, "README.md"), "w") as f:
                f.write(readme)
            found = problems(root, build, programs_file)
            missing = [e for e in expected if not any(e in p for p in found)]
            if missing or len(found) != len(expected):
                print("self-test %s: expected %s, found %s" % (name, expected, found))
                failed = True
        if failed:
            sys.exit(1)
        print("check_readme.py: self-test passed")


def main():
    if sys.argv[1:] == ["--self-test"]:
        self_test()
        return
    if len(sys.argv) != 4:
        print("usage: check_readme.py SOURCE_ROOT BUILD_DIR PROGRAMS_FILE | --self-test", file=sys.stderr)
        sys.exit(2)
    found = problems(*sys.argv[1:])
    for problem in found:
        print(problem)
    if found:
        sys.exit(1)
    print("README: every program path is built by a command it gives, and its map names every folder")


if __name__ == "__main__":
    main()
