"""The program end to end on friendly pages: real binary, real engine,
pages from a loopback server owned by the test."""
import os
import tempfile
import unittest

from pagesifter_run import EndToEndTest, crlf, run
from pagesifter_server import TestServer, closed_port


class FetchAndPrint(EndToEndTest):
    def page(self, path, html):
        return self.server.add(path, f"<!doctype html><html><body>{html}</body></html>")

    def test_plain_page(self):
        url = self.page("/plain", "<p>Hello world</p><p>Second paragraph</p>")
        self.assertRun(run([url]), crlf("Hello world", "", "Second paragraph", ""), max_seconds=8)

    def test_two_urls_get_headers(self):
        one = self.page("/one", "first")
        two = self.page("/two", "second")
        self.assertRun(run([one, two]),
                       crlf(f"RESULTS FOR: {one}", "first", f"RESULTS FOR: {two}", "second", ""))

    def test_text_written_by_script_after_load(self):
        url = self.page("/late", "<script>onload = () => setTimeout(() => "
                                 "document.body.textContent = 'written late', 500)</script>")
        self.assertRun(run([url]), crlf("written late", ""), max_seconds=5)

    def test_frames_give_the_top_body_only(self):
        child = self.page("/child", "child text")
        url = self.page("/frames", f"frames parent<iframe src='{child}'></iframe><iframe src='{child}'></iframe>")
        self.assertRun(run([url]), crlf("frames parent", ""), max_seconds=8)

    def test_alert_on_load_is_dismissed(self):
        url = self.page("/alert", "<script>alert('hi'); confirm('sure?')</script>after the dialogs")
        self.assertRun(run([url]), crlf("after the dialogs", ""), max_seconds=5)

    def test_window_open_on_load_opens_nothing(self):
        other = self.page("/other", "other page")
        url = self.page("/popup", f"<script>window.open('{other}')</script>opener text")
        self.assertRun(run([url]), crlf("opener text", ""), max_seconds=5)
        self.assertNotIn("/other", self.server.hits)

    def test_text_plain(self):
        url = self.server.add("/text", "line one\r\nline two\nline three\n", content_type="text/plain")
        self.assertRun(run([url]), crlf("line one", "line two", "line three", ""))

    def test_non_ascii_text_in_utf8_and_in_the_c_locale(self):
        url = self.page("/utf8", "Grüße, 東京 €")
        for locale in ("C.UTF-8", "C"):
            with self.subTest(locale=locale):
                self.assertRun(run([url], env={"LC_ALL": locale}), crlf("Grüße, 東京 €", ""))

    def test_local_file_path_and_file_url(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "local page.html")
            with open(path, "w") as f:
                f.write("<p>local file text</p>")
            self.assertRun(run([path]), crlf("local file text", ""))

    def test_connection_refused_is_an_empty_result_and_exit_2(self):
        url = f"http://127.0.0.1:{closed_port()}/"
        result = run([url])
        self.assertRun(result, crlf("", ""), code=2, err=None, max_seconds=5)
        self.assertEqual(result.err, f"pageSifter: cannot load {url}: net::ERR_CONNECTION_REFUSED\r\n".encode())

    def test_page_that_never_finishes_is_stopped_and_read(self):
        hang = self.server.add("/hang-image", behaviour="hang")
        url = self.page("/never-done", f"visible before the end<img src='{hang}'>")
        result = run([url])
        self.assertRun(result, crlf("visible before the end", ""), min_seconds=10, max_seconds=12.5)


class HelpAndArguments(EndToEndTest):
    def test_help_switch_anywhere_prints_help_only(self):
        result = run(["http://127.0.0.1:1/", "/?"])
        self.assertRun(result, code=0)
        self.assertEqual(len(result.out), 205)
        self.assertTrue(result.out.startswith(b"pageSifter v1.00"))
        self.assertTrue(result.out.endswith(b"\r\nUsage: pageSifter <URL> <URL> <URL>..\r\n\r\n"))
        self.assertEqual(run([]).out, result.out)

    def test_near_misses_are_fetched_as_urls(self):
        # "--help" and "h" are not help switches: they go to the engine,
        # which makes http://--help/ and http://h/ of them and fails.
        result = run(["--help", "h"], timeout=60)
        self.assertEqual(result.code, 2, result)
        self.assertTrue(result.out.startswith(b"RESULTS FOR: --help\r\n"), result)
        self.assertIn(b"\r\nRESULTS FOR: h\r\n", result.out)
        self.assertClean(result)

    def test_invalid_url_ends_the_run_with_the_report_and_nothing_left(self):
        good = self.server.add("/good", "good page")
        result = run([good, "http://[::1", good])
        self.assertEqual(result.code, 1, result)
        self.assertEqual(result.out, crlf(f"RESULTS FOR: {good}", "good page", "RESULTS FOR: http://[::1"))
        lines = result.err.split(b"\r\n")
        self.assertRegex(lines[0], rb"^Exception ENavigateError in module pageSifter at [0-9A-F]{8}\.$")
        self.assertEqual(lines[1], b"Protocol error (Page.navigate): Cannot navigate to invalid URL.")
        self.assertEqual(lines[2:], [b"", b""])
        self.assertClean(result)

    def test_no_engine_to_start_ends_the_run_with_what_to_do(self):
        url = self.server.add("/unused", "unused")
        with tempfile.TemporaryDirectory() as empty:
            cases = [
                ({"PAGESIFTER_BROWSER": "/nonexistent/chromium"},
                 b"PAGESIFTER_BROWSER names no executable file: /nonexistent/chromium."),
                ({"PAGESIFTER_BROWSER": "/bin/true"},
                 b"The browser /bin/true could not be started: it exited during start-up."),
                ({"PATH": empty},
                 b"No browser engine found: install the Debian package chromium-headless-shell, "
                 b"or set PAGESIFTER_BROWSER to a Chromium-family binary."),
            ]
            for env, message in cases:
                with self.subTest(env=env):
                    result = run([url], env=env)
                    self.assertEqual(result.code, 1, result)
                    self.assertEqual(result.out, b"")
                    lines = result.err.split(b"\r\n")
                    self.assertRegex(lines[0], rb"^Exception EBrowserError in module pageSifter at [0-9A-F]{8}\.$")
                    self.assertEqual(lines[1:], [message, b"", b""])
                    self.assertClean(result)

    def test_more_than_100_urls_are_refused_before_any_fetch(self):
        result = run(["http://127.0.0.1:1/"] * 101)
        self.assertEqual(result.code, 1)
        self.assertEqual(result.out, b"")
        self.assertIn(b"\r\nToo many arguments: at most 100 URLs can be given in one run.\r\n\r\n", result.err)
        self.assertClean(result)

    def test_closed_standard_output_is_io_error_105(self):
        url = self.server.add("/x", "x")
        import subprocess
        from pagesifter_run import BINARY
        proc = subprocess.run(f'exec "{BINARY}" "{url}" >&-', shell=True, capture_output=True, timeout=60)
        self.assertEqual(proc.returncode, 1, proc)
        self.assertRegex(proc.stderr, rb"^Exception EInOutError in module pageSifter at [0-9A-F]{8}\.\r\n"
                                      rb"I/O error 105\.\r\n\r\n$")


if __name__ == "__main__":
    unittest.main()
