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
import threading
import time

LATENCY = 0.4
SLOWER = 3.0


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"  # keep-alive, as browsers expect

    def log_message(self, *args):
        pass

    def do_GET(self):
        for prefix, delay in (("/slow/", LATENCY), ("/slower/", SLOWER)):
            if self.path.startswith(prefix):
                time.sleep(delay)
                self.path = self.path[len(prefix) - 1:]
                break
        super().do_GET()


def serve_for_a_while(server, port_file, limit):
    """Writes the server's port to PORT_FILE once it listens, then serves for LIMIT seconds at most."""
    tmp = port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(tmp, port_file)
    # A forgotten server must not outlive the run.
    threading.Timer(limit, server.shutdown).start()
    server.serve_forever()


def main():
    folder, port_file, limit = sys.argv[1], sys.argv[2], float(sys.argv[3])
    handler = functools.partial(QuietHandler, directory=folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    serve_for_a_while(server, port_file, limit)


if __name__ == "__main__":
    main()
