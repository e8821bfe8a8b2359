#!/usr/bin/env python3
"""zarvo in the Normal mode against pages that go wrong after their head: the loopback
test server's hostile pages (sdk/network/testing/http_test_server.py), each handed to a
headless zarvo in a fresh home as another application would, after a sound page. zarvo
must end normally every time, and a hostile page must never finish as a complete page
(the root controller logs one finished page load fewer than for the sound page: the first
tab's own); the gzip bomb must be refused by the loader. A page that stalls is not run
here: its load would wait for the request's minute-long time-out (the loader's tests show
it with a short one).

    hostile_run.py BUILD_DIR OUT_DIR
"""
import json
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))

# The sound page first, then the hostile ones with a line their log must hold (or None).
CASES = [
    ("/sample", None),
    ("/hostile/reset", None),
    ("/hostile/short", None),
    ("/hostile/bad-chunk", None),
    ("/hostile/bomb?gib=10", "HTTP loader: the body from 127.0.0.1 decodes to more than 200 times its size: refused"),
]
FINISHED = "root controller: a page load finished"


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: hostile_run.py BUILD_DIR OUT_DIR")
    build, out = sys.argv[1], sys.argv[2]
    if not os.environ.get("DISPLAY") and not os.environ.get("WAYLAND_DISPLAY"):
        # One X server for every run.
        os.execvp("xvfb-run", ["xvfb-run", "-a", sys.executable] + sys.argv)
    zarvo = os.path.join(build, "app", "zarvo", "zarvo")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    server = subprocess.Popen([sys.executable, os.path.join(ROOT, "sdk", "network", "testing", "http_test_server.py"),
                               "--http-only"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    problems = []
    sound = 0
    try:
        port = json.loads(server.stdout.readline())["http"]
        for number, (path, expected) in enumerate(CASES):
            home = os.path.join(out, "home-%d" % number)
            subprocess.run([sys.executable, os.path.join(HERE, "set_browsing_mode.py"), home, "1"], check=True)
            url = "http://127.0.0.1:%d%s" % (port, path)
            try:
                run = subprocess.run([zarvo, "--home", home, "--headless", "--screenshot",
                                      os.path.join(out, "shot-%d.png" % number), "--url", "zarvo-" + url],
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=120)
            except subprocess.TimeoutExpired:
                problems.append("%s: zarvo did not end within two minutes" % path)
                continue
            log = run.stdout
            with open(os.path.join(out, "log-%d.txt" % number), "w") as f:
                f.write(log)
            finished = log.count(FINISHED)
            if run.returncode != 0:
                problems.append("%s: zarvo ended with %d:\n%s" % (path, run.returncode, log))
            elif number == 0:
                sound = finished
                if sound == 0:
                    problems.append("%s: the sound page did not finish:\n%s" % (path, log))
            elif finished >= sound:
                problems.append("%s: the page finished as if it were whole:\n%s" % (path, log))
            elif expected and expected not in log:
                problems.append("%s: no \"%s\" in the log:\n%s" % (path, expected, log))
            print("%s: %d finished page loads" % (path, finished), flush=True)
    finally:
        server.stdin.close()
        server.wait(timeout=10)
    if problems:
        sys.exit("\n\n".join(problems))


if __name__ == "__main__":
    main()
