#!/usr/bin/env python3
"""Serves the extraction corpora on 127.0.0.1 for a bounded time, then exits by itself.

Usage: extract_serve.py PAGES_TSV PORT_FILE MAX_SECONDS [CERT_FILE KEY_FILE]
Each page of PAGES_TSV (from extract_corpus.py) is at its listed server path,
its file's bytes (unpacked where the file is gzip-compressed); nothing else
is served. With a certificate and its key, over TLS. The chosen port is
written to PORT_FILE once the server listens.
"""
import gzip
import os
import ssl
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from loopback import LoopbackServer, QuietHandler, serve_for_a_while, use_tls  # noqa: E402


def routes_from(pages_tsv):
    """Server path -> HTML file, as listed: the only paths there are, so no request can name another file."""
    with open(pages_tsv, encoding="utf-8") as f:
        return dict(line.rstrip("\n").split("\t")[3:5] for line in f if line.strip())


def page_bytes(file_path):
    with open(file_path, "rb") as f:
        body = f.read()
    return gzip.decompress(body) if file_path.endswith(".gz") else body


def content_type(body):
    # Bytes that are UTF-8 say so; any other charset is left to the page's own meta, as the browser would find it.
    try:
        body.decode("utf-8")
    except UnicodeDecodeError:
        return "text/html"
    return "text/html; charset=utf-8"


def handler_for(routes):
    class CorpusHandler(QuietHandler):
        def do_GET(self):
            found = routes.get(self.path.split("?", 1)[0])
            if found is None:
                self.send_error(404)
                return
            body = page_bytes(found)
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
    pages_tsv, port_file, limit = sys.argv[1], sys.argv[2], float(sys.argv[3])
    server = QuietServer(("127.0.0.1", 0), handler_for(routes_from(pages_tsv)))
    if len(sys.argv) == 6:
        use_tls(server, sys.argv[4], sys.argv[5])
    serve_for_a_while(server, port_file, limit)


if __name__ == "__main__":
    main()
