"""Faults around the program: the engine's processes dying, signals, a
huge page, and the sandbox when not running as root."""
import os
import pwd
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest

import procfs
from pagesifter_run import EndToEndTest, Run, crlf, run
from pagesifter_server import TestServer, wait_until
from time_limits import TIMEOUT



def html(body):
    return f"<!doctype html><html><body>{body}</body></html>"


BROWSER = "browser"  # the main process, the one without a --type


def engine_processes(run_, kind):
    """Pids of this run's engine processes of one kind ("renderer", BROWSER, ...)."""
    if kind == BROWSER:
        return [pid for pid, cmd in run_.browser_processes() if "--remote-debugging-pipe" in cmd and "--type=" not in cmd]
    return [pid for pid, cmd in run_.browser_processes() if f"--type={kind}" in cmd]


class Crashes(EndToEndTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.next_url = cls.server.add("/next", html("next page"))

    def setUp(self):
        super().setUp()
        # A path of this test's own: its hit is this run's, never an earlier test's.
        name = self.id().rsplit('.', 1)[-1]
        path = f"/stuck-{name}"
        # The image is asked for once the page's first half is being shown.
        self.shown_path = f"/shown-{name}.png"
        self.stuck = self.server.add(path, html(f'<p>partly there</p><img src="{self.shown_path}">') + " " * 4000,
                                     behaviour="drip")
        self.stuck_path = path

    def kill_during_fetch(self, kind, env=None):
        """Starts [stuck, next], kills the engine processes of one kind once
        the stuck page has shown its first half; returns the result and
        how long the run went on after the kill."""
        r = Run([self.stuck, self.next_url], env=env).begin()
        self.assertTrue(wait_until(lambda: self.shown_path in self.server.hits and engine_processes(r, kind), 10))
        for pid in engine_processes(r, kind):
            os.kill(pid, signal.SIGKILL)
        killed_at = time.monotonic()
        result = r.finish()
        return result, r.start + result.seconds - killed_at

    def test_renderer_killed_during_a_fetch(self):
        result, after = self.kill_during_fetch("renderer")
        self.assertEqual(result.out, crlf(f"RESULTS FOR: {self.stuck}", "", f"RESULTS FOR: {self.next_url}",
                                          "next page", ""), result)
        self.assertEqual(result.err, f"pageSifter: cannot load {self.stuck}: the page's renderer crashed\r\n".encode())
        self.assertEqual(result.code, 2)
        self.assertLess(after, 3, result)
        self.assertClean(result)

    def test_browser_killed_during_a_fetch_is_started_again(self):
        result, after = self.kill_during_fetch(BROWSER)
        self.assertEqual(result.out, crlf(f"RESULTS FOR: {self.stuck}", "", f"RESULTS FOR: {self.next_url}",
                                          "next page", ""), result)
        self.assertRegex(result.err, rb"^pageSifter: cannot load " + re.escape(self.stuck.encode()) +
                         rb": the browser exited \(.*\)\r\n$")
        self.assertEqual(result.code, 2)
        self.assertLess(after, 5, result)
        self.assertClean(result)

    def test_browser_killed_during_start_up_is_started_once_more(self):
        with tempfile.TemporaryDirectory() as folder:
            once = os.path.join(folder, "started")
            wrapper = os.path.join(folder, "engine-dies-once")
            real = "/usr/lib/chromium/chromium-headless-shell"
            # The first browser is killed moments after it starts, long
            # before it can answer; the second one is the real thing.
            with open(wrapper, "w") as f:
                f.write(f'#!/bin/sh\n[ -e "{once}" ] && exec "{real}" "$@"\ntouch "{once}"\n'
                        f'"{real}" "$@" & sleep 0.05; kill -9 $!; exit 1\n')
            os.chmod(wrapper, 0o755)
            result = run([self.next_url], env={"PAGESIFTER_BROWSER": wrapper})
            self.assertTrue(os.path.exists(once))
        self.assertRun(result, crlf("next page", ""), max_seconds=5)

    def test_a_restart_that_fails_ends_the_run(self):
        with tempfile.TemporaryDirectory() as folder:
            once = os.path.join(folder, "started")
            wrapper = os.path.join(folder, "engine-once")
            real = "/usr/lib/chromium/chromium-headless-shell"
            with open(wrapper, "w") as f:
                f.write(f'#!/bin/sh\n[ -e "{once}" ] && exit 1\ntouch "{once}"\nexec "{real}" "$@"\n')
            os.chmod(wrapper, 0o755)
            result, _ = self.kill_during_fetch(BROWSER, env={"PAGESIFTER_BROWSER": wrapper})
        self.assertEqual(result.code, 1, result)
        self.assertEqual(result.out, crlf(f"RESULTS FOR: {self.stuck}", "", f"RESULTS FOR: {self.next_url}"))
        lines = result.err.split(b"\r\n")
        self.assertRegex(lines[1], rb"^Exception EBrowserError in module pageSifter at [0-9A-F]{8}\.$")
        self.assertEqual(lines[2], f"The browser {wrapper} could not be started: it exited during start-up.".encode())
        self.assertClean(result)


class Signals(EndToEndTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.stuck = cls.server.add("/stuck", behaviour="hang")

    def test_sigint_sigterm_sighup_end_the_run_and_leave_nothing(self):
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                # A path of this run's own: its hit says the run waits in its fetch.
                stuck = f"/stuck-{sig.name}"
                r = Run([self.server.add(stuck, behaviour="hang")]).begin()
                self.assertTrue(wait_until(lambda: stuck in self.server.hits and engine_processes(r, "renderer"), 10))
                r.proc.send_signal(sig)
                sent = time.monotonic()
                result = r.finish()
                self.assertEqual(result.code, 128 + sig, result)
                self.assertLess(r.start + result.seconds - sent, 2, result)
                self.assertEqual(result.err, b"")
                self.assertClean(result)

    def test_sigkill_of_the_program_lets_the_browser_exit_by_itself(self):
        r = Run([self.stuck]).begin()
        self.assertTrue(wait_until(lambda: engine_processes(r, "renderer"), 10))
        r.proc.kill()
        r.proc.communicate()
        gone = wait_until(lambda: not r.browser_processes(), 5)
        left = r.browser_processes()
        for pid, _ in left:
            os.kill(pid, signal.SIGKILL)
        subprocess.run(["rm", "-rf", r.tmp])
        self.assertTrue(gone, left)


class Size(EndToEndTest):
    def run_measured(self, urls):
        """Runs and samples the program's own peak resident memory (VmHWM)."""
        r = Run(urls).begin()
        peak = [0]

        def sample():
            while r.proc.poll() is None:
                peak[0] = max(peak[0], procfs.status_kib(r.proc.pid, "VmHWM") * 1024)
                time.sleep(0.01)

        watcher = threading.Thread(target=sample)
        watcher.start()
        result = r.finish()
        watcher.join()
        return result, peak[0]

    def big_page(self, path, megabytes):
        line = "<p>" + "x" * 95 + "</p>\n"
        return self.server.add(path, html(line * (megabytes * 1024 * 1024 // len(line))))

    def test_30_megabyte_page_is_bounded_by_the_time_out(self):
        url = self.big_page("/30mb", 30)
        next_url = self.server.add("/next", html("next page"))
        result, peak = self.run_measured([url, next_url])
        print(f"\n30 MB page: {result.seconds:.1f} s, pageSifter's peak RSS {peak / 2**20:.1f} MiB, "
              f"{len(result.out)} bytes out")
        self.assertTrue(result.out.endswith(crlf(f"RESULTS FOR: {next_url}", "next page", "")), result)
        self.assertLess(result.seconds, TIMEOUT + 3, result)
        # Memory follows the text held, not the size of the page left unread.
        self.assertLess(peak, max(32 * 2**20, 6 * len(result.out)))
        self.assertClean(result)

    def test_memory_grows_with_the_text_held(self):
        # What the program takes beyond its own size (a small page's run) is
        # a few times the text at most. The page is small enough to be read
        # well within the time limit on one slow, busy core.
        small, own = self.run_measured([self.server.add("/small", html("<p>small page</p>"))])
        self.assertEqual(small.code, 0, small)
        result, peak = self.run_measured([self.big_page("/3mb", 3)])
        text = len(result.out)
        print(f"\n3 MB page: {text / 2**20:.1f} MiB of text, pageSifter's peak RSS {peak / 2**20:.1f} MiB, "
              f"{own / 2**20:.1f} MiB for a small page ({(peak - own) / text:.1f}x the text beyond it)")
        self.assertEqual(result.code, 0, result)
        self.assertGreater(text, 2.5 * 2**20)
        self.assertLess(peak - own, 6 * text)
        self.assertClean(result)


class Sandbox(EndToEndTest):
    USER = "pagesifter-e2e"

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        if os.geteuid() == 0:
            try:
                pwd.getpwnam(cls.USER)
            except KeyError:
                subprocess.run(["useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", cls.USER],
                               check=True)

    def test_unprivileged_run_keeps_the_sandbox_on(self):
        url = self.server.add("/sandboxed", html("sandboxed page"))
        binary = os.environ["PAGESIFTER_BIN"]
        r = Run([url])
        if os.geteuid() == 0:
            user = pwd.getpwnam(self.USER)
            os.chown(r.tmp, user.pw_uid, user.pw_gid)
            # The build folder may sit where the user cannot reach it: run a
            # copy from a folder open to all.
            copy = tempfile.mkdtemp(prefix="pagesifter-bin-")
            self.addCleanup(shutil.rmtree, copy, True)
            shutil.copy2(binary, copy)
            os.chmod(copy, 0o755)
            r.args[0] = os.path.join(copy, os.path.basename(binary))
            r.env["HOME"] = r.tmp

            def drop():
                os.setgroups([])
                os.setgid(user.pw_gid)
                os.setuid(user.pw_uid)

            r.preexec = drop
        r.begin()
        command_lines = []

        def watch():
            while r.proc.poll() is None:
                command_lines.extend(cmd for _, cmd in r.browser_processes())
                time.sleep(0.02)

        watcher = threading.Thread(target=watch)
        watcher.start()
        result = r.finish()
        watcher.join()
        self.assertRun(result, crlf("sandboxed page", ""), max_seconds=10)
        browsers = [cmd for cmd in command_lines if "--remote-debugging-pipe" in cmd]
        self.assertTrue(browsers, "the browser was never seen")
        self.assertFalse(any("--no-sandbox" in cmd for cmd in command_lines), browsers[:1])


if __name__ == "__main__":
    unittest.main()
