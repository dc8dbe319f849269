"""Every entry on its own: nothing of an earlier entry's page (its scripts,
timers, handlers, history) runs in, navigates or delays a later one; text
the engine sends in unusual forms is read; a browser that cannot start keeps
to the entry's time; the browser writes only inside its profile."""
import os
import tempfile
import time
import unittest

import procfs
from pagesifter_run import EndToEndTest, Run, crlf, run
from pagesifter_server import TestServer, wait_until
from time_limits import TIMEOUT, GRACE

# The bounds below are the headless shell's. A browser named in the
# environment (the full Chromium) takes longer to come up and to start a
# page's process; it gets that much more, still far below the entry's
# time-out that a handler left hanging would cost.
SLOWER_BROWSER = 2.0 if os.environ.get("PAGESIFTER_BROWSER") else 0.0


def html(body):
    return f"<!doctype html><html><body>{body}</body></html>"


class Isolation(EndToEndTest):
    """[first, second]: the second entry prints its own text, at once."""

    def pair(self, first, second, second_text, first_text=None, first_err=None, max_seconds=4.0):
        result = run([first, second])
        out = result.out.split(b"\r\n")
        self.assertEqual(out[0], f"RESULTS FOR: {first}".encode(), result)
        if first_text is not None:
            self.assertEqual(out[1], first_text, result)
        self.assertEqual(result.out.split(f"RESULTS FOR: {second}\r\n".encode())[1], second_text + b"\r\n\r\n", result)
        if first_err is None:
            self.assertEqual(result.err, b"", result)
            self.assertEqual(result.code, 0, result)
        else:
            self.assertRegex(result.err, b"^pageSifter: cannot load " + first.encode() + b": " + first_err + b"\r\n$")
            self.assertEqual(result.code, 2, result)
        self.assertLess(result.seconds, max_seconds + SLOWER_BROWSER, result)
        self.assertClean(result)

    def test_history_never_leads_back_into_an_earlier_entry(self):
        # History is cut once the page's document commits, and a step back
        # that got in before the cut is stopped. Where it still wins the race
        # (it can only reach the blank page the entry started from), the
        # entry fails at once; it never shows the first entry's text.
        first = self.server.add("/history-first", html("first entry"))
        for name, script in (("inline", "history.back()"), ("on-load", "onload = () => history.go(-1)"),
                             ("later", "setTimeout(() => history.go(-2), 100)")):
            with self.subTest(name):
                second = self.server.add(f"/goes-back-{name}", html(f"goes back<script>{script}</script>"))
                result = run([first, second])
                head = crlf(f"RESULTS FOR: {first}", "first entry", f"RESULTS FOR: {second}")
                self.assertIn(result.out, (head + crlf("goes back", ""), head + crlf("", "")), result)
                if result.out == head + crlf("", ""):
                    self.assertEqual(result.err, f"pageSifter: cannot load {second}: the page went back in history, "
                                                 f"past its own document\r\n".encode(), result)
                self.assertLess(result.seconds, 4 + SLOWER_BROWSER, result)
                self.assertClean(result)

    def test_a_page_that_navigates_itself_after_load_stays_in_its_entry(self):
        elsewhere = self.server.add("/elsewhere", html("elsewhere"))
        first = self.server.add("/restless", html(f"restless<script>onload = () => setInterval(() => "
                                                  f"location.href = '{elsewhere}?' + Date.now(), 5)</script>"))
        second = self.server.add("/calm", html("calm page"))
        for _ in range(3):  # it raced in over half the runs
            # Where it has gone by the time it is read is its own affair.
            self.pair(first, second, b"calm page")

    def test_handlers_that_never_return_while_the_page_is_left_delay_nothing(self):
        second = self.server.add("/after-handler", html("after the handler"))
        for event in ("pagehide", "unload", "beforeunload"):
            with self.subTest(event):
                first = self.server.add(f"/hangs-on-{event}",
                                        html(f"hangs on {event}<script>addEventListener('{event}', "
                                             f"() => {{ while (true) {{}} }})</script>"))
                self.pair(first, second, b"after the handler", f"hangs on {event}".encode())

    def test_engine_internal_urls_are_charged_to_their_own_entry(self):
        second = self.server.add("/after-internal", html("after the internal address"))
        for url in ("chrome://crash", "chrome://hang", "chrome://kill"):
            with self.subTest(url):
                self.pair(url, second, b"after the internal address", b"", rb"net::ERR_ABORTED")

    def test_a_fragment_of_the_previous_address_loads_a_page_of_its_own(self):
        url = self.server.add("/hash", html("<p id=x>hash page</p><script>onhashchange = () => "
                                            "document.body.textContent = 'written by the previous page'</script>"))
        self.pair(url, url + "#x", b"hash page", b"hash page")

    def test_a_page_that_reloads_itself_gives_its_text(self):
        # Its later documents are its own; it never stops loading, but what
        # it loads is the same page again.
        url = self.server.add("/reloads", html("reloads itself<script>onload = () => location.reload()</script>"))
        result = run([url])
        self.assertRun(result, crlf("reloads itself", ""), max_seconds=4 + SLOWER_BROWSER)


class FullChromium(EndToEndTest):
    """The full Chromium isolates sites in processes of their own: the blank
    document between entries of one site must not cost each entry a
    renderer process of its own (site isolation itself stays on)."""

    def test_entries_of_one_site_share_their_renderer(self):
        pages = [self.server.add(f"/same-site-{i}", html(f"page {i}")) for i in range(6)]
        r = Run(pages, env={"PAGESIFTER_BROWSER": "/usr/bin/chromium"}).begin()
        result = r.finish()
        self.assertRun(result, b"".join(crlf(f"RESULTS FOR: {page}", f"page {i}") for i, page in enumerate(pages))
                       + b"\r\n")
        renderers = [pid for pid, command in r.watch.seen.items() if "--type=renderer" in command]
        self.assertLess(len(renderers), len(pages), renderers)
        self.assertNotIn("--disable-site-isolation-trials", " ".join(r.watch.seen.values()))


class UnusualText(EndToEndTest):
    def test_half_a_surrogate_pair_is_read_as_a_replacement_character(self):
        url = self.server.add("/half-emoji", html("<script>const smile = '\\u{1F600}'; "
                                                  "alert('dialog ' + smile[0]); "
                                                  "document.body.textContent = 'cut ' + smile[0] + ' here'</script>"))
        for locale in ("C.UTF-8", "C"):
            with self.subTest(locale):
                result = run([url], env={"LC_ALL": locale})
                self.assertRun(result, b"cut \xef\xbf\xbd here\r\n\r\n", max_seconds=3 + SLOWER_BROWSER)


class StartUp(EndToEndTest):
    def test_a_browser_that_never_answers_ends_the_run_within_the_entrys_time(self):
        with tempfile.TemporaryDirectory() as folder:
            silent = os.path.join(folder, "silent-engine")
            with open(silent, "w") as f:
                f.write("#!/bin/sh\nexec sleep 60\n")  # holds the pipe, says nothing
            os.chmod(silent, 0o755)
            url = self.server.add("/never-reached", html("never reached"))
            result = run([url], env={"PAGESIFTER_BROWSER": silent})
        self.assertEqual(result.code, 1, result)
        lines = result.err.split(b"\r\n")
        self.assertRegex(lines[0], rb"^Exception EBrowserError in module pageSifter at [0-9A-F]{8}\.$")
        self.assertEqual(lines[1], f"The browser {silent} did not start within the time limit.".encode())
        self.assertGreater(result.seconds, TIMEOUT)
        self.assertLess(result.seconds, TIMEOUT + GRACE)
        self.assertNotIn("/never-reached", self.server.hits)
        self.assertClean(result)


class Profile(EndToEndTest):
    """What the browser writes stays inside its profile folder."""

    def browser_environment(self, env):
        """Runs a page that stays open, reads the browser's environment."""
        url = self.server.add("/held", html("held") + " " * 2000, behaviour="drip")
        r = Run([url], env=env).begin()
        found = {}

        def read():
            for pid, cmd in r.browser_processes():
                if "--remote-debugging-pipe" in cmd and "--type=" not in cmd:
                    environ = procfs.environment(pid)
                    if environ is None:
                        return False
                    found.update(e.decode(errors="replace").split("=", 1) for e in environ if b"=" in e)
                    return True
            return False

        self.assertTrue(wait_until(read, 10))
        r.proc.terminate()
        result = r.finish()
        self.assertClean(result)
        return found, r.tmp

    def test_the_browsers_scratch_folders_are_in_its_profile(self):
        with tempfile.TemporaryDirectory() as home:
            env, tmp = self.browser_environment({"HOME": home})
            self.assertRegex(env["TMPDIR"], "^" + tmp + "/pageSifter-profile-[^/]+/tmp$")
            self.assertRegex(env["XDG_DATA_HOME"], "^" + tmp + "/pageSifter-profile-[^/]+/data$")
            # A certificate database of the user's own stays in use.
            os.makedirs(os.path.join(home, ".local/share/pki/nssdb"))
            env, _ = self.browser_environment({"HOME": home})
            self.assertNotIn("XDG_DATA_HOME", env)

    def test_descriptors_the_caller_left_open_do_not_reach_the_browser(self):
        url = self.server.add("/held-fds", html("held") + " " * 2000, behaviour="drip")
        # A file of this test's own, so that whatever number the browser
        # gives its own descriptors, none can be taken for it.
        with tempfile.NamedTemporaryFile(prefix="pagesifter-left-open-") as left_open:
            fd = os.dup2(left_open.fileno(), 57)
            self.addCleanup(os.close, fd)
            r = Run([url])
            r.pass_fds = (fd,)
            r.begin()
            seen = {}

            def look():
                for pid, cmd in r.browser_processes():
                    if "--remote-debugging-pipe" in cmd and "--type=" not in cmd:
                        files = procfs.open_files(pid)
                        if files is None:
                            return False
                        seen.update(files)
                        return True
                return False

            self.assertTrue(wait_until(look, 10))
            self.assertEqual(procfs.open_files(r.proc.pid)[str(fd)], left_open.name)  # the program has it
            r.proc.terminate()
            result = r.finish()
            self.assertNotIn(left_open.name, seen.values(), seen)
        self.assertClean(result)

    def test_an_https_page_creates_nothing_in_home(self):
        tls = TestServer(tls=True)
        self.addCleanup(tls.stop)
        url = tls.add("/secure", html("secure"))
        with tempfile.TemporaryDirectory() as home:
            result = run([url], env={"HOME": home})
            self.assertEqual(result.code, 2, result)  # the test's own authority is not trusted
            self.assertEqual([os.path.join(d, f) for d, _, files in os.walk(home) for f in files], [])
            self.assertEqual(os.listdir(home), [])
        self.assertClean(result)


if __name__ == "__main__":
    unittest.main()
