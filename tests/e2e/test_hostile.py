"""Hostile pages and faults, end to end. Every case checks the exact
output, the standard-error line, the exit code, a bound on wall time, that
nothing is left behind, and that the next URL of the same run still works."""
import os
import re
import signal
import tempfile
import time
import unittest

from pagesifter_run import EndToEndTest, Run, crlf, run
from pagesifter_server import TestServer, closed_port, wait_until
from time_limits import TIMEOUT, GRACE



def html(body):
    return f"<!doctype html><html><body>{body}</body></html>"


class HostileCases(EndToEndTest):
    """Cases that differ only in what the server does and what is expected.
    Each is followed in the same run by a friendly page."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.tls = TestServer(tls=True)
        cls.next_url = cls.server.add("/next", html("next page"))

    @classmethod
    def tearDownClass(cls):
        cls.tls.stop()
        super().tearDownClass()

    def check(self, url, text, err=None, code=0, max_seconds=3.0, min_seconds=None, env=None):
        """`url` then the friendly page; `text` is the first entry's result."""
        result = run([url, self.next_url], env=env)
        expected = crlf(f"RESULTS FOR: {url}") + text + crlf("", f"RESULTS FOR: {self.next_url}", "next page", "")
        self.assertEqual(result.out, expected, result)
        self.assertEqual(result.code, code, result)
        if err is None:
            self.assertEqual(result.err, b"", result)
        else:
            self.assertRegex(result.err, b"^pageSifter: cannot load " + re.escape(url.encode()) + b": " + err +
                             b"\r\n$", result)
        self.assertLess(result.seconds, max_seconds, result)
        if min_seconds is not None:
            self.assertGreater(result.seconds, min_seconds, result)
        self.assertClean(result)
        return result

    def add(self, path, body="", **kwargs):
        return self.server.add(path, body, **kwargs)

    # Dialogs
    def test_200_alerts(self):
        url = self.add("/alerts", html("<script>for (let i = 0; i < 200; i++) alert(i)</script>after alerts"))
        self.check(url, b"after alerts")

    def test_confirm_and_prompt(self):
        url = self.add("/confirm", html("<script>document.write(confirm('ok?') + ' ' + prompt('name?', 'x'))"
                                        "</script>"))
        self.check(url, b"false null")

    def test_beforeunload_on_the_page_being_left(self):
        url = self.add("/beforeunload", html("<script>onbeforeunload = e => { e.preventDefault(); "
                                             "return e.returnValue = 'stay' }</script>"
                                             "<a id=a href='#x'>link</a>stay here"))
        self.check(url, b"linkstay here")

    # Pop-ups
    def test_32_window_opens(self):
        target = self.add("/popup-target", html("popup"))
        url = self.add("/popups", html(f"<script>let n = 0; for (let i = 0; i < 32; i++) "
                                       f"if (window.open('{target}?' + i)) n++; document.write('opened ' + n)"
                                       f"</script>"))
        self.check(url, b"opened 0")
        self.assertNotIn("/popup-target", self.server.hits)

    def test_target_blank_and_form_target(self):
        target = self.add("/blank-target", html("blank"))
        url = self.add("/targets", html(f"<a id=a target=_blank href='{target}'>link</a>"
                                        f"<form id=f target=other action='{target}'></form>"
                                        f"<script>a.click(); f.submit()</script>"))
        self.check(url, b"link")
        self.assertNotIn("/blank-target", self.server.hits)

    # Downloads
    def test_download_clicked_by_script(self):
        file = self.add("/file.bin", b"\0" * 1000, content_type="application/octet-stream",
                        headers={"Content-Disposition": "attachment; filename=clicked.bin"})
        url = self.add("/clicker", html(f"<a id=a href='{file}' download>get it</a><script>a.click()</script>"))
        self.check_no_download(url, b"get it", None, 0, "clicked.bin")

    def test_attachment_and_pdf_fail_as_downloads(self):
        attachment = self.add("/attachment", html("attached"),
                              headers={"Content-Disposition": "attachment; filename=attached.html"})
        pdf = self.add("/doc.pdf", b"%PDF-1.4\n%%EOF\n", content_type="application/pdf")
        for url, name in ((attachment, "attached.html"), (pdf, "doc.pdf")):
            with self.subTest(url=url):
                self.check_no_download(url, b"", rb"net::ERR_ABORTED \(the address is a download, not a page\)", 2,
                                       name)

    def check_no_download(self, url, text, err, code, name):
        """As check(), and nothing named `name` is written to the working or the home folder."""
        with tempfile.TemporaryDirectory() as home:
            before = set(os.listdir("."))
            self.check(url, text, err, code, env={"HOME": home})
            found = [os.path.join(d, f) for folder in (home, ".") for d, _, files in os.walk(folder)
                     for f in files if name in f or f.endswith(".crdownload")]
            self.assertEqual(found, [])
            self.assertEqual(set(os.listdir(".")), before)

    # Scripts that never yield
    def test_endless_loop_before_load(self):
        url = self.add("/spin-before", html("before the loop<script>while (true) {}</script>"))
        self.check(url, b"", rb"no readable page within the time limit", 2, TIMEOUT + GRACE, TIMEOUT)

    def test_endless_loop_after_load(self):
        url = self.add("/spin-after", html("loaded<script>onload = () => setTimeout(() => { while (true) {} }, 50)"
                                           "</script>"))
        self.check(url, b"loaded", max_seconds=3)

    def test_rearming_loop(self):
        url = self.add("/rearm", html("rearming<script>function spin() { const end = Date.now() + 200; "
                                      "while (Date.now() < end) {} setTimeout(spin, 0) } spin()</script>"))
        result = run([url, self.next_url])
        # The page may or may not be read between two spins; the next one must work.
        self.assertTrue(result.out.endswith(crlf(f"RESULTS FOR: {self.next_url}", "next page", "")), result)
        self.assertLess(result.seconds, TIMEOUT + 2 * GRACE, result)
        self.assertClean(result)

    # Servers
    def test_never_sends_headers(self):
        url = self.add("/no-headers", behaviour="hang")
        self.check(url, b"", rb"no (readable )?page within the time limit.*", 2, TIMEOUT + GRACE, TIMEOUT)

    def test_half_a_body_then_silence(self):
        url = self.add("/drip", html("<p>the first half</p>") + " " * 2000, behaviour="drip")
        self.check(url, b"the first half", None, 0, TIMEOUT + GRACE, TIMEOUT)

    def test_failures_the_engine_reports_at_once(self):
        cases = [
            (self.add("/reset", behaviour="reset"), rb"net::ERR_(CONNECTION_RESET|EMPTY_RESPONSE)"),
            (self.add("/empty", behaviour="empty"), rb"net::ERR_EMPTY_RESPONSE"),
            (f"http://127.0.0.1:{closed_port()}/", rb"net::ERR_CONNECTION_REFUSED"),
            ("http://nonexistent.invalid/", rb"net::ERR_NAME_NOT_RESOLVED"),
            (self.add("/loop", behaviour="redirect-loop"), rb"net::ERR_TOO_MANY_REDIRECTS"),
            (self.tls.add("/secure", html("secret")), rb"net::ERR_CERT_AUTHORITY_INVALID"),
        ]
        for url, err in cases:
            with self.subTest(url=url):
                self.check(url, b"", err, 2, max_seconds=3)

    def test_http_error_pages_are_pages(self):
        cases = [
            (self.add("/auth", html("please log in"), status=401,
                      headers={"WWW-Authenticate": 'Basic realm="test"'}), b"please log in", 3, None),
            (self.add("/missing", html("custom 404 text"), status=404), b"custom 404 text", 3, None),
        ]
        for url, text, limit, low in cases:
            with self.subTest(url=url):
                self.check(url, text, max_seconds=limit, min_seconds=low)

    def test_500_with_an_empty_body(self):
        url = self.add("/error", "", status=500)
        self.check(url, b"", None, 0, TIMEOUT + GRACE, TIMEOUT)

    # Isolation
    def test_javascript_url_never_runs_in_the_previous_page(self):
        page = self.add("/victim", html("victim page"))
        probe = self.server.url("/js-ran")
        js = f"javascript:fetch('{probe}?'+encodeURIComponent(location.href))"
        result = run([page, js])
        self.assertEqual(result.out[:result.out.index(b"RESULTS FOR: javascript")],
                         crlf(f"RESULTS FOR: {page}", "victim page"), result)
        self.assertFalse(any("victim" in hit for hit in self.server.hits if hit.startswith("/js-ran")))
        self.assertLess(result.seconds, 3, result)
        self.assertClean(result)

    def test_same_url_with_a_fragment_right_after(self):
        url = self.add("/fragment", html("<p id=x>fragment page</p>"))
        result = run([url, url + "#x"])
        self.assertEqual(result.out, crlf(f"RESULTS FOR: {url}", "fragment page", f"RESULTS FOR: {url}#x",
                                          "fragment page", ""), result)
        self.assertLess(result.seconds, 3, result)
        self.assertClean(result)

    def test_timed_out_entry_never_shows_the_previous_text(self):
        first = self.add("/first", html("first entry text"))
        stuck = self.add("/stuck", behaviour="hang")
        result = run([first, stuck])
        self.assertEqual(result.out, crlf(f"RESULTS FOR: {first}", "first entry text", f"RESULTS FOR: {stuck}",
                                          "", ""), result)
        self.assertEqual(result.code, 2)
        self.assertClean(result)


class BadInput(EndToEndTest):
    def test_longest_url_an_argument_can_hold(self):
        # Linux caps one argument at 128 KiB (MAX_ARG_STRLEN), NUL included.
        prefix = self.server.url("/long?")
        url = prefix + "a" * (128 * 1024 - 1 - len(prefix))
        result = run([url])
        # The server refuses a request line this long; its answer is a page.
        self.assertIn(result.code, (0, 2), result)
        self.assertLess(result.seconds, TIMEOUT + GRACE, result)
        self.assertClean(result)

    def test_bytes_not_valid_in_the_locale(self):
        self.server.add("/caf%EF%BF%BD", html("replacement character route"))
        result = run([self.server.url("/caf").encode() + b"\xff"])
        self.assertRun(result, crlf("replacement character route", ""), max_seconds=3)

    def test_shell_metacharacters_are_only_text(self):
        with tempfile.TemporaryDirectory() as folder:
            marker = os.path.join(folder, "touched")
            self.server.add("/meta", html("metacharacters"))
            url = self.server.url(f"/meta?a=1;touch {marker}&b=$(touch {marker})|`touch {marker}`")
            result = run([url])
            self.assertFalse(os.path.exists(marker))
        self.assertRun(result, crlf("metacharacters", ""), max_seconds=3)

    def test_100_urls_half_failing(self):
        good = self.server.add("/good", html("good"))
        bad = f"http://127.0.0.1:{closed_port()}/bad"
        urls = [good if i % 2 == 0 else bad for i in range(100)]
        result = run(urls, timeout=300)
        expected = b"".join(crlf(f"RESULTS FOR: {u}", "good" if u == good else "") for u in urls) + crlf("")
        self.assertEqual(result.out, expected, result)
        self.assertEqual(result.code, 2)
        self.assertEqual(result.err.count(b"\r\n"), 50)
        self.assertClean(result)


if __name__ == "__main__":
    unittest.main()
