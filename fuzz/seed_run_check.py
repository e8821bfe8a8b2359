#!/usr/bin/env python3
"""The seed runner (seed_run_main.cc) under an entry point that writes each input it is
given (seed_run_check.cc):

    seed_run_check.py SEED_RUN_CHECK OUT_DIR

A folder of seeds runs the empty input and then each seed once, in name order, whatever
else the folder holds, and the runner says how many seeds ran; a folder that yields no seed
(empty, or holding only a folder), a path that is not there, and no path at all fail the
run, naming why, before any input runs.

Exits 1 with the reason on the first check that fails.
"""
import os
import shutil
import subprocess
import sys


def fail(reason):
    print(f"seed run check: {reason}", file=sys.stderr)
    sys.exit(1)


def run(check, *paths):
    done = subprocess.run([check, *paths], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
    return done.returncode, done.stdout.decode(), done.stderr.decode()


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: seed_run_check.py SEED_RUN_CHECK OUT_DIR")
    check, out = sys.argv[1], sys.argv[2]
    shutil.rmtree(out, ignore_errors=True)
    seeds = os.path.join(out, "seeds")
    os.makedirs(os.path.join(seeds, "a folder"))
    for name, data in (("b", b"beta"), ("a", b"alpha"), ("c", b"\x00\xff")):
        with open(os.path.join(seeds, name), "wb") as f:
            f.write(data)
    with open(os.path.join(seeds, "a folder", "inner"), "wb") as f:
        f.write(b"not a seed of this folder")

    status, inputs, said = run(check, seeds)
    if status != 0:
        fail(f"a folder of three seeds ended with {status}: {said}")
    want = ["input ", "input " + b"alpha".hex(), "input " + b"beta".hex(), "input 00ff"]
    if inputs.splitlines() != want:
        fail(f"a folder of three seeds ran {inputs.splitlines()}, not {want}")
    if "3 seeds ran" not in said:
        fail(f"the runner does not say that 3 seeds ran: {said}")

    empty = os.path.join(out, "empty")
    os.makedirs(empty)
    nested = os.path.join(out, "nested")
    os.makedirs(os.path.join(nested, "inner"))
    cases = [
        ("an empty folder", [empty], "no seed in this folder"),
        ("a folder holding only a folder", [nested], "no seed in this folder"),
        ("a seed folder beside an empty one", [seeds, empty], "no seed in this folder"),
        ("a path that is not there", [os.path.join(out, "missing")], "cannot be read"),
        ("no path", [], "no seed folder or file named"),
    ]
    for name, paths, why in cases:
        status, inputs, said = run(check, *paths)
        if status == 0:
            fail(f"{name}: the run passed")
        if why not in said:
            fail(f"{name}: the runner does not say {why!r}: {said}")
        if inputs:
            fail(f"{name}: inputs ran before the run failed: {inputs.splitlines()}")
    print("seed run check: every seed of a folder ran once; folders without seeds failed the run")


if __name__ == "__main__":
    main()
