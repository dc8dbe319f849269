"""Several entries at once (PAGESIFTER_JOBS): the same bytes, standard-error
lines and exit code as one at a time, whatever order the pages answer in,
and a hostile page keeps its bound without hurting its neighbours."""
import unittest

from pagesifter_run import EndToEndTest, crlf, run
from pagesifter_server import closed_port
from time_limits import TIMEOUT



def html(body):
    return f"<!doctype html><html><body>{body}</body></html>"


class Jobs(EndToEndTest):
    def run_counting_held(self, urls, paths, jobs):
        """The run, and the most answers to `paths` the server held back at
        one moment during it."""
        first = len(self.server.delayed)
        result = run(urls, env={"PAGESIFTER_JOBS": jobs})
        held = [(start, end) for path, start, end in self.server.delayed[first:] if path in paths]
        return result, max(sum(1 for s, e in held if s <= start < e) for start, _ in held)

    def test_pages_answering_out_of_order_give_the_same_bytes_as_one_at_a_time(self):
        delays = [1.5, 0.1, 0.4, 0.01, 0.3, 0.05, 0.5, 0.2]
        paths = [f"/late-{i}" for i in range(len(delays))]
        urls = [self.server.add(path, html(f"<p>page {i}</p><p>answered after {d} s</p>"), delay=d)
                for i, (path, d) in enumerate(zip(paths, delays))]
        urls.insert(3, f"http://127.0.0.1:{closed_port()}/")  # a failure among them
        one, held_one = self.run_counting_held(urls, paths, "1")
        four, held_four = self.run_counting_held(urls, paths, "4")
        self.assertEqual(one.code, 2, one)
        self.assertIn(b"page 0\r\n", one.out, "a server that takes 1.5 s still gives its page")
        self.assertRun(four, one.out, code=2, err=one.err)
        self.assertEqual(held_one, 1, "one at a time")
        self.assertIn(held_four, range(2, 5), "several at once, never more than four")
        records = run(urls, env={"PAGESIFTER_JOBS": "4", "PAGESIFTER_FORMAT": "jsonl"})
        self.assertEqual([line.split(b'"elapsed_ms"')[0] for line in records.out.splitlines()],
                         [line.split(b'"elapsed_ms"')[0]
                          for line in run(urls, env={"PAGESIFTER_FORMAT": "jsonl"}).out.splitlines()])

    def test_a_hostile_page_keeps_its_bound_and_hurts_no_neighbour(self):
        spin = self.server.add("/jobs-spin", html("before the loop<script>while (true) {}</script>"))
        alerts = self.server.add("/jobs-alerts", html("<script>for (let i = 0; i < 50; i++) alert(i)</script>alerts"))
        friendly = [self.server.add(f"/jobs-friendly-{i}", html(f"friendly {i}"), delay=0.2) for i in range(6)]
        urls = [friendly[0], spin, friendly[1], alerts, *friendly[2:]]
        result = run(urls, env={"PAGESIFTER_JOBS": "3"})
        expected = b""
        for url in urls:
            text = {spin: "", alerts: "alerts"}.get(url, f"friendly {friendly.index(url)}" if url in friendly else "")
            expected += crlf(f"RESULTS FOR: {url}", text)
        self.assertEqual(result.out, expected + b"\r\n", result)
        self.assertEqual(result.err, f"pageSifter: cannot load {spin}: no readable page within the time limit\r\n"
                         .encode(), result)
        self.assertEqual(result.code, 2)
        self.assertLess(result.seconds, TIMEOUT + 3, result)
        self.assertClean(result)

    def test_a_bad_value_ends_the_run_before_anything_is_fetched(self):
        url = self.server.add("/jobs-never", html("never"))
        result = run([url, url], env={"PAGESIFTER_JOBS": "0"})
        self.assertEqual(result.code, 1, result)
        self.assertEqual(result.out, b"")
        self.assertIn(b"\r\nPAGESIFTER_JOBS must be a whole number from 1 to 64, not: 0.\r\n", result.err)
        self.assertNotIn("/jobs-never", self.server.hits)
        self.assertClean(result)


if __name__ == "__main__":
    unittest.main()
