#!/usr/bin/env python3
"""Loopback HTTP and HTTPS server for the tests of the URL loading system and of TLS
stream pairs. Python's standard library only.

    http_test_server.py <certificate folder> [--pages <folder>]
    http_test_server.py --http-only [--pages <folder>]

The folder is what sdk/security/testing/make_test_certificates.sh makes. The server
listens on ephemeral ports of 127.0.0.1 and prints one JSON line naming them:

    {"http": p, "https": p, "tls10": p, "sink": p}

With --http-only it needs no certificates and runs the plain HTTP server alone
({"http": p}).

  http   plain HTTP/1.1 (keep-alive)
  https  the same over TLS; the certificate follows the name the client asks for (SNI):
         right.test (and no name) the right leaf, wrong.test the leaf for other.test,
         expired.test, notyet.test, selfsigned.test, foreign.test their leaves
  tls10  the same as https, but TLS 1.0 only
  sink   TLS (certificates as https) that reads and counts what clients send after the
         handshake, answering nothing: GET /sink on http tells the counts

It runs until its standard input closes (the test that started it ended) or it is
killed. Paths:

  /hello                 200 "hello"
  /tls                   200 "resumed" when the connection resumed a TLS session, else
                         "new", and closes the connection (the next request makes one)
  /echo                  200, JSON of the method, path, header fields and body received
                         (?type=<Content-Type> sends it as that type)
  /status/<code>         that status, body "status <code>"
  /redirect/<n>          302 to /redirect/<n-1> (relative); /redirect/0 is 200 "end";
                         ?status=<3xx> uses that status
  /redirect-to?location=<text>  302 with that Location, as given
  /gzip, /deflate        a text body sent gzip- or zlib-encoded
  /chunked               a text body in several chunks (Transfer-Encoding: chunked)
  /etag                  ETag "v1"; with If-None-Match "v1" a 304
  /basic                 Basic login "user" / "secret", realm "basic realm"
  /digest                Digest login (RFC 7616, MD5, qop auth) "user" / "secret", realm
                         "digest realm"
  /proxy-basic           as /basic but asks with 407 and Proxy-Authenticate
  /set-cookie            sets cookies "a=1" and "b=2" (path /)
  /cookies               200, the Cookie field received
  /slow?delay=<s>        answers after that many seconds
  /bytes?n=<count>       a body of that many bytes, with its length (with &i=<text>,
                         bytes that differ for each text; with &length=0 without its
                         length, the connection closed after the body)
  /drop                  closes the connection without an answer
  /respond[/<any>]?status=<code>&type=<Content-Type>&body=<text>&header=<name>:<value>&length=0
                         that status (200), content type (none), body (the query's bytes
                         percent-decoded as Latin-1, so any byte can be given) and extra
                         header fields (repeatable); length=0 leaves Content-Length out
                         and closes the connection after the body
  /file?name=<text>&n=<count>  a body of that many bytes (as /bytes) whose
                         Content-Disposition names the file <text>, as given
  /page?n=<count>&size=<bytes>  an HTML page using <count> pictures /bytes?n=<bytes>&i=<k>,
                         the first listed twice
  /sample                the sample page: a heading, text, a link to /sample/next and a
                         picture (/sample/picture.png, 96x96, blue on yellow)
  /sample/next           a second page of text
  /sample/kept           the sample page, which caches may keep for a day (Cache-Control
                         max-age=86400)
  /hostile/<case>?n=<bytes>  a page (text/html) that goes wrong after its head and the
                         first n bytes (by default 4096), then closes the connection:
                           reset      the connection is reset (RST)
                           short      Content-Length announces twice the bytes sent
                           bad-chunk  chunked, then a chunk size that is no number
                           stall      Content-Length announces twice the bytes sent, and
                                      nothing more comes until the client hangs up (or
                                      two minutes)
  /hostile/endless[?status=<code>]  that status (200) with no length, then bytes without
                         end until the client hangs up
  /hostile/drip?every=<s>  200 with no length, then one byte every s seconds (by default
                         0.05) until the client hangs up (or ten minutes)
  /hostile/bomb?gib=<n>  gzip-coded text/html of a paragraph and n GiB (by default 10) of
                         spaces: about n * 10 MB coded, made on the fly
  /hostile/big?mib=<n>   a page of n MiB (by default 1024) with its length, made on the fly
  /log                   JSON list of the paths requested so far (not /log, /sink or
                         /agents)
  /pages/<path>          with --pages <folder>: the regular file at <path> below the
                         folder (no "..", no link), its type from its name (.html, .css,
                         .png; others application/octet-stream); 404 otherwise
  /agents                JSON list of the User-Agent fields received so far
  /sink                  JSON {"connections": [{"name": sni, "bytes": n}, ...]} of the
                         closed sink connections
"""

import base64
import gzip
import hashlib
import http.server
import json
import os
import secrets
import socket
import socketserver
import stat
import ssl
import struct
import sys
import threading
import time
import urllib.parse
import warnings
import zlib
import zlib

TEXT = b"The quick brown fox jumps over the lazy dog. " * 40
USER, PASSWORD = "user", "secret"
LOCK = threading.Lock()
PAGES = None  # the folder /pages/ serves (--pages), or None
PAGE_TYPES = {".html": "text/html; charset=utf-8", ".css": "text/css", ".png": "image/png"}
LOG = []
AGENTS = []
SINK = []
NONCES = set()


SAMPLE_PAGE = b"""<!DOCTYPE html>
<html><head><meta charset="utf-8"><meta name="viewport" content="width=device-width">
<title>Zarvo sample page</title>
<style>body { font-family: sans-serif; margin: 16px; } h1 { font-size: 28px; }
p { font-size: 18px; line-height: 1.4; }</style></head>
<body><h1>Zarvo sample page</h1>
<p>This page comes from the loopback test server. It has text to read, a link to follow
and a picture.</p>
<p><a href="/sample/next">The next page</a></p>
<p><img src="/sample/picture.png" width="96" height="96" alt="A blue square on yellow"></p>
</body></html>
"""

SAMPLE_NEXT = (b"<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>The next page</title></head>"
               b"<body><h1>The next page</h1><p>Reached through the sample page's link.</p></body></html>")


def sample_picture():
    """A 96x96 RGB PNG: a blue square on a yellow ground."""
    rows = []
    for y in range(96):
        row = bytearray([0])
        for x in range(96):
            inside = 16 <= x < 80 and 16 <= y < 80
            row += bytes((30, 90, 200) if inside else (250, 220, 40))
        rows.append(bytes(row))

    def chunk(kind, data):
        return (len(data).to_bytes(4, "big") + kind + data +
                (zlib.crc32(kind + data) & 0xFFFFFFFF).to_bytes(4, "big"))

    header = (96).to_bytes(4, "big") * 2 + bytes((8, 2, 0, 0, 0))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"".join(rows))) +
            chunk(b"IEND", b""))


HOSTILE_PAGE = b"<!DOCTYPE html><html><head><title>hostile</title></head><body><p>The start of the page.</p>"


def hostile_prefix(n):
    """The page's first n bytes: its head, then filler text."""
    text = HOSTILE_PAGE + b"<p>" + b"filler " * (n // 7 + 1)
    return text[:max(n, len(HOSTILE_PAGE))]


def gzip_of_spaces(total_mib, prefix):
    """Yields a gzip stream of prefix followed by total_mib MiB of spaces. Each MiB ends
    with a full flush, after which nothing refers back, so every MiB codes to the same
    bytes and the stream costs no more to make than it takes to send."""
    block = b" " * (1 << 20)
    coder = zlib.compressobj(9, zlib.DEFLATED, -15)
    first = coder.compress(prefix) + coder.flush(zlib.Z_FULL_FLUSH)
    again = coder.compress(block) + coder.flush(zlib.Z_FULL_FLUSH)
    crc = zlib.crc32(prefix)
    yield b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff" + first
    for _ in range(total_mib):
        crc = zlib.crc32(block, crc)
        yield again
    size = len(prefix) + total_mib * len(block)
    yield b"\x03\x00" + struct.pack("<II", crc, size & 0xFFFFFFFF)  # an empty last block, the trailer


def digest_expected(fields, method):
    def h(text):
        return hashlib.md5(text.encode()).hexdigest()

    ha1 = h("%s:%s:%s" % (USER, fields.get("realm", ""), PASSWORD))
    ha2 = h("%s:%s" % (method, fields.get("uri", "")))
    return h(":".join([ha1, fields.get("nonce", ""), fields.get("nc", ""), fields.get("cnonce", ""),
                       fields.get("qop", ""), ha2]))


def parse_auth_params(text):
    fields = {}
    i = 0
    while i < len(text):
        while i < len(text) and text[i] in " ,":
            i += 1
        eq = text.find("=", i)
        if eq < 0:
            break
        name = text[i:eq].strip().lower()
        i = eq + 1
        if i < len(text) and text[i] == '"':
            j = i + 1
            value = ""
            while j < len(text) and text[j] != '"':
                if text[j] == "\\" and j + 1 < len(text):
                    j += 1
                value += text[j]
                j += 1
            i = j + 1
        else:
            j = text.find(",", i)
            j = len(text) if j < 0 else j
            value = text[i:j].strip()
            i = j
        fields[name] = value
    return fields


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True  # a head and a body in two writes would wait for an ack

    def log_message(self, *args):
        pass

    def reply(self, status, body=b"", headers=(), length=True):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if length:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def hostile(self, case, query):
        self.close_connection = True
        n = int(query.get("n", "4096"))
        head = [("Content-Type", "text/html; charset=utf-8"), ("Connection", "close")]
        try:
            if case == "bomb":
                self.reply(200, b"", head + [("Content-Encoding", "gzip")], length=False)
                for piece in gzip_of_spaces(int(query.get("gib", "10")) * 1024, HOSTILE_PAGE):
                    self.wfile.write(piece)
            elif case == "big":
                mib = int(query.get("mib", "1024"))
                self.reply(200, b"", head + [("Content-Length", str(mib << 20))], length=False)
                block = hostile_prefix(1 << 20)
                for _ in range(mib):
                    self.wfile.write(block)
            elif case == "endless":
                self.reply(int(query.get("status", "200")), b"", head, length=False)
                block = hostile_prefix(64 << 10)
                while True:
                    self.wfile.write(block)
            elif case == "drip":
                self.reply(200, b"", head, length=False)
                self.wfile.flush()
                every = float(query.get("every", "0.05"))
                deadline = time.monotonic() + 600
                while time.monotonic() < deadline:
                    self.wfile.write(b"x")
                    self.wfile.flush()
                    time.sleep(every)
            elif case == "bad-chunk":
                self.reply(200, b"", head + [("Transfer-Encoding", "chunked")], length=False)
                body = hostile_prefix(n)
                self.wfile.write(b"%x\r\n%s\r\nzz\r\n" % (len(body), body))
            elif case in ("reset", "short", "stall"):
                body = hostile_prefix(n)
                self.reply(200, b"", head + [("Content-Length", str(2 * len(body)))], length=False)
                self.wfile.write(body)
                self.wfile.flush()
                if case == "reset":
                    self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                    self.connection.close()
                elif case == "stall":
                    self.connection.settimeout(120)
                    while self.connection.recv(4096):
                        pass
            else:
                self.reply(404, b"no such case")
        except OSError:
            pass  # the client went away, as it should once it has seen enough

    def page(self, relative):
        parts = relative.split("/")
        if PAGES is None or any(part in ("", ".", "..") for part in parts):
            self.reply(404, b"not found")
            return
        file = os.path.join(PAGES, *parts)
        try:
            if os.path.dirname(os.path.realpath(file)) != os.path.realpath(os.path.dirname(file)):
                raise OSError("a link")
            if not os.path.realpath(file).startswith(PAGES + os.sep):
                raise OSError("outside the folder")
            descriptor = os.open(file, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK)
        except OSError:
            self.reply(404, b"not found")
            return
        try:
            if not stat.S_ISREG(os.fstat(descriptor).st_mode):
                self.reply(404, b"not found")
                return
            with os.fdopen(os.dup(descriptor), "rb") as f:
                data = f.read()
        finally:
            os.close(descriptor)
        kind = PAGE_TYPES.get(os.path.splitext(file)[1], "application/octet-stream")
        self.reply(200, data, [("Content-Type", kind)])

    def body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        path = url.path
        received = self.body()
        if path not in ("/log", "/sink", "/agents"):
            with LOCK:
                LOG.append(self.path)
                AGENTS.append(self.headers.get("User-Agent", ""))
        if path == "/hello":
            self.reply(200, b"hello", [("Content-Type", "text/plain; charset=utf-8")])
        elif path == "/tls":
            self.close_connection = True
            resumed = getattr(self.connection, "session_reused", False)
            self.reply(200, b"resumed" if resumed else b"new", [("Connection", "close")])
        elif path == "/echo":
            echo = {"method": self.command, "path": self.path,
                    "headers": [[k, v] for k, v in self.headers.items()],
                    "body": received.decode("latin-1")}
            self.reply(200, json.dumps(echo).encode(), [("Content-Type", query.get("type", "application/json"))])
        elif path.startswith("/status/"):
            code = int(path[len("/status/"):])
            self.reply(code, b"" if code in (204, 304) else ("status %d" % code).encode())
        elif path.startswith("/redirect/"):
            n = int(path[len("/redirect/"):])
            if n <= 0:
                self.reply(200, b"end")
            else:
                target = "/redirect/%d" % (n - 1) + ("?" + url.query if url.query else "")
                self.reply(int(query.get("status", "302")), b"moved", [("Location", target)])
        elif path == "/redirect-to":
            # The bytes as given (header fields are sent as Latin-1).
            raw = url.query.split("location=", 1)[-1]
            self.reply(302, b"moved", [("Location", urllib.parse.unquote_to_bytes(raw).decode("latin-1"))])
        elif path == "/gzip":
            self.reply(200, gzip.compress(TEXT), [("Content-Encoding", "gzip"), ("Content-Type", "text/plain")])
        elif path == "/deflate":
            self.reply(200, zlib.compress(TEXT), [("Content-Encoding", "deflate"), ("Content-Type", "text/plain")])
        elif path == "/chunked":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for i in range(0, len(TEXT), 500):
                piece = TEXT[i:i + 500]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                self.wfile.flush()
            self.wfile.write(b"0\r\n\r\n")
        elif path == "/etag":
            if self.headers.get("If-None-Match") == '"v1"':
                self.reply(304, b"", [("ETag", '"v1"')], length=False)
            else:
                self.reply(200, b"tagged", [("ETag", '"v1"')])
        elif path in ("/basic", "/proxy-basic"):
            proxy = path == "/proxy-basic"
            field = self.headers.get("Proxy-Authorization" if proxy else "Authorization", "")
            expected = "Basic " + base64.b64encode(("%s:%s" % (USER, PASSWORD)).encode()).decode()
            if field == expected:
                self.reply(200, ("welcome " + USER).encode())
            else:
                self.reply(407 if proxy else 401, b"denied",
                           [("Proxy-Authenticate" if proxy else "WWW-Authenticate", 'Basic realm="basic realm"')])
        elif path == "/digest":
            field = self.headers.get("Authorization", "")
            if field.startswith("Digest "):
                fields = parse_auth_params(field[len("Digest "):])
                with LOCK:
                    known = fields.get("nonce") in NONCES
                if (known and fields.get("username") == USER and fields.get("qop") == "auth"
                        and fields.get("uri") == self.path and fields.get("opaque") == "opaque-value"
                        and fields.get("response") == digest_expected(fields, self.command)):
                    self.reply(200, ("welcome " + USER).encode())
                    return
            nonce = secrets.token_hex(16)
            with LOCK:
                NONCES.add(nonce)
            self.reply(401, b"denied", [("WWW-Authenticate",
                                         'Digest realm="digest realm", qop="auth,auth-int", algorithm=MD5, '
                                         'nonce="%s", opaque="opaque-value"' % nonce)])
        elif path == "/set-cookie":
            self.send_response(200)
            self.send_header("Set-Cookie", "a=1; Path=/")
            self.send_header("Set-Cookie", "b=2; Path=/")
            self.send_header("Content-Length", "2")
            self.end_headers()
            self.wfile.write(b"ok")
        elif path == "/cookies":
            self.reply(200, (self.headers.get("Cookie") or "").encode())
        elif path == "/slow":
            time.sleep(float(query.get("delay", "5")))
            self.reply(200, b"slow")
        elif path == "/bytes":
            n = int(query.get("n", "0"))
            self.send_response(200)
            if query.get("length") == "0":
                self.send_header("Connection", "close")
                self.close_connection = True
            else:
                self.send_header("Content-Length", str(n))
            self.send_header("Content-Type", "application/octet-stream")
            self.end_headers()
            # With i= the bytes start further on, so that bodies of the same length differ.
            shift = sum(query.get("i", "").encode()) % 256
            block = (bytes(range(shift, 256)) + bytes(range(shift))) * 1024
            # A HEAD answer has the fields alone: a body after it would be read as the
            # start of the next answer on the connection.
            while n > 0 and self.command != "HEAD":
                piece = block[:n]
                self.wfile.write(piece)
                n -= len(piece)
        elif path == "/respond" or path.startswith("/respond/"):
            fields = urllib.parse.parse_qsl(url.query, keep_blank_values=True, encoding="latin-1")
            values = dict(fields)
            headers = [tuple(v.split(":", 1)) for k, v in fields if k == "header" and ":" in v]
            if "type" in values:
                headers.append(("Content-Type", values["type"]))
            body = values.get("body", "").encode("latin-1")
            length = values.get("length") != "0"
            if not length:
                headers.append(("Connection", "close"))
                self.close_connection = True
            self.reply(int(values.get("status", "200")), body, headers, length=length)
        elif path == "/file":
            n = int(query.get("n", "0"))
            body = (bytes(range(256)) * (n // 256 + 1))[:n]
            name = query.get("name", "").replace("\\", "\\\\").replace('"', '\\"')
            self.reply(200, body, [("Content-Type", "application/octet-stream"),
                                   ("Content-Disposition", 'attachment; filename="%s"' % name)])
        elif path == "/page":
            n, size = int(query.get("n", "0")), int(query.get("size", "0"))
            pictures = ['<img src="/bytes?n=%d&amp;i=%d">' % (size, k) for k in range(n)]
            if pictures:
                pictures.append(pictures[0])
            page = "<html><head><title>page</title></head><body>%s</body></html>" % "".join(pictures)
            self.reply(200, page.encode(), [("Content-Type", "text/html; charset=utf-8")])
        elif path.startswith("/hostile/"):
            self.hostile(path[len("/hostile/"):], query)
        elif path.startswith("/pages/"):
            self.page(urllib.parse.unquote(path[len("/pages/"):]))
        elif path == "/drop":
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
        elif path == "/sample":
            self.reply(200, SAMPLE_PAGE, [("Content-Type", "text/html; charset=utf-8")])
        elif path == "/sample/kept":
            self.reply(200, SAMPLE_PAGE, [("Content-Type", "text/html; charset=utf-8"),
                                          ("Cache-Control", "max-age=86400")])
        elif path == "/sample/next":
            self.reply(200, SAMPLE_NEXT, [("Content-Type", "text/html; charset=utf-8")])
        elif path == "/sample/picture.png":
            self.reply(200, sample_picture(), [("Content-Type", "image/png")])
        elif path == "/agents":
            with LOCK:
                self.reply(200, json.dumps(AGENTS).encode(), [("Content-Type", "application/json")])
        elif path == "/log":
            with LOCK:
                self.reply(200, json.dumps(LOG).encode(), [("Content-Type", "application/json")])
        elif path == "/sink":
            with LOCK:
                self.reply(200, json.dumps({"connections": SINK}).encode(), [("Content-Type", "application/json")])
        else:
            self.reply(404, b"not found")

    do_POST = do_GET
    do_PUT = do_GET
    do_HEAD = do_GET
    do_DELETE = do_GET


def tls_context(folder, leaf, minimum=None):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(folder, leaf + "-chain.pem"), os.path.join(folder, leaf + ".key"))
    if minimum is not None:
        context.set_ciphers("DEFAULT:@SECLEVEL=0")
        with warnings.catch_warnings():  # old versions are what this context is for
            warnings.simplefilter("ignore", DeprecationWarning)
            context.minimum_version = minimum
            context.maximum_version = minimum
    return context


LEAVES = ("right", "wrong", "expired", "notyet", "selfsigned", "foreign")


def sni_context(folder, names=None):
    """A context whose certificate follows the name the client asks for; the names asked
    for are appended to `names` when given."""
    contexts = {leaf + ".test": tls_context(folder, leaf) for leaf in LEAVES}
    default = tls_context(folder, "right")

    def choose(sock, name, _):
        if names is not None:
            names.append((sock, name))
        sock.context = contexts.get(name, default)

    default.sni_callback = choose
    return default


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64

    def __init__(self, context=None, handler=Handler):
        self.context = context
        super().__init__(("127.0.0.1", 0), handler)

    def handle_error(self, request, client_address):
        pass  # clients that go away in the middle are what some tests do

    def server_bind(self):
        # HTTPServer's own looks the address up in the DNS, which can take seconds.
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = self.server_address[:2]

    def finish_request(self, request, client_address):
        # The TLS handshake runs on the connection's own thread.
        if self.context is not None:
            try:
                request = self.context.wrap_socket(request, server_side=True)
            except (ssl.SSLError, OSError):
                request.close()
                return
        self.RequestHandlerClass(request, client_address, self)


class SinkServer(Server):
    def __init__(self, folder):
        self.names = []
        super().__init__(sni_context(folder, self.names))

    def finish_request(self, request, client_address):
        try:
            request = self.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            request.close()
            return
        with LOCK:
            name = next((n for s, n in self.names if s is request), None)
            self.names[:] = [(s, n) for s, n in self.names if s is not request]
        count = 0
        try:
            while True:
                data = request.recv(65536)
                if not data:
                    break
                count += len(data)
        except (ssl.SSLError, OSError):
            pass
        request.close()
        with LOCK:
            SINK.append({"name": name, "bytes": count})


def main():
    global PAGES
    folder = sys.argv[1]
    if len(sys.argv) == 4 and sys.argv[2] == "--pages":
        PAGES = os.path.realpath(sys.argv[3])
    servers = {"http": Server()}
    if folder != "--http-only":
        servers["https"] = Server(sni_context(folder))
        servers["tls10"] = Server(tls_context(folder, "right", ssl.TLSVersion.TLSv1))
        servers["sink"] = SinkServer(folder)
    for server in servers.values():
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print(json.dumps({name: server.server_address[1] for name, server in servers.items()}), flush=True)
    try:
        while sys.stdin.buffer.read(4096):
            pass
    except OSError:
        pass
    os._exit(0)


if __name__ == "__main__":
    main()
