#!/usr/bin/env python3
"""Runs a command with an X server of its own: Xvfb started on a display number that the
server itself picks and reports (-displayfd), so that any number of these run side by side
(the suite at many jobs) without two ever taking one display, as `xvfb-run -a` can when
two pick a free number at once. With DISPLAY already set the command runs as it is.

    with_display.py [--screen WxHxD] COMMAND [ARG...]

Ends with the command's status (or 128 + the signal that ended it); the server is stopped
whatever the command did. Exits 127 when Xvfb cannot be started, naming why.
"""
import os
import signal
import subprocess
import sys


def main():
    args = sys.argv[1:]
    screen = "1280x1024x24"
    if args[:1] == ["--screen"] and len(args) >= 2:
        screen, args = args[1], args[2:]
    if not args:
        sys.exit("usage: with_display.py [--screen WxHxD] COMMAND [ARG...]")
    if os.environ.get("DISPLAY"):
        os.execvp(args[0], args)
    read, write = os.pipe()
    try:
        # -noreset: a run that ends its program and starts it again leaves the server
        # without a client in between, and a server that resets then refuses the program
        # that connects while it does.
        server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", screen, "-nolisten", "tcp",
                                   "-noreset"],
                                  pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    except OSError as error:
        print("with_display.py: Xvfb cannot be started: %s" % error, file=sys.stderr)
        sys.exit(127)
    os.close(write)
    number = b""
    with os.fdopen(read, "rb") as reply:
        while not number.endswith(b"\n"):
            byte = reply.read(1)
            if not byte:
                break
            number += byte
    if not number.strip().isdigit():
        server.kill()
        server.wait()
        print("with_display.py: Xvfb named no display (it ended with %s)" % server.returncode, file=sys.stderr)
        sys.exit(127)
    # No one reads the accessibility tree of a server of the command's own: GTK's bridge to
    # the accessibility bus stays off, as it does in the test programs' own servers (it would
    # keep its bus connection for the life of the process, which sanitized runs report).
    env = dict(os.environ, DISPLAY=":" + number.strip().decode(), NO_AT_BRIDGE="1", GTK_A11Y="none")
    # The command's own interrupt or termination reaches it; the server goes after it.
    ignored = {sig: signal.signal(sig, signal.SIG_IGN) == signal.SIG_IGN for sig in (signal.SIGINT, signal.SIGTERM)}

    def given_signals():
        # The command starts with the signals as this script was given them, not ignored
        # for the moment as here: it, and what it starts, must still end on them.
        for sig, was_ignored in ignored.items():
            signal.signal(sig, signal.SIG_IGN if was_ignored else signal.SIG_DFL)

    try:
        child = subprocess.Popen(args, env=env, preexec_fn=given_signals)
        for sig in (signal.SIGINT, signal.SIGTERM):
            signal.signal(sig, lambda received, frame: child.send_signal(received))
        status = child.wait()
    finally:
        server.terminate()
        try:
            server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()
    sys.exit(status if status >= 0 else 128 - status)


if __name__ == "__main__":
    main()
