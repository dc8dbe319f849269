"""Long runs: URLs from a file or standard input, resuming from an earlier
output, retries, per-host bounds, robots.txt, and the user agent, headers,
cookies and proxy every request carries, none of their secrets shown, and
the profile folder of a run killed outright, removed by the next run."""
import json
import os
import select
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest

import procfs
from pagesifter_run import BINARY, EndToEndTest, ProcessWatch, Run, crlf, run
from pagesifter_server import Route, TestServer, wait_until
from proxy_peer import ProxyPeer


def html(body):
    return f"<!doctype html><html><body>{body}</body></html>"


def records(out):
    return [json.loads(line) for line in out.decode().splitlines() if line]


class LongRunTest(EndToEndTest):
    def setUp(self):
        super().setUp()
        self.folder = tempfile.TemporaryDirectory(prefix="pagesifter-long-")
        self.addCleanup(self.folder.cleanup)

    def file(self, name, content):
        path = os.path.join(self.folder.name, name)
        with open(path, "wb") as f:
            f.write(content.encode() if isinstance(content, str) else content)
        return path


class UrlsFromAFile(LongRunTest):
    def test_a_file_of_a_few_hundred_lines_and_standard_input(self):
        urls = [self.server.add(f"/file-{i}", html(f"page {i}")) for i in range(200)]
        lines = []
        for i, url in enumerate(urls):
            lines.append(url)
            if i % 40 == 0:
                lines += ["", "# a comment", "   "]
        path = self.file("urls.txt", "\r\n".join(lines) + "\r\n")
        result = run([], env={"PAGESIFTER_URLS": path, "PAGESIFTER_JOBS": "4", "PAGESIFTER_FORMAT": "jsonl"})
        self.assertEqual(result.code, 0, result)
        got = records(result.out)
        self.assertEqual([r["url"] for r in got], urls)
        self.assertEqual([r["text"] for r in got], [f"page {i}" for i in range(200)])

        # Standard input, text output: headers even for one URL (the count is not known ahead).
        one = self.file("one.txt", urls[7] + "\n")
        with open(one, "rb") as stdin:
            job = Run([], env={"PAGESIFTER_URLS": "-"})
            job.stdin = stdin
            result = job.begin().finish()
        self.assertEqual(result.out, crlf("RESULTS FOR: " + urls[7], "page 7", ""), result)
        self.assertEqual(result.code, 0)

    def test_urls_are_read_as_the_run_goes(self):
        # With several jobs too: a slot free for the next URL must not hold
        # back the record the writer waits for.
        for jobs in ("1", "2"):
            with self.subTest(jobs=jobs):
                first = self.server.add(f"/fifo-first-{jobs}", html("first page"))
                second = self.server.add(f"/fifo-second-{jobs}", html("second page"))
                fifo = os.path.join(self.folder.name, f"urls-{jobs}.fifo")
                os.mkfifo(fifo)
                job = Run([], env={"PAGESIFTER_URLS": fifo, "PAGESIFTER_FORMAT": "jsonl", "PAGESIFTER_JOBS": jobs})
                job.begin()
                with open(fifo, "w") as writer:
                    writer.write(first + "\n")
                    writer.flush()
                    # The second URL goes only once the first record has come out.
                    ready, _, _ = select.select([job.proc.stdout], [], [], 20)
                    self.assertTrue(ready, "no record for the first URL while the file stays open")
                    line = job.proc.stdout.readline()
                    self.assertEqual(json.loads(line)["text"], "first page")
                    writer.write(second + "\n")
                result = job.finish()
                self.assertEqual(result.code, 0, result)
                self.assertEqual([r["text"] for r in records(result.out)], ["second page"])

    def test_the_file_and_the_command_line_do_not_mix_and_help_still_wins(self):
        url = self.server.add("/mix-never", html("never"))
        path = self.file("mix.txt", url + "\n")
        both = run([url], env={"PAGESIFTER_URLS": path})
        self.assertEqual(both.code, 1, both)
        self.assertIn(b"The URLs come from PAGESIFTER_URLS or from the command line, not from both.", both.err)
        helped = run(["-h"], env={"PAGESIFTER_URLS": path})
        self.assertEqual(helped.code, 0, helped)
        self.assertIn(b"Usage: pageSifter", helped.out)
        missing = run([], env={"PAGESIFTER_URLS": os.path.join(self.folder.name, "none.txt")})
        self.assertEqual(missing.code, 1, missing)
        self.assertIn(b"PAGESIFTER_URLS cannot be read: ", missing.err)
        # Read as the run goes: the lines before a line too long are fetched.
        before = self.server.add("/long-before", html("before the long line"))
        long_line = self.file("long.txt", before + "\n" + "x" * 70000 + "\n")
        too_long = run([], env={"PAGESIFTER_URLS": long_line})
        self.assertEqual(too_long.code, 1, too_long)
        self.assertIn(b"PAGESIFTER_URLS must be a file of URLs, one a line of at most 65536 bytes, not: " +
                      long_line.encode() + b" line 2.", too_long.err)
        self.assertIn(b"before the long line", too_long.out)
        self.assertNotIn("/mix-never", self.server.hits)
        # A line reading "help" is a URL like any other.
        as_url = run([], env={"PAGESIFTER_URLS": self.file("help.txt", "help\n"), "PAGESIFTER_FORMAT": "jsonl"})
        self.assertEqual([r["url"] for r in records(as_url.out)], ["help"], as_url)


    def test_an_invalid_url_in_the_file_fails_alone(self):
        # On the command line an address the engine refuses ends the run;
        # in a file it is one bad line among many, also on a resume.
        for jobs in ("1", "2"):
            with self.subTest(jobs=jobs):
                good = [self.server.add(f"/bad-line-{jobs}-{i}", html(f"good {i}")) for i in range(2)]
                bad = ["http://[bad", "http://", "http://127.0.0.1:99999/"]
                path = self.file(f"bad-{jobs}.txt", "\ufeff" + "\n".join([good[0]] + bad + [good[1]]) + "\n")
                env = {"PAGESIFTER_URLS": path, "PAGESIFTER_FORMAT": "jsonl", "PAGESIFTER_JOBS": jobs}
                result = run([], env=env)
                self.assertEqual(result.code, 2, result)
                got = records(result.out)
                self.assertEqual([r["url"] for r in got], [good[0]] + bad + [good[1]])
                self.assertEqual([r["ok"] for r in got], [True, False, False, False, True])
                for record, url in zip(got[1:4], bad):
                    self.assertTrue(record["error"].startswith("invalid URL ("), record)
                    self.assertIn(f"pageSifter: cannot load {url}: invalid URL (".encode(), result.err)
                self.assertEqual(result.err.count(b"pageSifter: cannot load "), 3, result)
                out = self.file(f"bad-{jobs}.jsonl", result.out)
                again = run([], env=dict(env, PAGESIFTER_SKIP=out))
                self.assertEqual(again.code, 2, again)
                self.assertEqual([r["url"] for r in records(again.out)], bad)


class Resume(LongRunTest):
    def test_an_earlier_output_skips_what_it_has_and_resumes_after_a_damaged_line(self):
        urls = [self.server.add(f"/resume-{i}", html(f"resumed {i}")) for i in range(4)]
        failing = self.server.add("/resume-404", html("missing"), status=404)
        out = os.path.join(self.folder.name, "out.jsonl")
        env = {"PAGESIFTER_FORMAT": "jsonl"}
        with open(out, "wb") as f:
            job = Run(urls[:2] + [failing], env=env)
            job.stdout = f
            self.assertEqual(job.begin().finish().code, 0)
        with open(out, "ab") as f:
            f.write(b'{"url":"' + urls[2].encode() + b'","ok":tr')  # a run killed mid-write
        hits = len(self.server.hits)
        listed = self.file("all.txt", "\n".join(urls + [failing]) + "\n")
        with open(out, "ab") as f:
            job = Run([], env=dict(env, PAGESIFTER_URLS=listed, PAGESIFTER_SKIP=out))
            job.stdout = f
            result = job.begin().finish()
        self.assertEqual(result.code, 0, result)
        self.assertIn(b"warning: the last line of " + out.encode(), result.err)
        fetched = self.server.hits[hits:]
        self.assertEqual(sorted(fetched), ["/resume-2", "/resume-3", "/resume-404"])
        with open(out, "rb") as f:
            lines = f.read().decode().splitlines()
        self.assertEqual(len(lines), 7)
        self.assertTrue(lines[3].endswith('"ok":tr'))  # the cut record keeps its line
        self.assertEqual([json.loads(line)["url"] for line in lines[4:]], urls[2:] + [failing])
        # Resumed again: the cut record in the middle is no obstacle.
        again = run([], env=dict(env, PAGESIFTER_URLS=listed, PAGESIFTER_SKIP=out))
        self.assertEqual(again.code, 0, again)
        self.assertEqual([r["url"] for r in records(again.out)], [failing])

    def test_skip_needs_records(self):
        path = self.file("earlier.jsonl", "")
        result = run([self.server.add("/skip-text", html("x"))], env={"PAGESIFTER_SKIP": path})
        self.assertEqual(result.code, 1, result)
        self.assertIn(b"PAGESIFTER_SKIP must be used with PAGESIFTER_FORMAT=jsonl, not: text.", result.err)


class Retries(LongRunTest):
    def test_a_reset_then_a_503_with_retry_after_then_the_page(self):
        url = self.server.add_sequence("/retry-flaky", [
            Route(behaviour="reset"),
            Route(html("busy"), status=503, headers={"Retry-After": "1"}),
            Route(html("at last")),
        ])
        missing = self.server.add("/retry-404", html("missing"), status=404)
        result = run([url, missing], env={"PAGESIFTER_RETRIES": "3", "PAGESIFTER_FORMAT": "jsonl"})
        self.assertEqual(result.code, 0, result)
        flaky, gone = records(result.out)
        self.assertEqual((flaky["text"], flaky["tries"], flaky["outcome"]), ("at last", 3, "ok"))
        self.assertGreaterEqual(flaky["elapsed_ms"], 1000 + 750)  # at least the Retry-After and the first wait
        self.assertEqual((gone["tries"], gone["outcome"]), (1, "http_error"))
        self.assertEqual(self.server.hits.count("/retry-flaky"), 3)
        self.assertEqual(self.server.hits.count("/retry-404"), 1)

    def test_after_the_last_try_a_503_page_is_a_page(self):
        url = self.server.add("/retry-always-503", html("still busy"), status=503)
        result = run([url], env={"PAGESIFTER_RETRIES": "1", "PAGESIFTER_FORMAT": "jsonl"})
        self.assertEqual(result.code, 0, result)
        (record,) = records(result.out)
        self.assertEqual((record["ok"], record["outcome"], record["tries"], record["text"]),
                         (True, "http_error", 2, "still busy"))


class Politeness(LongRunTest):
    def test_at_most_one_entry_of_a_host_at_once_while_another_host_goes_on(self):
        other = TestServer(host="127.0.0.2")
        self.addCleanup(other.stop)
        here = [self.server.add(f"/host-a-{i}", html(f"a {i}"), delay=0.4) for i in range(3)]
        there = [other.add(f"/host-b-{i}", html(f"b {i}"), delay=0.4) for i in range(2)]
        result = run(here + there, env={"PAGESIFTER_JOBS": "4", "PAGESIFTER_PER_HOST": "1"})
        self.assertEqual(result.code, 0, result)
        spans = sorted((start, end) for path, start, end in self.server.spans if path.startswith("/host-a-"))
        self.assertEqual(len(spans), 3)
        for (_, end), (start, _) in zip(spans, spans[1:]):
            self.assertGreaterEqual(start, end - 0.01, "two answers of one host at once")
        b_start = min(start for path, start, _ in other.spans if path.startswith("/host-b-"))
        self.assertLess(b_start, spans[0][1], "the other host waited for the first")

    def test_robots_txt_allows_disallows_and_fails(self):
        self.server.add("/robots.txt", "User-agent: *\nDisallow: /robots-private\n", content_type="text/plain")
        allowed = self.server.add("/robots-open", html("open page"))
        kept_out = self.server.add("/robots-private/page", html("private page"))
        failing = TestServer(host="127.0.0.2")
        self.addCleanup(failing.stop)
        failing.add("/robots.txt", "oops", status=500, content_type="text/plain")
        behind = failing.add("/robots-behind", html("behind a failing robots.txt"))
        result = run([allowed, kept_out, behind], env={"PAGESIFTER_ROBOTS": "1"})
        self.assertEqual(result.code, 2, result)
        self.assertIn(b"open page", result.out)
        self.assertIn(f"pageSifter: cannot load {kept_out}: disallowed by robots.txt\r\n".encode(), result.err)
        self.assertIn(f"pageSifter: cannot load {behind}: disallowed by robots.txt\r\n".encode(), result.err)
        self.assertNotIn("/robots-private/page", self.server.hits)
        self.assertNotIn("/robots-behind", failing.hits)
        self.assertEqual(self.server.hits.count("/robots.txt"), 1)


class RobotsAsBytes(LongRunTest):
    """robots.txt is taken as bytes whatever its server says it is, never
    shown as a page, and matched against the path the browser requests."""

    RULES = "User-agent: *\nDisallow: /private\nDisallow: /caf\u00e9\n"

    def site(self, robots, **route):
        server = TestServer()
        self.addCleanup(server.stop)
        server.add("/robots.txt", robots, **route)
        for path in ("/open", "/private/page", "/caf%C3%A9", "/cafe"):
            server.add(path, html(f"page {path}"))
        return server

    def test_any_media_type_a_download_or_a_control_byte_is_read_as_rules(self):
        sites = {
            "html": self.site("<script>fetch('/script-ran')</script>\n" + self.RULES,
                              content_type="text/html"),
            "download": self.site(self.RULES, content_type="application/octet-stream",
                                  headers={"Content-Disposition": "attachment; filename=robots.txt"}),
            "control byte": self.site(self.RULES + "\x01\n", content_type="text/plain"),
            "utf-8 without charset": self.site(self.RULES.encode(), content_type="text/plain"),
            "byte order mark": self.site(b"\xef\xbb\xbf" + self.RULES.encode(), content_type="text/plain"),
        }
        for name, server in sites.items():
            with self.subTest(name):
                urls = [server.url(p) for p in ("/open", "/private/page", "/caf%C3%A9", "/cafe")]
                result = run(urls, env={"PAGESIFTER_ROBOTS": "1", "PAGESIFTER_FORMAT": "jsonl",
                                        "PAGESIFTER_USER_AGENT": "pageSifter-test/2.0"})
                self.assertEqual(result.code, 2, result)
                got = records(result.out)
                self.assertEqual([r["ok"] for r in got], [True, False, False, True], result)
                self.assertEqual(got[1]["error"], "disallowed by robots.txt")
                self.assertEqual(server.hits.count("/robots.txt"), 1)
                self.assertNotIn("/private/page", server.hits)
                self.assertNotIn("/caf%C3%A9", server.hits)
                self.assertNotIn("/script-ran", server.hits)  # never shown as a page
                (robots_headers,) = [h for path, h in server.requests if path == "/robots.txt"]
                self.assertEqual(robots_headers.get("User-Agent"), "pageSifter-test/2.0")

    def test_the_path_the_browser_requests_is_the_one_matched(self):
        server = self.site(self.RULES, content_type="text/plain")
        base = server.url("")
        written = [base + "/a/../private/page", base + "/./private/page", base + "/a/%2e%2e/private/page",
                   base + "\\private\\page", base + "/open"]
        result = run(written, env={"PAGESIFTER_ROBOTS": "1", "PAGESIFTER_FORMAT": "jsonl"})
        self.assertEqual(result.code, 2, result)
        self.assertEqual([r["ok"] for r in records(result.out)], [False, False, False, False, True], result)
        self.assertNotIn("/private/page", server.hits)


class Requests(LongRunTest):
    SECRETS = ("header-secret-value", "cookie-secret-value", "proxy-secret-password")

    def assertNoSecret(self, result):
        for secret in self.SECRETS:
            self.assertNotIn(secret.encode(), result.err, f"{secret} shown")

    def test_user_agent_headers_and_cookies_reach_the_server_and_nowhere_else(self):
        url = self.server.add("/requests-seen", html(
            "<p id=c></p><script>document.getElementById('c').textContent = 'cookie ' + "
            "(document.cookie === 'session=cookie-secret-value' ? 'set' : 'missing')</script>"))
        headers = self.file("headers.txt", "# sent everywhere\nX-Test-Token: header-secret-value\r\n")
        cookies = self.file("cookies.txt", "# Netscape HTTP Cookie File\n"
                            f"127.0.0.1\tFALSE\t/\tFALSE\t0\tsession\tcookie-secret-value\n")
        result = run([url], env={"PAGESIFTER_USER_AGENT": "pageSifter-test/1.0", "PAGESIFTER_HEADERS": headers,
                                 "PAGESIFTER_COOKIES": cookies, "PAGESIFTER_DEBUG": "1"})
        self.assertEqual(result.code, 0, result)
        self.assertIn(b"cookie set", result.out)
        (seen,) = [h for path, h in self.server.requests if path == "/requests-seen"]
        self.assertEqual(seen.get("User-Agent"), "pageSifter-test/1.0")
        self.assertEqual(seen.get("X-Test-Token"), "header-secret-value")
        self.assertEqual(seen.get("Cookie"), "session=cookie-secret-value")
        self.assertIn(b"trace: ", result.err)
        self.assertNoSecret(result)

    def test_bad_request_files_end_the_run_without_showing_their_values(self):
        url = self.server.add("/requests-never", html("never"))
        bad_headers = self.file("bad-headers.txt", "X-Fine: 1\nno colon header-secret-value\n")
        bad_cookies = self.file("bad-cookies.txt", "127.0.0.1\tFALSE\t/\tcookie-secret-value\n")
        for env, message in (
                ({"PAGESIFTER_HEADERS": bad_headers}, f"not: {bad_headers} line 2."),
                ({"PAGESIFTER_COOKIES": bad_cookies}, f"not: {bad_cookies} line 1."),
                ({"PAGESIFTER_PROXY": "ftp://user:proxy-secret-password@127.0.0.1:1"}, "PAGESIFTER_PROXY must be"),
                ({"PAGESIFTER_PROXY": "socks5://user:proxy-secret-password@127.0.0.1:1"}, "socks5"),
                ({"PAGESIFTER_RETRIES": "11"}, "PAGESIFTER_RETRIES must be a whole number from 0 to 10, not: 11."),
                ({"PAGESIFTER_PER_HOST": "0"}, "PAGESIFTER_PER_HOST must be a whole number from 1 to 64, not: 0."),
                ({"PAGESIFTER_ROBOTS": "yes"}, "PAGESIFTER_ROBOTS must be 0 or 1, not: yes.")):
            with self.subTest(env=env):
                result = run([url], env=env)
                self.assertEqual(result.code, 1, result)
                self.assertIn(message.encode(), result.err)
                self.assertNoSecret(result)
        self.assertNotIn("/requests-never", self.server.hits)

    def test_a_proxy_with_credentials_sees_every_request_and_no_secret_is_shown(self):
        proxy = ProxyPeer(credentials="user:proxy-secret-password")
        self.addCleanup(proxy.stop)
        url = self.server.add("/proxied", html("through the proxy <img src=/proxied-image.png>"))
        self.server.add("/proxied-image.png", b"not really an image", content_type="image/png")
        result = run([url], env={"PAGESIFTER_PROXY": f"http://user:proxy-secret-password@127.0.0.1:{proxy.port}",
                                 "PAGESIFTER_DEBUG": "1"})
        self.assertEqual(result.code, 0, result)
        self.assertIn(b"through the proxy", result.out)
        self.assertIn(url, proxy.passed)
        self.assertIn(self.server.url("/proxied-image.png"), proxy.passed)
        self.assertGreaterEqual(proxy.challenged, 1)
        self.assertNoSecret(result)
        self.assertClean(result)


class KilledRuns(LongRunTest):
    def test_a_profile_left_by_a_killed_run_is_removed_by_the_next_run_alone(self):
        stuck = self.server.add("/killed-run-stuck", behaviour="hang")
        first = Run([stuck]).begin()
        self.addCleanup(shutil.rmtree, first.tmp, ignore_errors=True)
        self.assertTrue(wait_until(lambda: "/killed-run-stuck" in self.server.hits, 10))
        first.proc.kill()
        first.proc.communicate()
        # The browser dies with the program; its children see the pipe close.
        gone = wait_until(lambda: not first.browser_processes(), 5)
        for pid, _ in first.browser_processes():
            os.kill(pid, signal.SIGKILL)
        first.watch.stop()
        self.assertTrue(gone)
        (left,) = os.listdir(first.tmp)
        self.assertRegex(left, r"^pageSifter-profile-[A-Za-z0-9]{6}$")
        with open(os.path.join(first.tmp, left, "owner")) as f:
            pid, start = f.read().split()
        self.assertEqual(int(pid), first.proc.pid)

        # Marked as the killed run's, but no folder of its: a link to a folder
        # elsewhere and a file. A live process's folder; a folder of no owner.
        ours = procfs.start_time(os.getpid())
        link, file, live, unmarked = (f"pageSifter-profile-{unique}" for unique in ("Link01", "File01", "Live01", "Old001"))
        self.file("owner", f"{pid} {start}\n")
        os.symlink(self.folder.name, os.path.join(first.tmp, link))
        open(os.path.join(first.tmp, file), "wb").close()
        os.mkdir(os.path.join(first.tmp, live))
        with open(os.path.join(first.tmp, live, "owner"), "w") as f:
            f.write(f"{os.getpid()} {ours}\n")
        os.mkdir(os.path.join(first.tmp, unmarked))
        kept = {link, file, live, unmarked}

        # The next run in the same TMPDIR.
        page = self.server.add("/killed-run-next", html("the next run"))
        second = Run([page], env={"TMPDIR": first.tmp})
        os.rmdir(second.tmp)
        second.tmp = first.tmp
        second.watch = ProcessWatch(first.tmp)
        result = second.begin().finish()
        self.assertEqual(result.code, 0, result)
        self.assertIn(b"the next run", result.out)
        self.assertEqual(sorted(result.leftovers), sorted(f"file {name}" for name in kept), result)
        self.assertTrue(os.path.exists(os.path.join(self.folder.name, "owner")))


if __name__ == "__main__":
    unittest.main()
