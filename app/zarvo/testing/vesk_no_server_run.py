#!/usr/bin/env python3
"""zarvo in the Vesk mode with page servers that do not serve, as a person meets them.

A page server that is not there: zarvo's desktop window under an X server of its own
(Xvfb), in a fresh home whose runtime settings name a page server on a loopback port
nothing listens on; the address field is tapped, an address typed and Return pressed
(xdotool), and the window's pixels read back (ImageMagick's import). From the tap on, the
title bar shows the load: the progress bar in the Vesk mode's green, the typed address with
the stop button, its progress line moving on while the refused connection waits to be tried
again. The load stays under way until it fails, within the connection's minute,
naming the page server and why in the log; once the failure's question is on screen its
Retry is tapped. By then a relay of this script listens on that port: it holds the retried
connection until the window has shown that load too (the address still in the field, the
stop button, the progress bar), then joins it to the sample page server, so the retried
load finishes with the sample page, which the page server was asked for.

A page server whose name cannot be found: the same window, an address typed and Return
pressed; the failure's question is on screen within two seconds (a lookup that fails is not
tried again), naming the server and the lookup, and its Cancel leaves the title bar as it
was before the load: the start page's labels under the field, no progress line.

A page server that takes the connection and never answers: zarvo headless in a fresh home
whose settings name such a server and a short answer timeout, handed the address as if
typed (--open). The load fails once, within the timeout and well before a second attempt
could have timed out, naming the server and that it did not answer within the timeout; the
server is asked once, never again.

Skips (exit 77) when Xvfb or xdotool cannot run here.

    vesk_no_server_run.py BUILD_DIR OUT_DIR
"""
import os
import socket
import subprocess
import sys
import threading
import time

sys.dont_write_bytecode = True  # nothing written beside the sources
import support  # noqa: E402

URL = support.SAMPLE_URL
TYPED = "sample.zarvo/index.html"
STARTED = "root controller: a page load started"
FINISHED = "root controller: a page load finished"
FAILED = "root controller: a page load failed"
# The connection gives up on a server that takes no connection within its connect timer's
# minute; its retries of such a load take about 14 s.
CONNECTION_LIMIT = 60
# The answer timeout of the silent server's run, seconds: its load must fail within it and
# long before a second attempt (after the 7 s wait for the network) could have.
ANSWER_TIMEOUT = 10
# Generous bounds on what takes a moment: the launch, the window settling on a picture.
LAUNCH_LIMIT = 90
WAIT_LIMIT = 30
# Points of the window (zoom 1): the address field, the text band inside it and its stop
# button; the Cancel button of the keyboard bar the field shows while it is edited; the
# progress bar's left end on the title bar's bottom edge; the failure question's box and
# its Retry button.
ADDRESS_FIELD = (160, 37)
EDITING_CANCEL = (280, 332)
ADDRESS_TEXT = (60, 28, 260, 48)
STOP_BUTTON = (293, 38)
PROGRESS_START = (10, 57)
VESK_GREEN = (0x18, 0xB3, 0x3B)
QUESTION_BOX = (160, 250)
RETRY = (227, 333)
CANCEL = (93, 333)
# The title bar from the address field down to below the start page's labels, where the
# progress line runs.
TITLE_BAR = (0, 22, 320, 76)
# A lookup that fails at once must bring its question within this many seconds of Return.
QUESTION_LIMIT = 2
# A load waiting for the page server shows its progress line move on by this many pixels
# within this many seconds.
CREEP_PIXELS = 10
CREEP_LIMIT = 10


def settings(home, server, extra=""):
    support.vesk_settings(home, "socket://" + server, "http://" + server, extra)


def fresh_home(out, name):
    return support.set_browsing_mode(os.path.join(out, name), support.VESK)


class HeldRelay:
    """A listener on the port: each connection it takes waits until release(), then is
    joined to the target port both ways."""

    def __init__(self, port, target):
        self.target = target
        self.taken = threading.Event()
        self.released = threading.Event()
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", port))
        self.listener.listen(8)
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            self.taken.set()
            threading.Thread(target=self.join, args=(client,), daemon=True).start()

    def join(self, client):
        self.released.wait()
        server = socket.create_connection(("127.0.0.1", self.target))
        for a, b in ((client, server), (server, client)):
            threading.Thread(target=pump, args=(a, b), daemon=True).start()

    def close(self):
        self.released.set()
        self.listener.close()


def pump(source, sink):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            sink.sendall(data)
    except OSError:
        pass
    for s in (source, sink):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def progress_length(p):
    """How far the progress line reaches from the window's left edge, in pixels."""
    if p is None:
        return 0
    x, y = PROGRESS_START
    length = 0
    while length < support.WIDTH and support.near(p.at((length, y)), VESK_GREEN, 30):
        length += 1
    return length


def count(p, box, test):
    x0, y0, x1, y1 = box
    return sum(1 for x in range(x0, x1) for y in range(y0, y1) if test(p.at((x, y))))


def loading():
    """The title bar showing a load: the progress bar begun in the Vesk mode's green, an
    address (dark text, not the placeholder's grey) and the stop button in the field."""
    def shows(p):
        return (support.near(p.at(PROGRESS_START), VESK_GREEN, 30) and max(p.at(STOP_BUTTON)) < 120 and
                count(p, ADDRESS_TEXT, lambda c: max(c) < 80) >= 100)
    shows.what = "the load in the title bar (progress bar, address, stop button)"
    return shows


def question():
    def shows(p):
        return support.near(p.at(QUESTION_BOX), (248, 248, 248), 10)
    shows.what = "the failure's question"
    return shows


def launched(launch):
    """zarvo's window once its launch has ended and it keeps still, and that picture."""
    window = launch.window()
    if not launch.wait_for("launch: done", LAUNCH_LIMIT):
        raise AssertionError("zarvo's launch did not end")
    seconds, before = support.settle(window, support.ANYTHING, LAUNCH_LIMIT)
    if seconds is None:
        raise AssertionError("the launched window never kept still")
    return window, before


def save(out, name, p):
    support.keep(out, name, p)


def no_server(build, out, zarvo):
    """The window run against a port nothing listens on; its problems."""
    home = fresh_home(out, "home")
    port = support.free_port()
    server_name = "127.0.0.1:%d" % port
    settings(home, server_name)
    sample, addresses = support.sample_page_server(build, out)
    sample_port = int(addresses[0].rsplit(":", 1)[1])
    requests = os.path.join(out, "requests.txt")
    launch = support.Launch(zarvo, home, os.path.join(out, "zarvo.log"))
    relay = None
    problems = []

    def step(name, shows):
        seconds, p = support.settle(window, shows, WAIT_LIMIT)
        save(out, name, p)
        if seconds is None:
            raise AssertionError("%s: the window did not settle on %s within %d s" % (name, shows.what, WAIT_LIMIT))
        print("%-36s shown" % name, flush=True)

    try:
        window, before = launched(launch)
        window.click(ADDRESS_FIELD)
        step("the address field edited",
             support.differs_from(before, [EDITING_CANCEL], "the address field edited, its keyboard bar shown"))
        window.type(TYPED, 40)
        subprocess.run(["xdotool", "key", "Return"], check=True)
        tapped = time.monotonic()
        step("loading from the tap", loading())
        if any(FAILED in line for line in launch.lines()):
            problems.append("the load failed before the window showed it loading")
        # While the refused connection waits to be tried again, the progress line moves on.
        first = progress_length(window.picture())
        moved = None
        deadline = time.monotonic() + CREEP_LIMIT
        while moved is None and time.monotonic() < deadline and not any(FAILED in line for line in launch.lines()):
            length = progress_length(window.picture())
            if length >= first + CREEP_PIXELS:
                moved = length
            time.sleep(0.2)
        if moved is None:
            problems.append("the progress line did not move on by %d px within %d s of the load showing (from %d px)"
                            % (CREEP_PIXELS, CREEP_LIMIT, first))
        failure = launch.wait_for(FAILED, CONNECTION_LIMIT + WAIT_LIMIT)
        if failure is None:
            raise AssertionError("the load did not fail")
        if time.monotonic() - tapped > CONNECTION_LIMIT + WAIT_LIMIT:
            problems.append("the failure came %.1f s after the tap" % (time.monotonic() - tapped))
        if server_name not in failure:
            problems.append("the failure does not name the page server %s: %s" % (server_name, failure))
        finished_before = launch.count(FINISHED)
        # The page server is there from now on, held until the retried load has been seen.
        relay = HeldRelay(port, sample_port)
        step("the failure's question", question())
        window.click(RETRY)
        if not relay.taken.wait(WAIT_LIMIT):
            raise AssertionError("Retry asked the page server nothing within %d s" % WAIT_LIMIT)
        step("the retried load", loading())
        relay.released.set()
        if not launch.wait_for(FINISHED, WAIT_LIMIT * 2, finished_before + 1):
            raise AssertionError("the retried load did not finish")
        asked = open(requests).read().split() if os.path.exists(requests) else []
        if URL not in asked:
            problems.append("the page server was not asked for %s (asked: %s)" % (URL, asked))
    except AssertionError as failure:
        problems.append(str(failure))
    finally:
        launch.end()
        if relay:
            relay.close()
        support.stop(sample)
    return problems


def title_bar_like(before):
    """The title bar as it was in `before`, pixel for pixel within a small tolerance: the
    address field, the start page's labels under it and no progress line."""
    def shows(p):
        return all(max(abs(a - b) for a, b in zip(p.at((x, y)), before.at((x, y)))) <= 12
                   for x in range(TITLE_BAR[0], TITLE_BAR[2]) for y in range(TITLE_BAR[1], TITLE_BAR[3]))
    shows.what = "the title bar as it was before the load"
    return shows


def unknown_host(out, zarvo):
    """The window run against a page server whose name cannot be found; its problems."""
    home = fresh_home(out, "unknown-home")
    # A name the resolver refuses on sight (an underscore), so that no name server is asked.
    server_name = "no_page_server:7000"
    settings(home, server_name)
    launch = support.Launch(zarvo, home, os.path.join(out, "unknown.log"))
    problems = []
    try:
        window, before = launched(launch)
        save(out, "unknown-before", before)
        window.click(ADDRESS_FIELD)
        seconds, p = support.settle(window, support.differs_from(before, [EDITING_CANCEL], "the keyboard bar"),
                                    WAIT_LIMIT)
        if seconds is None:
            raise AssertionError("the address field was not edited")
        window.type(TYPED, 40)
        subprocess.run(["xdotool", "key", "Return"], check=True)
        pressed = time.monotonic()
        shown = None
        while time.monotonic() - pressed < WAIT_LIMIT:
            p = window.picture()
            if p is not None and question()(p):
                shown = time.monotonic() - pressed
                break
            time.sleep(0.05)
        save(out, "unknown-question", p)
        if shown is None:
            raise AssertionError("no failure question within %d s" % WAIT_LIMIT)
        if shown > QUESTION_LIMIT:
            problems.append("the failure question came %.1f s after Return, not within %d s" % (shown, QUESTION_LIMIT))
        failure = launch.wait_for(FAILED, WAIT_LIMIT)
        if failure is None or server_name not in failure or "lookup" not in failure:
            problems.append("the failure does not name the page server and the lookup: %s" % failure)
        window.click(CANCEL)
        seconds, after = support.settle(window, title_bar_like(before), WAIT_LIMIT)
        save(out, "unknown-cancelled", after)
        if seconds is None:
            problems.append("after Cancel the title bar is not as it was before the load")
    except AssertionError as failure:
        problems.append(str(failure))
    finally:
        launch.end()
    return problems


def silent_server(out, zarvo):
    """The headless run against a page server that takes connections and never answers;
    its problems."""
    home = fresh_home(out, "silent-home")
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    server_name = "127.0.0.1:%d" % listener.getsockname()[1]
    settings(home, server_name, "AnswerTimeout=%d\n" % ANSWER_TIMEOUT)
    taken = []

    def accept():
        while True:
            try:
                taken.append(listener.accept()[0])
            except OSError:
                return
    threading.Thread(target=accept, daemon=True).start()

    launch = support.Launch(zarvo, home, os.path.join(out, "silent.log"), ["--headless", "--open", URL])
    problems = []
    try:
        # The first tab's own page loads first; the opened address is the second load.
        if not launch.wait_for(STARTED, LAUNCH_LIMIT, 2):
            raise AssertionError("the opened address's load never started")
        started = time.monotonic()
        failure = launch.wait_for(FAILED, CONNECTION_LIMIT * 4)
        if failure is None:
            raise AssertionError("the load did not fail")
        # A second attempt would have begun after the first timeout and a wait of 7 s.
        if time.monotonic() - started >= 2 * ANSWER_TIMEOUT + 7:
            problems.append("the failure came %.1f s after the start, past a second attempt's timeout" %
                            (time.monotonic() - started))
        told = "%s: no answer within %d s" % (server_name, ANSWER_TIMEOUT)
        if told not in failure:
            problems.append("the failure does not say \"%s\": %s" % (told, failure))
        if len(taken) != 1:
            problems.append("the silent server was asked %d times, not once" % len(taken))
    except AssertionError as failure:
        problems.append(str(failure))
    finally:
        launch.end()
        listener.close()
        for s in taken:
            s.close()
    return problems


def main():
    build, out = support.window_run_arguments("usage: vesk_no_server_run.py BUILD_DIR OUT_DIR")
    zarvo = support.zarvo_program(build)
    support.fresh_folder(out)
    problems = ["no page server: " + p for p in no_server(build, out, zarvo)]
    problems += ["a page server whose name is not found: " + p for p in unknown_host(out, zarvo)]
    problems += ["a silent page server: " + p for p in silent_server(out, zarvo)]
    if problems:
        print("vesk no-server run: " + "; ".join(problems) + " (pictures and logs: %s)" % out)
        return 1
    print("vesk no-server run: the load showed from the tap, failed naming the page server, kept its address "
          "while retried and loaded; the silent server's load failed once within %d s" % ANSWER_TIMEOUT)
    return 0


if __name__ == "__main__":
    sys.exit(main())
