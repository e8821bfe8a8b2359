#!/usr/bin/env python3
"""zarvo in the Vesk mode on the sample page of the test page server, headless: once the
page is on screen, one finger taps its Find button. The page server must be sent the
page's form, once, beginning with the point of the tap in the page, and zarvo must end
normally.

    vesk_form_run.py BUILD_DIR OUT_DIR
"""
import os
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing written beside the sources
import support  # noqa: E402

# The sample page's Find button on the phone's screen (points): white "Find" on blue, below
# the title bar.
FIND = "274,389"


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: vesk_form_run.py BUILD_DIR OUT_DIR")
    build, out = sys.argv[1], sys.argv[2]
    support.fresh_folder(out)
    server, home, posts = support.vesk_form_server(build, out)
    try:
        command = support.display() + [support.zarvo_program(build), "--home", home, "--headless", "--tap", FIND,
                                       "--screenshot", os.path.join(out, "after.png"),
                                       "--url", "zarvo-" + support.SAMPLE_URL]
        run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=180)
    finally:
        server.kill()
        server.wait()
    sent = open(posts).read().splitlines() if os.path.exists(posts) else []
    problems = []
    if run.returncode != 0:
        problems.append("zarvo ended with %d" % run.returncode)
    if len(sent) != 1:
        problems.append("the page server was sent %d forms, not one: %r" % (len(sent), sent))
    elif not sent[0].startswith("x=274&y=330"):
        problems.append("the form sent does not begin with the tap's point in the page: %r" % sent[0])
    if problems:
        sys.exit("\n".join(problems) + "\n(zarvo's log:)\n" + run.stdout[-4000:])
    print("vesk form run: the Find button sent %r" % sent[0])


if __name__ == "__main__":
    main()
