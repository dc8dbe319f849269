#!/usr/bin/env python3
"""Runs a Selenium Grid standalone on 127.0.0.1 for the benchmark.

Usage: grid.py JAR_CACHE URL_FILE SESSIONS MAX_SECONDS
Writes the Grid's URL to URL_FILE once it is ready, and stops it (with the
browsers it started) on SIGTERM, SIGINT or after MAX_SECONDS.
"""
import os
import signal
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from loopback import publish  # noqa: E402
from remote_peers import Grid, grid_jar, grid_user  # noqa: E402


def main():
    cache, url_file, sessions, limit = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4])
    done = threading.Event()
    for sig in (signal.SIGTERM, signal.SIGINT):
        signal.signal(sig, lambda *_: done.set())
    grid = Grid(grid_jar(cache), sessions=sessions, user=grid_user())
    try:
        publish(url_file, grid.url)
        done.wait(limit)
    finally:
        grid.stop()


if __name__ == "__main__":
    main()
