"""Runs the built pageSifter binary the way a user would and captures what
it leaves: standard output and error as bytes, the exit code, the wall time,
and any browser process or profile folder that outlived the run."""
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

BINARY = os.environ.get("PAGESIFTER_BIN", "")


class Result:
    def __init__(self, out, err, code, seconds, leftovers):
        self.out, self.err, self.code, self.seconds, self.leftovers = out, err, code, seconds, leftovers

    def __repr__(self):
        return (f"Result(code={self.code}, seconds={self.seconds:.2f}, out={self.out[:300]!r}, "
                f"err={self.err[:500]!r}, leftovers={self.leftovers})")


def live_processes_with_tmpdir(tmp):
    """Live processes (not zombies) whose environment has TMPDIR=tmp: the
    program and everything it started, the browser's zygotes included."""
    entry = b"TMPDIR=" + tmp.encode()
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                environ = f.read().split(b"\0")
            if entry not in environ:
                continue
            with open(f"/proc/{pid}/stat", "rb") as f:
                state = f.read().rsplit(b")", 1)[1].split()[0]
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                cmdline = f.read().replace(b"\0", b" ").decode(errors="replace")[:160]
        except OSError:
            continue
        if state != b"Z":
            found.append((int(pid), cmdline))
    return found


class Run:
    """One run of the program with a private TMPDIR, so that its profile
    folder and browser processes can be found afterwards."""

    def __init__(self, args, env=None, preexec=None):
        self.tmp = tempfile.mkdtemp(prefix="pagesifter-e2e-")
        self.env = dict(os.environ)
        self.env.pop("DISPLAY", None)
        self.env["TMPDIR"] = self.tmp
        self.env.setdefault("LC_ALL", "C.UTF-8")
        self.env.update(env or {})
        self.args = [BINARY] + list(args)
        self.preexec = preexec
        self.proc = None
        self.start = None

    def begin(self):
        self.start = time.monotonic()
        self.proc = subprocess.Popen(self.args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     stdin=subprocess.DEVNULL, env=self.env, preexec_fn=self.preexec)
        return self

    def browser_processes(self):
        return live_processes_with_tmpdir(self.tmp)

    def finish(self, timeout=120):
        try:
            out, err = self.proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            out, err = self.proc.communicate()
        seconds = time.monotonic() - self.start
        leftovers = self.leftovers()
        shutil.rmtree(self.tmp, ignore_errors=True)
        return Result(out, err, self.proc.returncode, seconds, leftovers)

    def leftovers(self, grace=0.5):
        end = time.monotonic() + grace
        while True:
            left = [f"process {pid}: {cmd}" for pid, cmd in self.browser_processes()]
            left += [f"file {name}" for name in os.listdir(self.tmp)]
            if not left or time.monotonic() >= end:
                return left
            time.sleep(0.05)


def run(args, env=None, timeout=120):
    return Run(args, env).begin().finish(timeout)


def crlf(*lines):
    """Lines as the program writes them."""
    return "".join(line + "\r\n" for line in lines).encode("utf-8")


class EndToEndTest(unittest.TestCase):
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
