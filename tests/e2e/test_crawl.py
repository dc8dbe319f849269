"""Whole sites: the links of the rendered page in records, a crawl of a
site breadth first within its scope, its sitemaps and feeds, politeness on
every URL found, and a killed crawl taken up again without fetching twice."""
import gzip
import json
import os
import tempfile
import unittest

from pagesifter_run import EndToEndTest, Run, run
from pagesifter_server import Route, TestServer, wait_until


def html(body):
    return f"<!doctype html><html><head><title>t</title></head><body>{body}</body></html>"


def records(out):
    return [json.loads(line) for line in out.decode().splitlines() if line]


def places(got):
    return [(r["url"], r["depth"], r["found_on"]) for r in got]


class Site:
    """A small site under /docs/ on `server`, with links of every kind, and
    a second host that is out of its scope."""

    def __init__(self, server, other, broken_sitemap=True):
        self.server, self.other = server, other
        base = server.url("")
        self.base = base
        self.docs = base + "/docs/"
        robots = ("User-agent: *\nDisallow: /docs/private\n"
                  f"Sitemap: {base}/sitemaps/index.xml\n")
        server.add("/robots.txt", robots, content_type="text/plain")
        server.add("/sitemap.xml", f"{self.docs}from-text.html\nftp://example.invalid/x\n"
                                   f"{other.url('/docs/out.html')}\n", content_type="text/plain")
        index = ['<?xml version="1.0" encoding="UTF-8"?>',
                 '<sitemapindex xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">',
                 f"<sitemap><loc>{base}/sitemaps/pages.xml.gz</loc></sitemap>",
                 f"<sitemap><loc>{base}/sitemaps/feed.xml</loc></sitemap>"]
        if broken_sitemap:
            index.append(f"<sitemap><loc>{base}/sitemaps/broken.xml</loc></sitemap>")
        index.append("</sitemapindex>")
        server.add("/sitemaps/index.xml", "\n".join(index), content_type="application/xml")
        urlset = ('<?xml version="1.0"?><urlset xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">'
                  f"<url><loc>{self.docs}from-gz.html</loc></url><url><loc>{self.docs}a.html</loc></url></urlset>")
        server.add("/sitemaps/pages.xml.gz", gzip.compress(urlset.encode()), content_type="application/gzip")
        server.add("/sitemaps/feed.xml", '<?xml version="1.0"?><rss version="2.0"><channel><title>f</title>'
                                         f"<item><title>i</title><link>{self.docs}from-feed.html</link></item>"
                                         "</channel></rss>", content_type="application/rss+xml")
        server.add("/sitemaps/broken.xml", "<urlset><url><loc>x</url>", content_type="application/xml")
        other_host = other.url("/docs/y.html")
        server.add("/docs/index.html", html(
            '<a href="a.html">A</a> <a href="b.html" rel="nofollow">B</a> <a href="index.html#top">self</a>'
            ' <a href="./c.html#x">C</a> <a href="/other/x.html">outside</a>'
            f' <a href="{other_host}">other host</a> <a href="private/secret.html">secret</a>'
            ' <a href="mailto:someone@example.invalid">mail</a> <div id="host"></div>'
            "<script>document.getElementById('host').attachShadow({mode: 'open'}).innerHTML ="
            " '<a href=\"shadow.html\">in a shadow root</a>';"
            " const a = document.createElement('a'); a.href = 'scripted.html'; a.textContent = 'added';"
            " document.body.append(a);</script>"))
        server.add("/docs/a.html", html('<a href="index.html">home</a> <a href="c.html">C</a> <a href="e.html">E</a>'))
        server.add("/docs/c.html", html('<a href="d.html">D</a>'))
        server.add("/docs/d.html", html('<a href="f.html">F, one step too far</a>'))
        for name in ["b", "e", "f", "shadow", "scripted", "from-text", "from-gz", "from-feed"]:
            server.add(f"/docs/{name}.html", html(f"page {name}"))
        server.add("/docs/private/secret.html", html("secret"))
        server.add("/other/x.html", html("outside the prefix"))
        other.add("/docs/y.html", html("another host"))
        other.add("/docs/out.html", html("another host"))

    def expected(self):
        """(url, depth, found_on) of each record, in order, of a crawl to depth 2 with sitemaps."""
        d = self.docs
        gz, feed = self.base + "/sitemaps/pages.xml.gz", self.base + "/sitemaps/feed.xml"
        return [
            (d + "index.html", 0, None),
            # robots.txt's sitemaps, then /sitemap.xml, each as its index lists them
            (d + "from-text.html", 0, self.base + "/sitemap.xml"),
            (d + "from-gz.html", 0, gz),
            (d + "a.html", 0, gz),
            (d + "from-feed.html", 0, feed),
            # the links of the listed page, in document order: the shadow root's and the script's too
            (d + "c.html", 1, d + "index.html"),
            (d + "private/secret.html", 1, d + "index.html"),
            (d + "shadow.html", 1, d + "index.html"),
            (d + "scripted.html", 1, d + "index.html"),
            (d + "e.html", 1, d + "a.html"),
            (d + "d.html", 2, d + "c.html"),
        ]


class CrawlTest(EndToEndTest):
    def setUp(self):
        super().setUp()
        self.site_server = TestServer()
        self.other = TestServer()
        self.addCleanup(self.site_server.stop)
        self.addCleanup(self.other.stop)
        self.folder = tempfile.TemporaryDirectory(prefix="pagesifter-crawl-")
        self.addCleanup(self.folder.cleanup)

    def crawl_env(self, **more):
        env = {"PAGESIFTER_FORMAT": "jsonl", "PAGESIFTER_CRAWL": "2", "PAGESIFTER_SITEMAPS": "1",
               "PAGESIFTER_ROBOTS": "1"}
        env.update(more)
        return env


class Links(CrawlTest):
    def test_links_of_the_rendered_page_and_its_canonical_address(self):
        site = Site(self.site_server, self.other)
        page = self.site_server.add("/docs/canonical.html", html(
            '<link rel="Canonical" href="/docs/the-one.html#x">'
            '<a href="a.html#one">A</a><a href="a.html#two" rel="nofollow">A again</a>'
            '<a href="b.html" rel="ugc NoFollow">B</a><a href="javascript:void 0">js</a>'
            '<svg><a href="svg.html"><text>svg</text></a></svg><map><area href="area.html"></map>'))
        result = run([page, site.docs + "index.html"], env={"PAGESIFTER_FORMAT": "jsonl", "PAGESIFTER_LINKS": "1"})
        self.assertRun(result, code=0, err=None)
        first, second = records(result.out)
        d = site.docs
        self.assertEqual(first["links"], [{"url": d + "a.html"}, {"url": d + "b.html", "rel": "ugc NoFollow"},
                                          {"url": d + "svg.html"}, {"url": d + "area.html"}])
        self.assertEqual(first["canonical"], d + "the-one.html")
        self.assertEqual(second["canonical"], None)
        self.assertEqual([link["url"] for link in second["links"]], [
            d + "a.html", d + "b.html", d + "index.html", d + "c.html", site.base + "/other/x.html",
            self.other.url("/docs/y.html"), d + "private/secret.html", d + "shadow.html", d + "scripted.html"])
        self.assertNotIn("depth", first)
        # Links are asked for: nothing is followed.
        self.assertEqual(sorted(set(self.site_server.hits)), ["/docs/canonical.html", "/docs/index.html"])

        # The links of a frame are the page's where the whole page is read.
        framed = self.site_server.add("/docs/framed.html", html('<a href="top.html">top</a><iframe src="frame.html"></iframe>'))
        self.site_server.add("/docs/frame.html", html('<a href="in-frame.html">in the frame</a>'))
        for content, expected in [("body", [d + "top.html"]), ("page", [d + "top.html", d + "in-frame.html"])]:
            got = run([framed], env={"PAGESIFTER_FORMAT": "jsonl", "PAGESIFTER_LINKS": "1", "PAGESIFTER_CONTENT": content})
            self.assertEqual(got.code, 0, got)
            self.assertEqual([link["url"] for link in records(got.out)[0]["links"]], expected, content)


class WholeSite(CrawlTest):
    def test_a_crawl_with_sitemaps_in_order_within_scope_each_once(self):
        site = Site(self.site_server, self.other)
        result = run([site.docs + "index.html"], env=self.crawl_env())
        self.assertEqual(result.code, 2, result)  # robots.txt keeps one page out
        self.assertClean(result)
        got = records(result.out)
        self.assertEqual(places(got), site.expected())
        secret = got[6]
        self.assertEqual((secret["ok"], secret["error"]), (False, "disallowed by robots.txt"))
        self.assertTrue(all(r["ok"] for r in got if r is not secret), got)
        self.assertIn(f"pageSifter: warning: sitemap {site.base}/sitemaps/broken.xml left out: ".encode(), result.err)
        self.assertIn(f"pageSifter: warning: sitemap {site.base}/sitemap.xml: 1 entry that is not an absolute "
                      "http(s) URL is left out\r\n".encode(), result.err)
        hits = self.site_server.hits
        for page in ["index", "a", "c", "d", "e", "shadow", "scripted", "from-text", "from-gz", "from-feed"]:
            self.assertEqual(hits.count(f"/docs/{page}.html"), 1, (page, hits))
        for never in ["/docs/b.html", "/docs/f.html", "/other/x.html", "/docs/private/secret.html"]:
            self.assertNotIn(never, hits)
        self.assertEqual(self.other.hits, [])

        # Three pages at a time: the same records in the same order.
        again = run([site.docs + "index.html"], env=self.crawl_env(PAGESIFTER_JOBS="3"))
        self.assertEqual(again.code, 2, again)
        self.assertEqual(places(records(again.out)), site.expected())

    def test_depth_and_bound_and_text_output(self):
        site = Site(self.site_server, self.other, broken_sitemap=False)
        one = run([site.docs + "index.html"], env={"PAGESIFTER_FORMAT": "jsonl", "PAGESIFTER_CRAWL": "1"})
        self.assertEqual(one.code, 0, one)
        d = site.docs
        self.assertEqual([r["url"] for r in records(one.out)], [
            d + "index.html", d + "a.html", d + "c.html", d + "private/secret.html", d + "shadow.html",
            d + "scripted.html"])
        bounded = run([site.docs + "index.html"], env={"PAGESIFTER_CRAWL": "1", "PAGESIFTER_CRAWL_MAX": "3"})
        self.assertEqual(bounded.code, 0, bounded)
        self.assertIn(b"pageSifter: warning: the crawl stops at PAGESIFTER_CRAWL_MAX=3 pages; more were found\r\n",
                      bounded.err)
        headers = [line[len("RESULTS FOR: "):] for line in bounded.out.decode().split("\r\n")
                   if line.startswith("RESULTS FOR: ")]
        self.assertEqual(headers, [d + "index.html", d + "a.html", d + "c.html"])

    def test_host_scope_and_jobs_within_the_per_host_bound(self):
        site = Site(self.site_server, self.other, broken_sitemap=False)
        result = run([site.docs + "index.html"], env={
            "PAGESIFTER_FORMAT": "jsonl", "PAGESIFTER_CRAWL": "2", "PAGESIFTER_CRAWL_SCOPE": "host",
            "PAGESIFTER_JOBS": "4", "PAGESIFTER_PER_HOST": "1"})
        self.assertEqual(result.code, 0, result)
        urls = [r["url"] for r in records(result.out)]
        self.assertIn(site.base + "/other/x.html", urls)  # outside the prefix, on the host
        self.assertNotIn(self.other.url("/docs/y.html"), urls)
        self.assertEqual(len(urls), len(set(urls)))
        # One page of the host at a time, though four could go.
        spans = sorted((start, end) for path, start, end in self.site_server.spans if path.endswith(".html"))
        overlapping = [(a, b) for a, b in zip(spans, spans[1:]) if b[0] < a[1]]
        self.assertEqual(overlapping, [])


class BadSitemaps(CrawlTest):
    def test_each_bad_sitemap_is_left_out_with_one_line_and_the_crawl_goes_on(self):
        server = self.site_server
        base = server.url("")
        bomb = ('<?xml version="1.0"?><!DOCTYPE lolz [<!ENTITY lol "lol">'
                + "".join(f'<!ENTITY lol{i} "{("&lol" + (str(i - 1) if i > 1 else "") + ";") * 10}">'
                          for i in range(1, 10))
                + ']><urlset><url><loc>&lol9;</loc></url></urlset>')
        bad = {
            "/bomb.xml": (bomb, "application/xml"),
            "/gzip-bomb.xml.gz": (gzip.compress(b"<urlset>" + b" " * (60 << 20) + b"</urlset>"), "application/gzip"),
            "/large.txt": ((base + "/docs/from-large.html\n") * ((60 << 20) // 40), "text/plain"),
            "/not-xml.xml": ("<urlset><url><loc>x</url>", "application/xml"),
            "/page.xml": ("<html><body>not a sitemap</body></html>", "text/html"),
        }
        robots = "User-agent: *\n" + "".join(f"Sitemap: {base}{path}\n" for path in bad)
        robots += f"Sitemap: {base}/missing.xml\nSitemap: {base}/good.txt\n"
        server.add("/robots.txt", robots, content_type="text/plain")
        for path, (body, kind) in bad.items():
            server.add(path, body, content_type=kind)
        server.add("/good.txt", f"{base}/docs/found.html\n", content_type="text/plain")
        server.add("/docs/index.html", html("the start"))
        server.add("/docs/found.html", html("found by the sitemap that is fine"))
        result = run([base + "/docs/index.html"], env={"PAGESIFTER_FORMAT": "jsonl", "PAGESIFTER_SITEMAPS": "1"})
        self.assertEqual(result.code, 0, result)
        self.assertClean(result)
        self.assertEqual([r["url"] for r in records(result.out)], [base + "/docs/index.html", base + "/docs/found.html"])
        lines = result.err.decode().split("\r\n")
        for path in list(bad) + ["/missing.xml"]:
            said = [line for line in lines if line.startswith(f"pageSifter: warning: sitemap {base}{path} left out: ")]
            self.assertEqual(len(said), 1, (path, result.err))
        self.assertEqual(len([line for line in lines if line]), len(bad) + 1, result.err)


class Resume(CrawlTest):
    def test_a_killed_crawl_taken_up_again_ends_as_an_uninterrupted_one(self):
        site = Site(self.site_server, self.other)
        out = os.path.join(self.folder.name, "out.jsonl")
        # The crawl is killed outright while it waits for e.html.
        self.site_server.add("/docs/e.html", behaviour="hang")
        with open(out, "wb") as f:
            first = Run([site.docs + "index.html"], env=self.crawl_env())
            first.stdout = f
            first.begin()
            self.assertTrue(wait_until(lambda: "/docs/e.html" in self.site_server.hits, 60))
            first.proc.kill()
            first.finish()
        with open(out, "rb") as f:
            before = records(f.read())
        self.assertEqual(places(before), site.expected()[:9])
        self.site_server.add("/docs/e.html", html("page e"))
        hits = len(self.site_server.hits)
        with open(out, "ab") as f:
            again = Run([site.docs + "index.html"], env=self.crawl_env(PAGESIFTER_SKIP=out))
            again.stdout = f
            result = again.begin().finish()
        self.assertEqual(result.code, 2, result)  # the disallowed page is tried again, and refused again
        with open(out, "rb") as f:
            after = records(f.read())
        ok_urls = [r["url"] for r in after if r["ok"]]
        self.assertEqual(len(ok_urls), len(set(ok_urls)))
        self.assertEqual(sorted(set(places(after))), sorted(site.expected()))
        fetched = [path for path in self.site_server.hits[hits:] if path.startswith("/docs/")]
        self.assertEqual(sorted(fetched), ["/docs/d.html", "/docs/e.html"])


if __name__ == "__main__":
    unittest.main()
