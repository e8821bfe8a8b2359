#!/usr/bin/env python3
"""Loopback news service for the news engine's tests. Python's standard library only.

    news_test_service.py <certificate folder>

The folder is what sdk/security/testing/make_test_certificates.sh makes. The service
listens on ephemeral ports of 127.0.0.1 and prints one JSON line naming them:

    {"api": p, "assets": p}

  api     the news API over HTTPS with the leaf for right.test (its chain ends in the
          test root, which tests trust)
  assets  pictures over plain HTTP, and the control paths below

It runs until its standard input closes (the test that started it ended) or it is killed.

Every reply is scripted by the test: a path (without its query) of one server gets a list
of replies, used in order, the last one repeating. A path without a script answers 404.
A reply is a JSON object, every key optional:

  status   the status (200)
  body     the body as text (empty)
  headers  an object of extra header fields
  delay    seconds to wait before answering
  hold     a name: the answer waits until the test releases that name
  drop     true: close the connection without an answer

Control paths, on the assets port:

  POST /_control/script   {"server": "api" or "assets", "path": ..., "replies": [...]}
  POST /_control/release  {"name": ...} lets the answers held under that name go
  POST /_control/reset    forgets every script, hold and logged request
  GET  /_control/log      JSON list of the requests received, in order: {"server",
                          "path" (with its query), "accept" (or null)}
"""

import http.server
import json
import os
import socketserver
import ssl
import sys
import threading
import urllib.parse

LOCK = threading.Lock()
SCRIPTS = {}  # (server, path) -> [reply, ...]
LOG = []
HOLDS = {}  # name -> threading.Event


def hold_event(name):
    with LOCK:
        return HOLDS.setdefault(name, threading.Event())


def next_reply(server, path):
    with LOCK:
        replies = SCRIPTS.get((server, path))
        if not replies:
            return {"status": 404, "body": "no script for " + path}
        return replies.pop(0) if len(replies) > 1 else replies[0]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_name_ = "api"

    def log_message(self, *args):
        pass

    def answer(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def control(self, method):
        path = urllib.parse.urlsplit(self.path).path
        length = int(self.headers.get("Content-Length") or 0)
        request = json.loads(self.rfile.read(length) or b"{}") if method == "POST" else {}
        if method == "GET" and path == "/_control/log":
            with LOCK:
                body = json.dumps(LOG).encode()
            return self.answer(200, body, [("Content-Type", "application/json")])
        if method == "POST" and path == "/_control/script":
            with LOCK:
                SCRIPTS[(request["server"], request["path"])] = list(request["replies"])
            return self.answer(200, b"ok")
        if method == "POST" and path == "/_control/release":
            hold_event(request["name"]).set()
            return self.answer(200, b"ok")
        if method == "POST" and path == "/_control/reset":
            with LOCK:
                SCRIPTS.clear()
                LOG.clear()
                for event in HOLDS.values():
                    event.set()
                HOLDS.clear()
            return self.answer(200, b"ok")
        return self.answer(404, b"no such control")

    def serve(self, method):
        if self.server_name_ == "assets" and self.path.startswith("/_control/"):
            return self.control(method)
        path = urllib.parse.urlsplit(self.path).path
        with LOCK:
            LOG.append({"server": self.server_name_, "path": self.path, "accept": self.headers.get("Accept")})
        reply = next_reply(self.server_name_, path)
        if reply.get("delay"):
            threading.Event().wait(float(reply["delay"]))
        if reply.get("hold"):
            hold_event(reply["hold"]).wait(120)
        if reply.get("drop"):
            self.close_connection = True
            return
        headers = list(reply.get("headers", {}).items())
        self.answer(int(reply.get("status", 200)), reply.get("body", "").encode(), headers)

    def do_GET(self):
        self.serve("GET")

    def do_POST(self):
        self.serve("POST")


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def make_server(name, context=None):
    handler = type(name + "Handler", (Handler,), {"server_name_": name})
    server = Server(("127.0.0.1", 0), handler)
    if context:
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def main():
    folder = sys.argv[1]
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(folder, "right-chain.pem"), os.path.join(folder, "right.key"))
    api = make_server("api", context)
    assets = make_server("assets")
    print(json.dumps({"api": api.server_address[1], "assets": assets.server_address[1]}), flush=True)
    sys.stdin.read()  # until the test's end closes it
    os._exit(0)


if __name__ == "__main__":
    main()
