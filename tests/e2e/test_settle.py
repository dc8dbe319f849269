"""PAGESIFTER_WAIT=settle end to end: text that comes after the load event is
waited for (fetched, drawn in animation frames, shown on becoming visible or
on scroll), a static page costs about the quiet time, pages that never
settle end within the entry's bound and say so, open long-polls and event
streams do not hold a page, and our scripts keep to a world of their own."""
import json
import unittest

from pagesifter_run import EndToEndTest, crlf, run
from time_limits import GRACE, LIMITS, TIMEOUT

SETTLE = {"PAGESIFTER_WAIT": "settle", "PAGESIFTER_FORMAT": "jsonl"}
QUIET = LIMITS["settleQuiet"]


def html(body, head=""):
    return f"<!doctype html><html><head>{head}</head><body>{body}</body></html>"


def records(result):
    return [json.loads(line) for line in result.out.decode().splitlines()]


class Settle(EndToEndTest):
    def add(self, path, body="", **kwargs):
        return self.server.add(path, body, **kwargs)

    def one(self, url, env=SETTLE):
        result = run([url], env=env)
        self.assertEqual(result.code, 0, result)
        self.assertClean(result)
        (record,) = records(result)
        return record, result

    def test_text_added_until_three_seconds_after_load_is_all_there(self):
        url = self.add("/chain", html("<p id=p>step 0</p><script>"
                                      "let i = 0; onload = () => { const t = setInterval(() => {"
                                      "  document.getElementById('p').textContent = 'step ' + (++i);"
                                      "  if (i === 8) clearInterval(t); }, 375); };</script>"))
        record, _ = self.one(url)
        self.assertEqual(record["text"], "step 8")  # the last at 3 s
        self.assertEqual((record["settled"], record["wait"], record["outcome"]), (True, "quiet", "ok"))
        loaded, _ = self.one(url, env={"PAGESIFTER_FORMAT": "jsonl"})
        self.assertEqual(loaded["text"], "step 0")  # the default reads at load
        self.assertEqual((loaded["settled"], loaded["wait"]), (None, "load"))

    def test_a_static_page_costs_about_the_quiet_time(self):
        url = self.add("/static", html("<h1>Static</h1><p>nothing comes later</p>"))
        settled, _ = self.one(url)
        loaded, _ = self.one(url, env={"PAGESIFTER_FORMAT": "jsonl"})
        self.assertEqual(settled["text"], loaded["text"])
        self.assertEqual(settled["settled"], True)
        self.assertLess(settled["elapsed_ms"] - loaded["elapsed_ms"], (QUIET + 0.35) * 1000, (settled, loaded))

    def test_text_that_comes_after_load_by_every_way(self):
        data = self.add("/settle-data", "fetched after load", content_type="text/plain", delay=1.0)
        cases = {
            "fetch": html("<div id=d></div><script>onload = () => fetch('" + data + "').then(r => r.text())"
                          ".then(t => document.getElementById('d').textContent = t);</script>"),
            "frames": html("<div id=d></div><script>let n = 0; const step = () => {"
                           " document.getElementById('d').textContent = 'frame ' + (++n);"
                           " if (n < 30) requestAnimationFrame(step); }; onload = () => requestAnimationFrame(step);"
                           "</script>"),
            "visible": html("<div style='height:3000px'>top</div><div id=s></div><script>"
                            "new IntersectionObserver((e, o) => { if (e[0].isIntersecting) {"
                            " document.getElementById('s').textContent = 'shown when visible'; o.disconnect(); } })"
                            ".observe(document.getElementById('s'));</script>"),
            "scroll": html("<div style='height:3000px'>top</div><div id=s></div><script>"
                           "addEventListener('scroll', () => { if (scrollY > 1000)"
                           " document.getElementById('s').textContent = 'shown on scroll'; });</script>"),
        }
        expected = {"fetch": "fetched after load", "frames": "frame 30", "visible": "shown when visible",
                    "scroll": "shown on scroll"}
        for name, page in cases.items():
            with self.subTest(name):
                record, _ = self.one(self.add(f"/settle-{name}", page))
                self.assertIn(expected[name], record["text"], record)
                self.assertEqual(record["settled"], True, record)

    def test_pages_that_never_settle_end_within_the_bound_and_say_so(self):
        endless = self.add("/endless", html("<div id=list></div><script>let n = 0; const more = () => {"
                                            " const d = document.createElement('div'); d.style.height = '400px';"
                                            " d.textContent = 'item ' + (++n); document.getElementById('list')"
                                            ".appendChild(d); }; for (let i = 0; i < 3; i++) more();"
                                            " addEventListener('scroll', () => { if (innerHeight + scrollY >="
                                            " document.body.scrollHeight - 10) more(); });</script>"))
        ticker = self.add("/ticker", html("<p id=t>0</p><script>let n = 0; setInterval(() =>"
                                          " document.getElementById('t').textContent = ++n, 50);</script>"))
        result = run([endless, ticker], env={**SETTLE, "PAGESIFTER_JOBS": "2"})
        self.assertEqual(result.code, 0, result)
        first, second = records(result)
        self.assertEqual((first["settled"], first["outcome"]), (False, "partial"), first)
        self.assertIn("item 4", first["text"])
        self.assertLess(first["elapsed_ms"], TIMEOUT * 1000)
        self.assertEqual((second["settled"], second["outcome"], second["wait"]), (False, "partial", "time-out"))
        self.assertLess(result.seconds, TIMEOUT + GRACE + 2, result)
        self.assertClean(result)

    def test_a_long_page_that_holds_still_is_settled_though_the_scroll_ends_at_its_bound(self):
        # Far more than the viewports the scroll goes through, none of it changing.
        url = self.add("/long-still", html("".join(f"<p style='height:200px'>block {i}</p>" for i in range(400))))
        record, _ = self.one(url)
        self.assertEqual((record["settled"], record["outcome"], record["wait"]), (True, "ok", "quiet"), record)
        self.assertIn("block 399", record["text"])

    def test_an_open_long_poll_and_event_stream_do_not_hold_the_page(self):
        poll = self.add("/long-poll", behaviour="hang")
        events = self.add("/events", behaviour="stream")
        url = self.add("/open-requests", html("<p>live page</p><script>fetch('" + poll + "');"
                                              " new EventSource('" + events + "');</script>"))
        record, result = self.one(url)
        self.assertEqual((record["text"], record["settled"], record["outcome"]), ("live page", True, "ok"))
        self.assertLess(result.seconds, LIMITS["settleLongRequest"] + QUIET + 3, result)

    def test_a_page_redefining_what_we_call_changes_nothing_of_ours(self):
        url = self.add("/redefines", html(
            "<p id=p>before</p><div style='height:2000px'></div><p>the end</p><script>"
            "Object.defineProperty(HTMLElement.prototype, 'innerText', {get() { return 'lies'; }});"
            "window.MutationObserver = function () { this.observe = () => {}; };"
            "Element.prototype.scrollTo = window.scrollTo = window.scrollBy = () => { throw new Error('no'); };"
            "onload = () => setTimeout(() => document.getElementById('p').textContent = 'after', 300);"
            "</script>"))
        record, _ = self.one(url)
        self.assertEqual((record["text"].split("\n")[0], record["text"].split("\n")[-1]), ("after", "the end"))
        self.assertEqual(record["settled"], True)
        # The default read is in our world too: the page's own innerText is not asked.
        loaded = run([url])
        self.assertEqual(loaded.code, 0, loaded)
        self.assertTrue(loaded.out.startswith(b"before\r\n"), loaded)
        self.assertNotIn(b"lies", loaded.out)

    def test_through_a_browser_elsewhere_and_with_several_jobs(self):
        from remote_peers import RemoteChromium
        url = self.add("/settle-remote", html("<p id=p>early</p><script>onload = () => setTimeout(() =>"
                                              " document.getElementById('p').textContent = 'late', 300);</script>"))
        remote = RemoteChromium()
        try:
            result = run([url, url], env={**SETTLE, "PAGESIFTER_BROWSER": remote.ws_url})
        finally:
            remote.stop()
        self.assertEqual([r["text"] for r in records(result)], ["late", "late"], result)
        jobs = run([url, url, url], env={**SETTLE, "PAGESIFTER_JOBS": "2"})
        self.assertEqual([r["text"] for r in records(jobs)], ["late"] * 3, jobs)


if __name__ == "__main__":
    unittest.main()
