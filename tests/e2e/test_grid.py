"""A Selenium Grid 4 as the engine: the same bytes as the local pipe, with
one session per job slot, the whole page's text with frames in the node's
own processes, every session deleted at the end (also after SIGTERM, and
after a SIGTERM that comes while the session requests are answered), and a
Grid that cannot be reached ends the run with its name."""
import os
import signal
import time
import unittest

from pagesifter_run import EndToEndTest, Run, run
from pagesifter_server import TestServer, closed_port, wait_until
from remote_peers import Grid, SlowSessionAnswers, grid_jar, grid_user

CACHE = os.environ.get("PAGESIFTER_GRID_CACHE", os.path.join(os.path.dirname(__file__), ".grid-cache"))


def html(body):
    return f"<!doctype html><html><body>{body}</body></html>"


class SeleniumGrid(EndToEndTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.grid = Grid(grid_jar(CACHE), sessions=2, user=grid_user())
        cls.pages = [
            cls.server.add("/grid-plain", html("<h1>Plain</h1><p>a paragraph</p>")),
            cls.server.add("/grid-written", html("<script>document.body.innerText = 'written by script'</script>")),
            cls.server.add("/grid-narrow", html("<style>@media (max-width: 500px) { .wide { display: none } }"
                                                "</style><p class=wide>only when wide</p><p>always</p>")),
            cls.server.add("/grid-popups", html("<script>let n = 0; for (let i = 0; i < 3; i++) "
                                                "if (window.open('/grid-plain?' + i)) n++; "
                                                "document.write('opened ' + n)</script>")),
        ]

    @classmethod
    def tearDownClass(cls):
        cls.grid.stop()
        super().tearDownClass()

    def assertNoSessionLeft(self):
        self.assertTrue(wait_until(lambda: not self.grid.sessions(), 5), self.grid.sessions())

    def test_the_same_bytes_as_the_local_pipe_one_or_two_at_a_time(self):
        local = run(self.pages)
        self.assertEqual(local.code, 0, local)
        for jobs in ("1", "2"):
            with self.subTest(jobs=jobs):
                result = run(self.pages, env={"PAGESIFTER_BROWSER": self.grid.url, "PAGESIFTER_JOBS": jobs},
                             timeout=180)
                self.assertRun(result, local.out)
                self.assertNoSessionLeft()

    def test_the_whole_page_with_a_closed_root_and_a_frame_of_another_site(self):
        other = TestServer(host="localhost")
        try:
            page = self.server.add("/grid-whole", html(
                "<p>Top</p><div><template shadowrootmode=closed><p>Closed root</p></template></div>"
                f"<iframe src='{other.add('/grid-frame', html('<p>Other site</p>'))}'></iframe><p>End</p>"))
            result = run([page], env={"PAGESIFTER_BROWSER": self.grid.url, "PAGESIFTER_CONTENT": "page"}, timeout=180)
            self.assertRun(result, b"Top\r\n\r\nClosed root\r\n\r\nOther site\r\n\r\nEnd\r\n\r\n")
            self.assertNoSessionLeft()
        finally:
            other.stop()

    def test_sigterm_deletes_every_session(self):
        stuck = self.server.add("/grid-stuck", behaviour="hang")
        r = Run([stuck, self.pages[0]], env={"PAGESIFTER_BROWSER": self.grid.url, "PAGESIFTER_JOBS": "2"}).begin()
        # Both slots hold a session: a session request cut short is another case.
        self.assertTrue(wait_until(lambda: "/grid-stuck" in self.server.hits and len(self.grid.sessions()) == 2, 60))
        r.proc.send_signal(signal.SIGTERM)
        result = r.finish()
        self.assertEqual(result.code, 128 + signal.SIGTERM, result)
        self.assertClean(result)
        self.assertNoSessionLeft()

    def test_sigterm_while_session_requests_wait(self):
        # The Grid has made both sessions, and their answers reach us later:
        # within the wait for answers still pending (5 s), though longer than
        # the deletions at the end take (2 s), the sessions are deleted;
        # later than that, each is left to the Grid's idle time-out, and a
        # line says so.
        cases = [(3.5, 0), (9, 2)]
        for hold, lines in cases:
            with self.subTest(hold=hold):
                slow = SlowSessionAnswers(self.grid.url, hold=hold)
                self.addCleanup(slow.stop)
                r = Run([self.pages[0], self.pages[1]],
                        env={"PAGESIFTER_BROWSER": slow.url, "PAGESIFTER_JOBS": "2"}).begin()
                self.assertTrue(wait_until(lambda: slow.answers_held() == 2, 60))
                made = [session["sessionId"] for session in self.grid.sessions()]
                self.assertEqual(len(made), 2)
                r.proc.send_signal(signal.SIGTERM)
                signalled = time.monotonic()
                result = r.finish()
                self.assertEqual(result.code, 128 + signal.SIGTERM, result)
                self.assertLess(time.monotonic() - signalled, 5 + 2 + 1, result)
                self.assertEqual(result.err.count(b"had not answered a session request within 5000 ms; it ends the "
                                                  b"session it makes by its own idle time-out\r\n"), lines, result)
                self.assertEqual(result.err.count(b"\r\n"), lines, result)
                self.assertClean(result)
                if lines:
                    self.assertEqual(sorted(s["sessionId"] for s in self.grid.sessions()), sorted(made))
                    self.grid.delete_sessions()
                self.assertNoSessionLeft()

    def test_a_grid_that_cannot_be_reached_ends_the_run_with_its_name(self):
        url = f"http://127.0.0.1:{closed_port()}"
        result = run([self.pages[0]], env={"PAGESIFTER_BROWSER": url})
        self.assertEqual(result.code, 1, result)
        self.assertEqual(result.out, b"")
        self.assertIn(f"{url}/".encode(), result.err)
        self.assertLess(result.seconds, 5, result)
        self.assertClean(result)


@unittest.skipUnless(os.geteuid() == 0, "a Grid whose browsers cannot start: one run as root, without a sandbox")
class GridThatCannotStartBrowsers(EndToEndTest):
    """Run as root, a Grid's Chrome refuses to start without --no-sandbox,
    which pageSifter never asks for: the Grid's own reason reaches the
    report."""

    def test_the_grids_own_reason_is_in_the_report(self):
        grid = Grid(grid_jar(CACHE), sessions=1, user=None)
        try:
            result = run([self.server.add("/grid-never", html("never"))], env={"PAGESIFTER_BROWSER": grid.url},
                         timeout=180)
        finally:
            grid.stop()
        self.assertEqual(result.code, 1, result)
        report = result.err.decode(errors="replace")
        self.assertRegex(report, r"gave no browser: the session request was answered with HTTP 5\d\d: \S", report)
        self.assertIn("session not created", report)
        self.assertEqual(report.count("\r\n"), 3, report)  # the reason is one line of the report
        self.assertClean(result)


if __name__ == "__main__":
    unittest.main()
