#!/usr/bin/env python3
"""zarvo in the Vesk mode on the sample page of the test page server, headless: once the
page is on screen, one finger taps its Find button. The page server must be sent the
page's form, once, beginning with the point of the tap in the page, and zarvo must end
normally.

    vesk_form_run.py BUILD_DIR OUT_DIR
"""
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
WITH_DISPLAY = os.path.join(HERE, "..", "..", "..", "tools", "with-display", "with_display.py")
URL = "http://sample.zarvo/index.html"
# The sample page's Find button on the phone's screen (points): white "Find" on blue, below
# the title bar.
FIND = "274,389"


def sample_server(build, out):
    """The test page server on the sample page, logging the forms it is sent, and a fresh
    Vesk-mode home naming it: (server process, home, the file of forms sent)."""
    home = os.path.join(out, "home")
    subprocess.run([sys.executable, os.path.join(HERE, "set_browsing_mode.py"), home, "3"], check=True)
    document = os.path.join(out, "sample.vark")
    subprocess.run([os.path.join(build, "tools", "vesk-fetch", "vesk-sample-page"), document], check=True,
                   stdout=subprocess.DEVNULL)
    posts = os.path.join(out, "posts.txt")
    server = subprocess.Popen([os.path.join(build, "tools", "test-page-server", "test-page-server"), "--document",
                               document, "--log", os.path.join(out, "requests.txt"), "--log-posts", posts],
                              stdout=subprocess.PIPE, text=True)
    addresses = server.stdout.readline().split()
    if len(addresses) != 2:
        server.kill()
        server.wait()
        sys.exit("vesk form run: the test page server gave no addresses")
    os.makedirs(os.path.join(home, "Documents"), mode=0o700, exist_ok=True)
    with open(os.path.join(home, "Documents", "pellix.ini"), "w") as f:
        f.write("[VeskServer]\nSocket=%s\nHttp=%s/\nCluster=0\nDefaultServerType=Socket\nUseEncryption=FALSE\n"
                "[General]\nTrafficRoutingDebug=FALSE\n[Encryption]\nMasterKey=AAAA\n" % tuple(addresses))
    return server, home, posts


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: vesk_form_run.py BUILD_DIR OUT_DIR")
    build, out = sys.argv[1], sys.argv[2]
    zarvo = os.path.join(build, "app", "zarvo", "zarvo")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    server, home, posts = sample_server(build, out)
    try:
        command = [zarvo, "--home", home, "--headless", "--tap", FIND, "--screenshot", os.path.join(out, "after.png"),
                   "--url", "zarvo-" + URL]
        if not os.environ.get("DISPLAY") and not os.environ.get("WAYLAND_DISPLAY"):
            command = [sys.executable, WITH_DISPLAY] + command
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
