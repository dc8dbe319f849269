"""The edges of a run: an output whose reader has stopped reading, a
non-blocking output read late, a local file that is not there, and local
files whose names are no ASCII under a Latin-1 locale."""
import fcntl
import os
import signal
import struct
import subprocess
import tempfile
import termios
import time
import unittest

from pagesifter_run import EndToEndTest, Run, crlf, make_latin1_locale, run
from pagesifter_server import wait_until

LINES = 12000  # about 1 MB of text: far more than a pipe holds


def html(body):
    return f"<!doctype html><html><body>{body}</body></html>"


def numbered(i):
    return f"line {i:05d} " + "x" * 80


def pipe_full(fd):
    """Whether the pipe read through `fd` has no room left for another page."""
    held = struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0" * 4))[0]
    return held + os.sysconf("SC_PAGE_SIZE") > fcntl.fcntl(fd, fcntl.F_GETPIPE_SZ)


def non_blocking_stdout():
    fcntl.fcntl(1, fcntl.F_SETFL, fcntl.fcntl(1, fcntl.F_GETFL) | os.O_NONBLOCK)


class Output(EndToEndTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.big = cls.server.add("/big", html("".join(f"<div>{numbered(i)}</div>" for i in range(LINES))))
        cls.big_text = crlf(*(numbered(i) for i in range(LINES)), "")

    def start_and_wait_for_a_full_pipe(self, preexec=None):
        r = Run([self.big], preexec=preexec).begin()
        out = r.proc.stdout.fileno()
        self.assertTrue(wait_until(lambda: pipe_full(out) or r.proc.poll() is not None, 60))
        return r

    def test_sigterm_while_the_reader_has_stopped_reading(self):
        r = self.start_and_wait_for_a_full_pipe()
        r.proc.send_signal(signal.SIGTERM)
        sent = time.monotonic()
        try:
            r.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            pass
        ended_after = time.monotonic() - sent
        result = r.finish()
        self.assertEqual(result.code, 128 + signal.SIGTERM, result)
        self.assertLess(ended_after, 1.0, result)
        self.assertEqual(result.err, b"", result)
        self.assertTrue(self.big_text.startswith(result.out), result)
        self.assertClean(result)

    def test_non_blocking_standard_output_read_late_gets_every_byte(self):
        r = self.start_and_wait_for_a_full_pipe(preexec=non_blocking_stdout)
        result = r.finish()
        self.assertRun(result, self.big_text)


class MissingFile(EndToEndTest):
    def test_a_missing_absolute_path_is_a_missing_file(self):
        served = self.server.add("/missing.html", html("a page over the network"))
        with tempfile.TemporaryDirectory() as folder:
            # The second would name a host and port of ours if its first folder were taken for a host.
            for path in (os.path.join(folder, "gone", "page.html"), "/" + served.split("://", 1)[1]):
                with self.subTest(path=path):
                    result = run([path])
                    self.assertRun(result, crlf("", ""), code=2,
                                   err=f"pageSifter: cannot load {path}: net::ERR_FILE_NOT_FOUND\r\n".encode())
        self.assertNotIn("/missing.html", self.server.hits)


class NonAsciiFileNames(EndToEndTest):
    """A local path's bytes are the file's name whatever the locale: under
    Latin-1, "café.html" is the byte 0xE9 on disk, never a host name."""

    def test_relative_and_absolute_paths_under_a_latin1_locale(self):
        with tempfile.TemporaryDirectory() as folder:
            env = make_latin1_locale(os.path.join(folder, "locales"))
            name = "caf\u00e9.html".encode("latin-1")
            with open(os.path.join(folder.encode(), name), "w") as f:
                f.write(html("a local page"))
            for path in (name, os.path.join(folder.encode(), name)):
                with self.subTest(path=path):
                    result = run([path], env=env, cwd=folder)
                    self.assertRun(result, crlf("a local page", ""))
                    self.assertClean(result)


if __name__ == "__main__":
    unittest.main()
