#!/usr/bin/env python3
"""Serves the extraction corpus on 127.0.0.1 for a bounded time, then exits by itself.

Usage: extract_serve.py TESTS_FOLDER PORT_FILE MAX_SECONDS [CERT_FILE KEY_FILE]
A page is at /cache/NAME or /eval/NAME, NAME the file's name percent-encoded;
nothing else is served. With a certificate and its key, over TLS. The chosen
port is written to PORT_FILE once the server listens.
"""
import os
import ssl
import sys
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from loopback import LoopbackServer, QuietHandler, serve_for_a_while, use_tls  # noqa: E402

FOLDERS = ("cache", "eval")


def file_for(tests, path):
    """The corpus file a request path names, or None: one folder, one plain name, no way out of it."""
    parts = path.split("?", 1)[0].split("/")
    if len(parts) != 3 or parts[0] != "" or parts[1] not in FOLDERS:
        return None
    name = urllib.parse.unquote(parts[2], errors="strict")
    if name in ("", ".", "..") or "/" in name or "\0" in name:
        return None
    found = os.path.join(tests, parts[1], name)
    return found if os.path.isfile(found) else None


def content_type(body):
    # Bytes that are UTF-8 say so; any other charset is left to the page's own meta, as the browser would find it.
    try:
        body.decode("utf-8")
    except UnicodeDecodeError:
        return "text/html"
    return "text/html; charset=utf-8"


def handler_for(tests):
    class CorpusHandler(QuietHandler):
        def do_GET(self):
            try:
                found = file_for(tests, self.path)
            except UnicodeDecodeError:
                found = None
            if found is None:
                self.send_error(404)
                return
            with open(found, "rb") as f:
                body = f.read()
            self.send_response(200)
            self.send_header("Content-Type", content_type(body))
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

    return CorpusHandler


class QuietServer(LoopbackServer):
    # The browser drops connections it no longer needs (a page left while loading): no fault worth a trace.
    quiet_errors = (ConnectionError, ssl.SSLError)


def main():
    tests, port_file, limit = sys.argv[1], sys.argv[2], float(sys.argv[3])
    server = QuietServer(("127.0.0.1", 0), handler_for(tests))
    if len(sys.argv) == 6:
        use_tls(server, sys.argv[4], sys.argv[5])
    serve_for_a_while(server, port_file, limit)


if __name__ == "__main__":
    main()
