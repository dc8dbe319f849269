#!/usr/bin/env python3
"""Where an entry's time goes: runs pageSifter once on the URLs with the
protocol trace on, watches /proc for the browser's renderer processes
meanwhile, and prints a Markdown table of each step's median time per
entry (the blank document, Page.navigate to the load event, the read) and
how many renderer processes the run started per entry.

Usage: entry_steps.py PAGESIFTER URL...   (PAGESIFTER_BROWSER as for the run)
"""
import json
import os
import re
import statistics
import subprocess
import sys
import threading
import time

LINE = re.compile(r"^pageSifter: trace: (\d+) ms: (sent|received) (\{.*)$")


def renderers_seen(seen, stop):
    """Notes each renderer process that appears until `stop` is set."""
    while not stop.is_set():
        for pid in os.listdir("/proc"):
            if not pid.isdigit() or pid in seen:
                continue
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    command = f.read()
            except OSError:
                continue
            if b"--type=renderer" in command:
                seen[pid] = time.monotonic()
        time.sleep(0.005)


def method_of(text):
    found = re.search(r'"method":"([A-Za-z.]+)"', text)
    return found.group(1) if found else ""


def id_of(text):
    found = re.match(r'\{"id":(\d+)', text)
    return int(found.group(1)) if found else None


def steps(trace):
    """(blank, navigate-to-load, read) in ms for each entry, from the trace."""
    entries, current, read_id = [], None, None
    for line in trace.splitlines():
        m = LINE.match(line)
        if not m:
            continue
        ms, way, text = int(m.group(1)), m.group(2), m.group(3)
        method = method_of(text)
        if way == "sent" and method == "Page.navigate":
            if '"url":"about:blank"' in text:
                current = {"blank_sent": ms}
                entries.append(current)
            else:
                if current is None or "navigate_sent" in current:
                    current = {}
                    entries.append(current)
                current["navigate_sent"] = ms
        elif way == "received" and method == "Page.loadEventFired" and current is not None:
            if "navigate_sent" in current:
                current.setdefault("loaded", ms)
            elif "blank_sent" in current:
                current.setdefault("blank_loaded", ms)
        elif way == "sent" and method == "Runtime.callFunctionOn" and current is not None and "loaded" in current:
            current.setdefault("read_sent", ms)
            read_id = id_of(text)
        elif way == "received" and read_id is not None and id_of(text) == read_id and current is not None:
            current.setdefault("read_done", ms)
            read_id = None
    return entries


def median_of(entries, start, end):
    values = [e[end] - e[start] for e in entries if start in e and end in e]
    return (statistics.median(values), len(values)) if values else (None, 0)


def main():
    program, urls = sys.argv[1], sys.argv[2:]
    env = dict(os.environ, PAGESIFTER_DEBUG="1")
    seen, stop = {}, threading.Event()
    # Renderers of other programs already running are not this run's.
    watcher = threading.Thread(target=renderers_seen, args=(seen, stop), daemon=True)
    before = {pid for pid in os.listdir("/proc") if pid.isdigit()}
    watcher.start()
    run = subprocess.run([program] + urls, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                         errors="replace")
    stop.set()
    watcher.join()
    renderers = [pid for pid in seen if pid not in before]
    entries = steps(run.stderr)
    browser = os.environ.get("PAGESIFTER_BROWSER") or "the default (headless shell)"
    print(f"Browser: {browser}; {len(urls)} entries, one at a time.\n")
    print("| step | median ms per entry | entries |")
    print("|---|---|---|")
    for name, start, end in (("blank document (Page.navigate about:blank to its load)", "blank_sent", "blank_loaded"),
                             ("Page.navigate to the load event", "navigate_sent", "loaded"),
                             ("load event to the read's start (the quiet moment)", "loaded", "read_sent"),
                             ("the read (Runtime.callFunctionOn to its answer)", "read_sent", "read_done")):
        median, count = median_of(entries, start, end)
        print(f"| {name} | {'–' if median is None else f'{median:.0f}'} | {count} |")
    print(f"\nRenderer processes started in the run: {len(renderers)} "
          f"({len(renderers) / max(1, len(urls)):.2f} per entry).")


if __name__ == "__main__":
    main()
