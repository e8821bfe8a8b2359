#!/usr/bin/env python3
"""The news engine's unsent feedback kept when zarvo quits, headless.

    news_exit_run.py ZARVO OUT_DIR

The home's news cache holds a "feedback" document of one event not sent yet. zarvo starts
with its news hosts on a loopback service of this script that fails every feedback
request (status 500), so the engine makes the event into its pending request, sends it
and must keep it. Once the service has seen that request, zarvo is stopped with SIGTERM,
the documented stop of a headless run: it must end with status 0, and the "feedback"
document must hold the pending request as the engine sent it (the process ends without
tearing the engine down, so the document is written on the way out or not at all). Exits 1
with the reason on the first check that fails.
"""
import http.server
import json
import os
import subprocess
import sys
import threading
import time

sys.dont_write_bytecode = True  # nothing written beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import support  # noqa: E402
from support import fail, fresh_news_home, write_defaults  # noqa: E402

# One full event of 2026-01-01 00:00 UTC.
FEEDBACK = '{"queue": [{"id": "b", "timestamp": 1767225600, "type": "full"}]}'
FEEDBACK_QUERY = "k=f&a=b&t=20260101T0000Z"
# How long zarvo may take to launch and send the feedback, and to end once stopped.
SEND_WAIT = 180
END_WAIT = 60


class Service(http.server.ThreadingHTTPServer):
    """The news hosts on 127.0.0.1: feedback requests are recorded and fail with 500,
    everything else is not found."""

    daemon_threads = True

    def __init__(self):
        super().__init__(("127.0.0.1", 0), Handler)
        self.feedback = []
        self.lock = threading.Lock()
        threading.Thread(target=self.serve_forever, daemon=True).start()

    def feedback_queries(self):
        with self.lock:
            return list(self.feedback)


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        path, _, query = self.path.partition("?")
        if path == "/api/1.0/feedback/add":
            with self.server.lock:
                self.server.feedback.append(query)
            self.answer(500, b"busy")
        else:
            self.answer(404, b"")

    def answer(self, status, body):
        self.send_response(status)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def main():
    zarvo, out = support.headless_arguments("usage: news_exit_run.py ZARVO OUT_DIR")
    home, cache = fresh_news_home(out)
    feedback = os.path.join(cache, "feedback")
    with open(feedback, "w") as f:
        f.write(FEEDBACK)

    service = Service()
    host = f"127.0.0.1:{service.server_address[1]}"
    write_defaults(home, {"NewsAPIHost": host, "NewsAssetHost": host, "NewsAdHost": host})

    log_path = os.path.join(out, "zarvo.log")
    with open(log_path, "wb") as log_file:
        process = subprocess.Popen([zarvo, "--home", home, "--headless"], stdout=log_file, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + SEND_WAIT
        while not service.feedback_queries() and process.poll() is None and time.monotonic() < deadline:
            time.sleep(0.1)
        sent = service.feedback_queries()
        status = support.stop(process, END_WAIT)
    service.shutdown()
    with open(log_path, "rb") as f:
        log = f.read().decode("utf-8", "replace")

    if not sent:
        fail(f"the news service saw no feedback request within {SEND_WAIT} s", log)
    if sent[0] != FEEDBACK_QUERY:
        fail(f"the feedback request asked feedback/add?{sent[0]}, not ?{FEEDBACK_QUERY}", log)
    if status is None:
        fail(f"zarvo did not end within {END_WAIT} s of SIGTERM", log)
    if status != 0:
        fail(f"zarvo ended with {status}", log)
    if not os.path.exists(feedback):
        fail("the feedback document is gone: the unsent event is lost", log)
    with open(feedback) as f:
        text = f.read()
    try:
        document = json.loads(text)
    except ValueError:
        fail(f"the feedback document is no JSON: {text!r}", log)
    request = f"http://{host}/api/1.0/feedback/add?{FEEDBACK_QUERY}"
    if document.get("request") != request or document.get("queue"):
        fail(f"the feedback document holds {text!r}, not the pending request {request}", log)
    print(f"news exit run: the pending feedback request was kept at the exit ({len(sent)} sent)")


if __name__ == "__main__":
    main()
