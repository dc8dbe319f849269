"""PAGESIFTER_RECYCLE: a fresh browser between entries after so many pages,
with the cookies carried over and the same bytes as without it."""
import unittest

from pagesifter_run import EndToEndTest, run


def html(body):
    return f"<!doctype html><html><body>{body}</body></html>"


class Recycle(EndToEndTest):
    def test_a_fresh_browser_every_two_pages_changes_no_byte_and_keeps_the_cookies(self):
        urls = [
            self.server.add("/recycle-sets", html("a cookie is set"), headers={"Set-Cookie": "kept=yes; Path=/"}),
            self.server.add("/recycle-one", html("page one")),
            self.server.add("/recycle-two", html("page two")),
            self.server.add("/recycle-shows", html("<p id=c></p><script>document.getElementById('c')"
                                                  ".textContent = 'cookies: ' + document.cookie</script>")),
            self.server.add("/recycle-three", html("page three")),
        ]
        plain = run(urls)
        self.assertEqual(plain.code, 0, plain)
        self.assertIn(b"cookies: kept=yes", plain.out)
        recycled = run(urls, env={"PAGESIFTER_RECYCLE": "2", "PAGESIFTER_DEBUG": "1"})
        self.assertEqual(recycled.out, plain.out, recycled)
        self.assertEqual(recycled.code, 0)
        trace = recycled.err.decode(errors="replace")
        self.assertEqual(trace.count("browser started: "), 3, trace[-3000:])
        self.assertEqual(trace.count("recycling the browser, "), 2)
        self.assertClean(recycled)

    def test_bad_values_end_the_run_before_anything_is_fetched(self):
        url = self.server.add("/recycle-never", html("never"))
        for name, value in (("PAGESIFTER_RECYCLE", "0"), ("PAGESIFTER_RECYCLE", "ten"),
                            ("PAGESIFTER_RECYCLE_MEMORY", "-5")):
            with self.subTest(name=name, value=value):
                result = run([url], env={name: value})
                self.assertEqual(result.code, 1, result)
                self.assertIn(f"{name} must be a whole number from 1 to 1000000, not: {value}.".encode(), result.err)
        self.assertNotIn("/recycle-never", self.server.hits)


if __name__ == "__main__":
    unittest.main()
