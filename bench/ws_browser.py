#!/usr/bin/env python3
"""Runs a Chromium with its DevTools port on 127.0.0.1 for the benchmark,
as a user or a browser service starts one: its flags are not pageSifter's.

Usage: ws_browser.py BINARY URL_FILE MAX_SECONDS [FLAG...]
Writes the browser's ws:// address to URL_FILE once it listens, and stops
it (with its profile) on SIGTERM, SIGINT or after MAX_SECONDS.
"""
import os
import signal
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from remote_peers import RemoteChromium  # noqa: E402


def main():
    binary, url_file, limit, flags = sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[4:]
    done = threading.Event()
    for sig in (signal.SIGTERM, signal.SIGINT):
        signal.signal(sig, lambda *_: done.set())
    browser = RemoteChromium(binary, flags)
    try:
        with open(url_file + ".tmp", "w") as f:
            f.write(browser.ws_url)
        os.rename(url_file + ".tmp", url_file)
        done.wait(limit)
    finally:
        browser.stop()


if __name__ == "__main__":
    main()
