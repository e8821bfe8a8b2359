#!/usr/bin/env python3
"""speed-dial twice on one home: the first run adds five sites, drags the first site to the
third site's slot, drops a site onto another (a new folder) and one onto the recycle target;
the second run lists what it loads, which must be the first run's result. A third run files a
site into the folder, opens it in place, moves that site to the front inside it and names it;
the run after it must load that."""
import subprocess
import sys
import tempfile


def run(program, home, *actions):
    done = subprocess.run([program, "--home", home, *actions], capture_output=True, text=True, timeout=240)
    if done.returncode != 0:
        sys.exit(f"speed-dial {' '.join(actions)} failed ({done.returncode}): {done.stderr[-2000:]}")
    return done.stdout.splitlines()


def main():
    program = sys.argv[1]
    with tempfile.TemporaryDirectory() as home:
        adds = []
        for name in "abcde":
            adds += ["--add", name, f"http://{name}.example/"]
        listed = run(program, home, *adds, "--list")
        # The bookmarks folder is always first.
        expected = [f"{n} http://{n}.example/" for n in "abcde"]
        if listed[1:] != expected:
            sys.exit(f"after adding: {listed}")
        # Positions count the bookmarks folder: the first site is at 1, the third at 3.
        first = run(program, home, "--drag", "1", "3", "--list")
        if [line.split()[0] for line in first[1:]] != ["b", "c", "a", "d", "e"]:
            sys.exit(f"after the drag: {first}")
        second = run(program, home, "--drop", "5", "4", "--drag", "1", "bin", "--list")
        wanted = ["c", "a", "[]", "d", "e"]
        if [line.split()[0] for line in second[1:]] != wanted:
            sys.exit(f"after the folder and the recycling: {second}")
        again = run(program, home, "--list")
        if again != second:
            sys.exit(f"the restart loaded {again}, not {second}")
        # c filed into the folder, which opens in place at 2; c goes to the front inside it
        # and the folder is named.
        third = run(program, home, "--drop", "1", "3", "--open", "2", "--drag-in", "2", "0", "--rename", "Work",
                    "--list")
        if third[1:] != ["a http://a.example/", "[Work]", "  c http://c.example/", "  d http://d.example/",
                         "  e http://e.example/"]:
            sys.exit(f"after filing, reordering and naming in the folder: {third}")
        last = run(program, home, "--list")
        if last != third:
            sys.exit(f"the restart loaded {last}, not {third}")


if __name__ == "__main__":
    main()
