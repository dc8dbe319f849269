"""Runs the built pageSifter binary the way a user would and captures what
it leaves: standard output and error as bytes, the exit code, the wall time,
and any browser process or profile folder that outlived the run."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import procfs
from pagesifter_server import TestServer

BINARY = os.environ.get("PAGESIFTER_BIN", "")


class Result:
    def __init__(self, out, err, code, seconds, leftovers):
        self.out, self.err, self.code, self.seconds, self.leftovers = out, err, code, seconds, leftovers

    def __repr__(self):
        return (f"Result(code={self.code}, seconds={self.seconds:.2f}, out={self.out[:300]!r}, "
                f"err={self.err[:500]!r}, leftovers={self.leftovers})")


class ProcessWatch:
    """Finds the processes of one run: those whose environment has its
    TMPDIR or a folder inside it (the program, and the browser it starts
    with its scratch folder in the profile) and everything in the process
    groups the browser leads (its children scrub their environment)."""

    def __init__(self, tmp):
        self.entry = b"TMPDIR=" + tmp.encode()
        self.groups = set()
        self.seen = {}  # every process of the run seen while it ran: pid -> command line
        self.program = None
        self._stop = threading.Event()
        self._thread = None

    def start(self, program_pid):
        self.program = program_pid
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        while not self._stop.is_set():
            self.seen.update(self.scan())
            time.sleep(0.02)

    def stop(self):
        self._stop.set()
        if self._thread:
            self._thread.join()

    def scan(self):
        found = []
        for process in procfs.processes():
            pid, group = process.pid, process.group
            if process.state == b"Z":
                continue
            environ, cmdline = procfs.environment(pid), procfs.command_line(pid)
            if environ is None or cmdline is None:
                continue  # gone, or not ours to read
            if any(e == self.entry or e.startswith(self.entry + b"/") for e in environ):
                # Only a group leader's group: a child caught between fork
                # and setsid is still in the caller's group.
                if pid != self.program and group == pid:
                    self.groups.add(group)
                found.append((pid, cmdline))
            elif group in self.groups:
                found.append((pid, cmdline))
        return found


class Run:
    """One run of the program with a private TMPDIR, so that its profile
    folder and browser processes can be found afterwards."""

    def __init__(self, args, env=None, preexec=None, cwd=None):
        self.tmp = tempfile.mkdtemp(prefix="pagesifter-e2e-")
        self.env = dict(os.environ)
        self.env.pop("DISPLAY", None)
        self.env["TMPDIR"] = self.tmp
        self.env.setdefault("LC_ALL", "C.UTF-8")
        self.env.update(env or {})
        self.args = [BINARY] + list(args)
        self.preexec = preexec
        self.cwd = cwd
        self.pass_fds = ()
        self.stdin = subprocess.DEVNULL  # or a file, or subprocess.PIPE
        self.stdout = subprocess.PIPE  # or a file: the result's out is then empty
        self.proc = None
        self.start = None
        self.watch = ProcessWatch(self.tmp)

    def begin(self):
        self.start = time.monotonic()
        self.proc = subprocess.Popen(self.args, stdout=self.stdout, stderr=subprocess.PIPE,
                                     stdin=self.stdin, env=self.env, preexec_fn=self.preexec,
                                     pass_fds=self.pass_fds, cwd=self.cwd)
        self.watch.start(self.proc.pid)
        return self

    def browser_processes(self):
        """Live processes of this run other than the program itself."""
        return [(pid, cmd) for pid, cmd in self.watch.scan() if pid != self.proc.pid]

    def finish(self, timeout=120):
        try:
            out, err = self.proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            out, err = self.proc.communicate()
        out = out or b""
        seconds = time.monotonic() - self.start
        self.watch.stop()
        leftovers = self.leftovers()
        shutil.rmtree(self.tmp, ignore_errors=True)
        first = self.args[1][:70] if len(self.args) > 1 else ""
        sys.stderr.write(f"  [{seconds:6.2f} s, exit {self.proc.returncode}] {first!r}"
                         f"{f' +{len(self.args) - 2} more' if len(self.args) > 2 else ''}\n")
        return Result(out, err, self.proc.returncode, seconds, leftovers)

    def leftovers(self, grace=0.5):
        end = time.monotonic() + grace
        while True:
            left = [f"process {pid}: {cmd[:160]}" for pid, cmd in self.browser_processes()]
            left += [f"file {name}" for name in os.listdir(self.tmp)]
            if not left or time.monotonic() >= end:
                return left
            time.sleep(0.05)


def run(args, env=None, timeout=120, cwd=None):
    return Run(args, env, cwd=cwd).begin().finish(timeout)


LATIN1 = "en_US.ISO-8859-1"


def make_latin1_locale(folder):
    """A Latin-1 locale compiled into `folder`: the environment that selects it."""
    os.makedirs(folder, exist_ok=True)
    subprocess.run(["localedef", "-i", "en_US", "-f", "ISO-8859-1", os.path.join(folder, LATIN1)],
                   check=True, capture_output=True)
    return {"LC_ALL": LATIN1, "LOCPATH": folder}


def crlf(*lines):
    """Lines as the program writes them."""
    return "".join(line + "\r\n" for line in lines).encode("utf-8")


class EndToEndTest(unittest.TestCase):
    """A test with its own loopback server, `self.server`, for the class."""

    @classmethod
    def setUpClass(cls):
        cls.server = TestServer()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def setUp(self):
        if not BINARY or not os.path.exists(BINARY):
            self.fail("PAGESIFTER_BIN does not name the built program")

    def assertClean(self, result):
        self.assertEqual(result.leftovers, [], f"left behind: {result}")

    def assertRun(self, result, out=None, code=0, err=b"", max_seconds=None, min_seconds=None):
        if out is not None:
            self.assertEqual(result.out, out, result)
        self.assertEqual(result.code, code, result)
        if err is not None:
            self.assertEqual(result.err, err, result)
        if max_seconds is not None:
            self.assertLess(result.seconds, max_seconds, result)
        if min_seconds is not None:
            self.assertGreater(result.seconds, min_seconds, result)
        self.assertClean(result)
