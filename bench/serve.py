#!/usr/bin/env python3
"""Serves a folder on 127.0.0.1 for a bounded time, then exits by itself.

Usage: serve.py FOLDER PORT_FILE MAX_SECONDS
The chosen port is written to PORT_FILE once the server listens. A path
under /slow/ is the same file answered after LATENCY seconds, as a page of
the real web answers; under /slower/, after SLOWER seconds (a page that
keeps its neighbours waiting where slots wait for each other).
"""
import functools
import http.server
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from loopback import LoopbackServer, QuietHandler, serve_for_a_while  # noqa: E402

LATENCY = 0.4
SLOWER = 3.0


class FolderHandler(QuietHandler, http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        for prefix, delay in (("/slow/", LATENCY), ("/slower/", SLOWER)):
            if self.path.startswith(prefix):
                time.sleep(delay)
                self.path = self.path[len(prefix) - 1:]
                break
        super().do_GET()


def main():
    folder, port_file, limit = sys.argv[1], sys.argv[2], float(sys.argv[3])
    handler = functools.partial(FolderHandler, directory=folder)
    serve_for_a_while(LoopbackServer(("127.0.0.1", 0), handler), port_file, limit)


if __name__ == "__main__":
    main()
