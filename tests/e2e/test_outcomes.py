"""Every JSON Lines record tells what was read and what it amounts to: the
document's status, content type and title, and one outcome (failed,
challenge, http_error, partial, empty, ok, the first that holds), with what
ended the wait."""
import json
import unittest

from pagesifter_run import EndToEndTest, run
from pagesifter_server import closed_port
from time_limits import GRACE, TIMEOUT

JSONL = {"PAGESIFTER_FORMAT": "jsonl"}


def html(body, title="", head=""):
    return f"<!doctype html><html><head><title>{title}</title>{head}</head><body>{body}</body></html>"


# What a Cloudflare interstitial carries: its title, its form and its script.
CHALLENGE = html("<div id=challenge-running>Checking your browser</div><form id=challenge-form></form>"
                 "<script src='/cdn-cgi/challenge-platform/h/g/orchestrate/jsch/v1'></script>", title="Just a moment...")


class Outcomes(EndToEndTest):
    def records(self, urls, env=None):
        result = run(urls, env={**JSONL, **(env or {})})
        self.assertClean(result)
        return [json.loads(line) for line in result.out.decode().splitlines()], result

    def fields(self, record, *names):
        return tuple(record[name] for name in names)

    def test_pages_errors_and_failures_each_get_their_outcome(self):
        cases = [
            (self.server.add("/fine", html("<p>a page</p>", title="Fine")),
             dict(ok=True, status=200, content_type="text/html", title="Fine", outcome="ok", wait="load")),
            (self.server.add("/gone", html("custom 404 text", title="Not here"), status=404),
             dict(ok=True, status=404, outcome="http_error", text="custom 404 text")),
            # A challenge answered with 503: the challenge comes first.
            (self.server.add("/challenge", CHALLENGE, status=503), dict(ok=True, status=503, outcome="challenge")),
            (self.server.add("/challenge-200", CHALLENGE), dict(ok=True, status=200, outcome="challenge")),
            # An article about bot checks is an article.
            (self.server.add("/about-bot-checks", html(
                "<h1>Why sites say 'Just a moment...'</h1><p>Cloudflare's challenge-platform shows a"
                " 'Checking your browser' page with a challenge-form before it lets a visitor in.</p>",
                title="Just a moment... explained")), dict(ok=True, status=200, outcome="ok")),
            (f"http://127.0.0.1:{closed_port()}/",
             dict(ok=False, status=None, content_type=None, title=None, outcome="failed", wait=None,
                  error="net::ERR_CONNECTION_REFUSED")),
            # An answer with no page in it: its status is known and named.
            (self.server.add("/no-content", "", status=204),
             dict(ok=False, status=204, outcome="failed", text="",
                  error="the server answered 204, with no page to show (net::ERR_ABORTED)")),
            ("data:text/html,<title>inline</title><p>from a data URL",
             dict(ok=True, status=None, content_type="text/html", title="inline", outcome="ok")),
            (self.server.add("/text.txt", "plain words", content_type="text/plain"),
             dict(ok=True, status=200, content_type="text/plain", outcome="ok")),
        ]
        records, result = self.records([url for url, _ in cases])
        self.assertEqual(result.code, 2, result)
        for (url, expected), record in zip(cases, records):
            with self.subTest(url=url):
                self.assertEqual({k: record[k] for k in expected}, expected, record)
                self.assertIsNone(record["settled"])

    def test_a_page_read_at_the_time_out_is_partial_and_an_empty_one_is_empty(self):
        dripping = self.server.add("/half", html("<p>the first half</p>") + " " * 4000, behaviour="drip")
        empty = self.server.add("/empty-page", html(""))
        records, result = self.records([dripping, empty], env={"PAGESIFTER_JOBS": "2"})
        self.assertEqual(result.code, 0, result)
        half, nothing = records
        self.assertEqual(self.fields(half, "ok", "outcome", "wait", "text"), (True, "partial", "time-out",
                                                                             "the first half"))
        self.assertEqual(self.fields(nothing, "ok", "outcome", "wait", "text", "status"),
                         (True, "empty", "time-out", "", 200))
        self.assertGreaterEqual(half["elapsed_ms"], TIMEOUT * 1000)
        self.assertLess(result.seconds, TIMEOUT + GRACE + 2, result)

    def test_a_page_sent_on_to_an_address_that_fails_ends_there_and_says_where(self):
        # Port 1 is one the browser refuses outright: no server is needed behind it.
        away = self.server.add("/sent-away", html("<p>never read</p><script>location.href ="
                                                  " 'https://127.0.0.1:1/nowhere'</script><img src=/sent-slow>"))
        self.server.add("/sent-slow", "", content_type="image/png", delay=2.0)
        records, result = self.records([away])
        self.assertEqual(result.code, 2, result)
        (record,) = records
        self.assertEqual(self.fields(record, "ok", "outcome", "error"),
                         (False, "failed", "the page went on to https://127.0.0.1:1/nowhere, which could not be loaded"))
        self.assertLess(result.seconds, TIMEOUT, result)

    def test_the_text_output_is_unchanged(self):
        url = self.server.add("/challenge-text", CHALLENGE, status=503)
        result = run([url])
        self.assertEqual(result.out, b"Checking your browser\r\n\r\n", result)
        self.assertEqual(result.code, 0)


if __name__ == "__main__":
    unittest.main()
