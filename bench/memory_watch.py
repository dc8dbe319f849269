"""Runs a command and samples its memory as it goes: the command's own
resident size and the proportional set size of every process group its
children lead (the browser and its helpers). One JSON line per sample:
{"t": seconds, "own": bytes, "browser": bytes}.

Usage: memory_watch.py SAMPLES.jsonl COMMAND [ARGS...]  (standard output is the command's)"""
import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from procfs import in_groups_led_by_children, pss_kib, status_kib  # noqa: E402

PERIOD = 0.25


def main():
    samples_path, command = sys.argv[1], sys.argv[2:]
    start = time.monotonic()
    child = subprocess.Popen(command)
    with open(samples_path, "w") as out:
        while child.poll() is None:
            # The browser starts in a process group of its own.
            browser = sum(pss_kib(pid) for pid in in_groups_led_by_children(child.pid)) * 1024
            own = status_kib(child.pid, "VmRSS") * 1024
            out.write(json.dumps({"t": round(time.monotonic() - start, 2), "own": own, "browser": browser}) + "\n")
            time.sleep(PERIOD)
    sys.exit(child.returncode)


if __name__ == "__main__":
    main()
