#!/usr/bin/env python3
"""zarvo in the Vesk mode with no page server: a fresh home whose runtime settings name a
page server on a loopback port nothing listens on, handed an address as if typed
(--open), headless. The load must stay under way from its start until it fails (a page
load reported finished in between is a load that shows no progress), the failure must come
within the connection's minute and name the page server and why in the log, and the
question's Retry, tapped once the failure is on screen, must load the same address again:
by then the sample page server answers on that port (through a relay this script runs),
so the retried load finishes with the sample page, which the page server was asked for.

    vesk_no_server_run.py BUILD_DIR OUT_DIR
"""
import os
import queue
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
URL = "http://sample.zarvo/index.html"
STARTED = "root controller: a page load started"
FINISHED = "root controller: a page load finished"
FAILED = "root controller: a page load failed"
# The connection gives up on a server within its connect timer's minute.
CONNECTION_LIMIT = 60
# The question's Retry button on the phone's screen (points), with the server named in its
# message; tapped once the screen has settled this long after launch. The connection's
# retries give up on a port nobody listens on after about 14 s (timers, not work, so a busy
# machine hardly moves it): twice that leaves room, where waiting out the whole minute
# would only idle.
RETRY = "227,341"
TAP_AFTER = 30


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def relay(listener, target, stop):
    """Every connection the listener takes is joined to the target's port both ways."""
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

    listener.settimeout(0.2)
    while not stop.is_set():
        try:
            client, _ = listener.accept()
        except socket.timeout:
            continue
        except OSError:
            return
        server = socket.create_connection(("127.0.0.1", target))
        for a, b in ((client, server), (server, client)):
            threading.Thread(target=pump, args=(a, b), daemon=True).start()


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: vesk_no_server_run.py BUILD_DIR OUT_DIR")
    build, out = sys.argv[1], sys.argv[2]
    zarvo = os.path.join(build, "app", "zarvo", "zarvo")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    home = os.path.join(out, "home")
    subprocess.run([sys.executable, os.path.join(HERE, "set_browsing_mode.py"), home, "3"], check=True)
    port = free_port()
    server_name = "127.0.0.1:%d" % port
    os.makedirs(os.path.join(home, "Documents"), mode=0o700, exist_ok=True)
    with open(os.path.join(home, "Documents", "pellix.ini"), "w") as f:
        f.write("[VeskServer]\nSocket=socket://%s\nHttp=http://%s\nCluster=0\nDefaultServerType=Socket\n"
                "UseEncryption=FALSE\n[General]\nTrafficRoutingDebug=FALSE\n[Encryption]\nMasterKey=AAAA\n"
                % (server_name, server_name))

    # The sample page server, reached only through the relay that opens once the first
    # load has failed.
    document = os.path.join(out, "sample.vark")
    subprocess.run([os.path.join(build, "tools", "vesk-fetch", "vesk-sample-page"), document], check=True,
                   stdout=subprocess.DEVNULL)
    requests = os.path.join(out, "requests.txt")
    sample = subprocess.Popen([os.path.join(build, "tools", "test-page-server", "test-page-server"), "--document",
                               document, "--log", requests], stdout=subprocess.PIPE, text=True)
    line = sample.stdout.readline().split()
    if len(line) != 2:
        sample.kill()
        sys.exit("vesk no-server run: the test page server gave no addresses")
    sample_port = int(line[0].rsplit(":", 1)[1])

    command = [zarvo, "--home", home, "--headless", "--after", str(TAP_AFTER), "--tap", RETRY, "--open", URL]
    if not os.environ.get("DISPLAY") and not os.environ.get("WAYLAND_DISPLAY"):
        command = [sys.executable, os.path.join(HERE, "..", "..", "tools", "with-display", "with_display.py")] + command
    lines = queue.Queue()
    launched_at = time.monotonic()
    run = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                           start_new_session=True)
    threading.Thread(target=lambda: [lines.put((time.monotonic(), l.rstrip("\n"))) for l in run.stdout] +
                     [lines.put(None)], daemon=True).start()

    stop = threading.Event()
    log = []
    problems = []
    started_at = failed_at = None
    relay_thread = None
    retried = finished_after_retry = False
    deadline = time.monotonic() + 240
    try:
        while time.monotonic() < deadline:
            try:
                item = lines.get(timeout=1)
            except queue.Empty:
                continue
            if item is None:
                break
            at, text = item
            log.append(text)
            if started_at is None:
                # The first tab's own page loads first; the typed address is the second load.
                if STARTED in text and sum(STARTED in l for l in log) == 2:
                    started_at = at
                continue
            if failed_at is None:
                if FINISHED in text:
                    problems.append("the load was reported finished %.1f s after its start, before it failed: "
                                    "it showed no progress" % (at - started_at))
                    break
                if FAILED in text:
                    failed_at = at
                    if at - started_at > CONNECTION_LIMIT:
                        problems.append("the failure came %.1f s after the start" % (at - started_at))
                    if server_name not in text:
                        problems.append("the failure does not name the page server %s: %s" % (server_name, text))
                    # The page server is up from now on, for the retry.
                    listener = socket.socket()
                    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
                    listener.bind(("127.0.0.1", port))
                    listener.listen(8)
                    relay_thread = threading.Thread(target=relay, args=(listener, sample_port, stop), daemon=True)
                    relay_thread.start()
                continue
            if STARTED in text:
                retried = True
            elif retried and FINISHED in text:
                finished_after_retry = True
                break
        else:
            problems.append("zarvo did not get that far within 240 s")
    finally:
        stop.set()
        if run.poll() is None:
            os.killpg(run.pid, signal.SIGTERM)
            try:
                run.wait(timeout=30)
            except subprocess.TimeoutExpired:
                os.killpg(run.pid, signal.SIGKILL)
                run.wait()
        sample.terminate()
        sample.wait()
        with open(os.path.join(out, "log.txt"), "w") as f:
            f.write("\n".join(log) + "\n")

    if started_at is None:
        problems.append("the typed address's load never started")
    elif failed_at is None and not problems:
        problems.append("the load never failed")
    if failed_at is not None and not retried:
        problems.append("Retry started no load")
        if failed_at - launched_at > TAP_AFTER:
            problems.append("the failure came %.1f s after launch, after the tap on Retry was due (%d s)" %
                            (failed_at - launched_at, TAP_AFTER))
    if retried and not finished_after_retry:
        problems.append("the retried load did not finish")
    asked = open(requests).read().split() if os.path.exists(requests) else []
    if failed_at is not None and URL not in asked:
        problems.append("the page server was not asked for %s again (asked: %s)" % (URL, asked))
    if problems:
        print("vesk no-server run: " + "; ".join(problems) + " (log: %s)" % os.path.join(out, "log.txt"))
        return 1
    print("vesk no-server run: the load failed after %.1f s naming %s, and Retry loaded %s" %
          (failed_at - started_at, server_name, URL))
    return 0


if __name__ == "__main__":
    sys.exit(main())
