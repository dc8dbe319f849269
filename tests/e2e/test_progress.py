"""The status line on a terminal: with standard error on a pty and standard
output on a pipe it shows each entry, makes way for every other line and is
gone at the end; anywhere else nothing of it is written."""
import fcntl
import os
import re
import struct
import subprocess
import termios
import threading
import time
import tty
import unittest

from pagesifter_run import EndToEndTest, Run, crlf
from pagesifter_server import closed_port

COLUMNS = 60
STATUS = re.compile(rb"\r([^\r\x1b]*)\x1b\[K")  # a status drawn, or erased when empty


def html(body):
    return f"<!doctype html><html><body>{body}</body></html>"


class Pty:
    """A pseudo-terminal of COLUMNS columns whose master side is read to the
    end on a thread of its own, so the program never blocks on a full one."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)  # the bytes exactly as written: no CR added before LF
        fcntl.ioctl(self.master, termios.TIOCSWINSZ, struct.pack("HHHH", 24, COLUMNS, 0, 0))
        self.bytes = b""
        self._reader = threading.Thread(target=self._read, daemon=True)

    def start(self):
        os.close(self.slave)  # from here on only the program holds it
        self._reader.start()

    def _read(self):
        while True:
            try:
                chunk = os.read(self.master, 65536)
            except OSError:  # EIO: every holder of the slave side has closed it
                break
            if not chunk:
                break
            self.bytes += chunk

    def finish(self, timeout):
        self._reader.join(timeout)
        os.close(self.master)
        return self.bytes


class TerminalRun(Run):
    """A run whose standard error, and standard output if asked, is a terminal."""

    def __init__(self, args, env=None, output_on_terminal=False):
        super().__init__(args, dict({"TERM": "xterm"}, **(env or {})))
        self.err_pty = Pty()
        self.out_pty = Pty() if output_on_terminal else None

    def begin(self):
        self.start = time.monotonic()
        self.proc = subprocess.Popen(self.args, stdin=subprocess.DEVNULL,
                                     stdout=self.out_pty.slave if self.out_pty else subprocess.PIPE,
                                     stderr=self.err_pty.slave, env=self.env)
        for pty in (self.err_pty, self.out_pty):
            if pty:
                pty.start()
        self.watch.start(self.proc.pid)
        return self

    def finish(self, timeout=120):
        result = super().finish(timeout)
        result.err = self.err_pty.finish(timeout=10)
        if self.out_pty:
            result.out = self.out_pty.finish(timeout=10)
        return result


def screen(data):
    """The rows a terminal shows after `data`: CR, CR LF and erase to the end
    of the line are all the program may use."""
    rows, row, cursor = [], "", 0
    for piece in re.split(r"(\r\n|\r|\x1b\[K)", data.decode("utf-8")):
        if piece == "\r\n":
            rows.append(row)
            row, cursor = "", 0
        elif piece == "\r":
            cursor = 0
        elif piece == "\x1b[K":
            row = row[:cursor]
        else:
            row = row[:cursor] + piece + row[cursor + len(piece):]
            cursor += len(piece)
    return rows + [row]


class Progress(EndToEndTest):
    def entries(self, tag):
        """Two pages with a failure between them, the second page's address
        longer than the terminal is wide."""
        first = self.server.add(f"/p-{tag}-1", html("<p>first</p>"), delay=0.5)
        failed = f"http://127.0.0.1:{closed_port()}/p-{tag}-refused"
        long = self.server.add(f"/p-{tag}-2/" + "a-rather-long-path/" * 3, html("<p>second</p>"),
                               delay=0.5)
        out = crlf(f"RESULTS FOR: {first}", "first", f"RESULTS FOR: {failed}", "",
                   f"RESULTS FOR: {long}", "second") + b"\r\n"
        err = f"pageSifter: cannot load {failed}: net::ERR_CONNECTION_REFUSED\r\n".encode()
        return [first, failed, long], out, err

    def test_each_entry_is_shown_and_every_other_line_and_the_end_find_it_erased(self):
        urls, out, err = self.entries("shown")
        result = TerminalRun(urls).begin().finish()
        self.assertEqual(result.out, out, result)
        self.assertEqual(result.code, 2, result)
        self.assertClean(result)

        statuses = [s.decode("utf-8") for s in STATUS.findall(result.err) if s]
        for k, url in enumerate(urls[:2], 1):
            self.assertTrue(any(re.fullmatch(rf"\[{k}/3\] {re.escape(url)} \d+\.\d s", s) for s in statuses),
                            (k, statuses))
        cut = [s for s in statuses if s.startswith("[3/3] ")]
        self.assertTrue(cut, statuses)
        for status in cut:
            self.assertRegex(status, r"^\[3/3\] " + re.escape(urls[2][:20]) + r".*\u2026 \d+\.\d s$")
            self.assertLess(len(status), COLUMNS, status)

        # The failure's line goes out whole on a row of its own, and nothing
        # of the status line is left on the screen.
        self.assertIn(b"\r\x1b[K" + err, result.err)
        self.assertEqual(STATUS.sub(b"", result.err), err, result)
        self.assertEqual(screen(result.err), [err.decode().rstrip("\r\n"), ""], result.err)

    def test_no_status_line_where_it_would_mix_with_output_or_a_trace_or_go_to_a_pipe(self):
        urls, out, err = self.entries("none")
        cases = {
            "standard output on a terminal too": lambda: TerminalRun(urls, output_on_terminal=True),
            "the protocol trace on": lambda: TerminalRun(urls, {"PAGESIFTER_DEBUG": "1"}),
            "standard error on a pipe": lambda: Run(urls, {"TERM": "xterm"}),
        }
        for name, make in cases.items():
            with self.subTest(name):
                result = make().begin().finish()
                self.assertEqual(result.out, out, result)
                self.assertEqual(result.code, 2, result)
                self.assertNotIn(b"\x1b", result.err, result)
                if name == "the protocol trace on":
                    self.assertIn(b"pageSifter: trace: ", result.err)
                    self.assertIn(err, result.err)
                else:
                    self.assertEqual(result.err, err, result)
                self.assertClean(result)


if __name__ == "__main__":
    unittest.main()
