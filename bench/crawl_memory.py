"""Runs a crawl until it has written a number of records, then ends it with
SIGTERM, and says the program's peak resident size (VmHWM) and how many
records it wrote, as one JSON line.

Usage: crawl_memory.py RECORDS OUTPUT_FILE COMMAND [ARGS...]"""
import json
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from procfs import status_kib  # noqa: E402


def lines(path):
    with open(path, "rb") as f:
        return f.read().count(b"\n")


def main():
    wanted, output, command = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
    start = time.monotonic()
    with open(output, "wb") as out:
        child = subprocess.Popen(command, stdout=out)
    peak = 0
    while child.poll() is None:
        peak = max(peak, status_kib(child.pid, "VmHWM"))
        if lines(output) >= wanted:
            child.send_signal(signal.SIGTERM)
            break
        time.sleep(0.1)
    child.wait()
    print(json.dumps({"records": lines(output), "peak_kib": peak, "seconds": round(time.monotonic() - start, 1),
                      "code": child.returncode}))


if __name__ == "__main__":
    main()
