#!/usr/bin/env python3
"""The engine alone: a minimal DevTools-Protocol client over the debugging pipe.

Does exactly the job pageSifter does with nothing extra: starts the same
Chromium binary with the same flags and window size, reuses the initial
about:blank page, turns on page and lifecycle events, and for each URL
navigates, waits for the top frame's load, reads document.body.innerText and
prints it in pageSifter's format. Standard library only.

Usage: engine_alone.py URL...
Environment: PAGESIFTER_BROWSER overrides the binary; BENCH_CLOSE=kill skips
the graceful Browser.close and ends the browser's group at once;
BENCH_ENGINE_BLANK=1 loads about:blank before each URL, the least a client
can do to retire the previous document (what that step alone costs).
"""
import json
import os
import select
import shutil
import signal
import sys
import tempfile
import time

BINARY = os.environ.get("PAGESIFTER_BROWSER") or "/usr/lib/chromium/chromium-headless-shell"
FLAGS = [
    "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", "--disable-quic", "--disable-breakpad",
    "--disable-extensions", "--mute-audio", "--disable-dev-shm-usage", "--block-new-web-contents",
    "--disable-features=BackForwardCache", "--window-size=424,342", "--remote-debugging-pipe",
]
BODY_TEXT = "document.body ? document.body.innerText : null"
BLANK_FIRST = os.environ.get("BENCH_ENGINE_BLANK") == "1"


class Browser:
    def __init__(self):
        self.profile = tempfile.mkdtemp(prefix="bench-engine-profile-")
        to_r, to_w = os.pipe()
        from_r, from_w = os.pipe()
        # Above 4 first: dup2 onto the same number would keep close-on-exec.
        hi = [os.dup2(fd, 10 + i, inheritable=False) for i, fd in enumerate((to_r, from_w))]
        for fd in (to_r, from_w):
            os.close(fd)
        args = [BINARY] + FLAGS + ["--user-data-dir=" + self.profile]
        if os.geteuid() == 0:
            args.append("--no-sandbox")  # the sandbox cannot run as root
        args.append("about:blank")
        actions = [
            (os.POSIX_SPAWN_DUP2, hi[0], 3),
            (os.POSIX_SPAWN_DUP2, hi[1], 4),
            (os.POSIX_SPAWN_OPEN, 0, "/dev/null", os.O_RDONLY, 0),
            (os.POSIX_SPAWN_OPEN, 1, "/dev/null", os.O_WRONLY, 0),
            (os.POSIX_SPAWN_DUP2, 1, 2),
        ]
        self.pid = os.posix_spawn(BINARY, args, os.environ, file_actions=actions, setsid=True)
        for fd in hi:
            os.close(fd)
        self.out = to_w
        self.inp = from_r
        self.buf = b""
        self.next_id = 1
        self.replies = {}
        self.events = []

    def send(self, method, params=None, sid=None):
        msg = {"id": self.next_id, "method": method, "params": params or {}}
        if sid:
            msg["sessionId"] = sid
        self.next_id += 1
        data = json.dumps(msg).encode() + b"\0"
        while data:
            data = data[os.write(self.out, data):]
        return msg["id"]

    def pump(self, deadline):
        """Reads what has arrived (waiting until the deadline for something)."""
        left = deadline - time.monotonic()
        if left <= 0:
            raise TimeoutError("no answer from the browser in time")
        ready, _, _ = select.select([self.inp], [], [], left)
        if not ready:
            return
        chunk = os.read(self.inp, 1 << 20)
        if not chunk:
            raise EOFError("the browser closed its pipe")
        self.buf += chunk
        *messages, self.buf = self.buf.split(b"\0")
        for raw in messages:
            msg = json.loads(raw)
            if "id" in msg:
                self.replies[msg["id"]] = msg
            else:
                self.events.append(msg)

    def wait_reply(self, call_id, deadline):
        while call_id not in self.replies:
            self.pump(deadline)
        reply = self.replies.pop(call_id)
        if "error" in reply:
            raise RuntimeError(reply["error"].get("message", "protocol error"))
        return reply["result"]

    def call(self, method, params=None, sid=None, timeout=20.0):
        return self.wait_reply(self.send(method, params, sid), time.monotonic() + timeout)

    def close(self):
        if os.environ.get("BENCH_CLOSE") != "kill":
            try:
                call_id = self.send("Browser.close")
                deadline = time.monotonic() + 1.0
                while call_id not in self.replies:
                    self.pump(deadline)
            except (OSError, EOFError, TimeoutError, ValueError):
                pass
        try:
            os.killpg(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        os.waitpid(self.pid, 0)
        os.close(self.inp)
        os.close(self.out)
        shutil.rmtree(self.profile, ignore_errors=True)


def load_text(browser, sid, frame_id, url):
    nav = browser.send("Page.navigate", {"url": url}, sid)
    deadline = time.monotonic() + 60.0
    loader = None
    while True:
        if loader is None and nav in browser.replies:
            result = browser.wait_reply(nav, deadline)
            if result.get("errorText"):
                return None
            loader = result.get("loaderId", "")
            if not loader:
                break  # same-document navigation: nothing to wait for
        if loader is not None:
            done = False
            for e in browser.events:
                p = e.get("params", {})
                if (e.get("method") == "Page.lifecycleEvent" and p.get("name") == "load"
                        and p.get("frameId") == frame_id and p.get("loaderId") == loader):
                    done = True
            browser.events.clear()
            if done:
                break
        browser.pump(deadline)
    result = browser.call("Runtime.evaluate", {"expression": BODY_TEXT, "returnByValue": True}, sid)
    value = result.get("result", {}).get("value")
    return value if isinstance(value, str) else None


def main(urls):
    out = sys.stdout.buffer
    browser = Browser()
    try:
        targets = browser.call("Target.getTargets")["targetInfos"]
        target = next(t["targetId"] for t in targets if t["type"] == "page")
        sid = browser.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        # Sent together: one round trip for the set-up.
        a = browser.send("Page.enable", None, sid)
        b = browser.send("Page.setLifecycleEventsEnabled", {"enabled": True}, sid)
        deadline = time.monotonic() + 20.0
        browser.wait_reply(a, deadline)
        browser.wait_reply(b, deadline)
        browser.events.clear()
        for url in urls:
            if len(urls) >= 2:
                out.write(b"RESULTS FOR: " + url.encode() + b"\r\n")
            if BLANK_FIRST:
                load_text(browser, sid, target, "about:blank")
            text = load_text(browser, sid, target, url)
            lines = (text or "").splitlines()
            out.write(("\r\n".join(lines) + "\r\n").encode("utf-8", "replace"))
        out.write(b"\r\n")
        out.flush()
    finally:
        browser.close()


if __name__ == "__main__":
    main(sys.argv[1:])
