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
  - the map names every folder of the tree that holds a CMakeLists.txt and every folder of
    tools/, and every folder it names exists. The map is the Layout section's list of the
    top-level folders, and the README.md of each top-level folder for the folders under it:
    a folder is named in the README of its top-level folder, which the Layout names.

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


def named_folders(text):
    """Folders a map names: each `folder/` in it, and the entries it lists (`folder/` at the
    start of an entry), which must exist."""
    return set(re.findall(r"`([a-z0-9_./-]+)/`", text)), set(MAP_ENTRY.findall(text))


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
    named, entries = named_folders(layout)
    maps = {}  # top-level folder -> what its README names, None without one
    folders = tree_folders(root)
    for top in sorted({folder.split("/")[0] for folder in folders} - named):
        found.append("the README's map does not name %s/" % top)
    for folder in sorted(folders):
        top = folder.split("/")[0]
        if folder == top or top not in named:
            continue
        if top not in maps:
            maps[top] = None
            readme = os.path.join(root, top, "README.md")
            if os.path.isfile(readme):
                with open(readme) as f:
                    maps[top] = named_folders(f.read())
                entries |= maps[top][1]
        if maps[top] is None:
            found.append("%s/ holds %s/, but has no README.md to name it" % (top, folder))
        elif folder not in maps[top][0]:
            found.append("%s/README.md does not name %s/" % (top, folder))
    for folder in sorted(entries):
        if not os.path.isdir(os.path.join(root, folder)):
            found.append("the map names %s/, which does not exist" % folder)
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
                "## Layout\n\n- `lib/`: the library (`lib/README.md`)\n- `tools/`: tools\n")
        rooms = {"lib": "# lib/\n\n- `lib/core/`: core\n- `lib/core/testing/`: doubles\n",
                 "tools": "# tools/\n\n- `tools/alpha/`: alpha\n- `tools/beta/`: beta\n"}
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
            ("a testing folder left out", good, ["lib/README.md does not name lib/core/testing/"],
             {"lib": rooms["lib"].replace("- `lib/core/testing/`: doubles\n", "")}),
            ("a tools folder left out", good, ["tools/README.md does not name tools/beta/"],
             {"tools": rooms["tools"].replace("- `tools/beta/`: beta\n", "")}),
            ("a folder that is gone", good, ["names lib/gone/, which does not exist"],
             {"lib": rooms["lib"] + "- `lib/gone/`: nothing\n"}),
            ("a top-level folder left out", good.replace("- `lib/`: the library (`lib/README.md`)\n", ""),
             ["the README's map does not name lib/"]),
            ("a top-level folder that is gone", good + "- `gone/`: nothing\n", ["names gone/, which does not exist"]),
            ("a top-level folder without its README", good,
             ["lib/ holds lib/core/, but has no README.md", "lib/ holds lib/core/testing/, but has no README.md"],
             {"lib": None}),
        ]
        failed = False
        for name, readme, expected, *changed in cases:
            with open(os.path.join(root, "README.md"), "w") as f:
                f.write(readme)
            for room, room_readme in dict(rooms, **(changed[0] if changed else {})).items():
                path = os.path.join(root, room, "README.md")
                if room_readme is None:
                    if os.path.exists(path):
                        os.remove(path)
                    continue
                with open(path, "w") as f:
                    f.write(room_readme)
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
