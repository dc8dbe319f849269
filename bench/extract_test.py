"""Checks of bench/extract's pieces: the scorers, the corpora's adapters, split and checks, the server, the
matching of records, the static reader.

Run from bench/: /usr/bin/python3 -m unittest extract_test
The tests on the real corpora run when PAGESIFTER_EXTRACT_CORPUS or BENCH_EXTRACT_CORPUS names them.
"""
import gzip
import hashlib
import json
import os
import shutil
import subprocess
import tempfile
import threading
import unittest
import urllib.error
import urllib.request

import corpora
import extract_corpus
import extract_serve
import extract_truth_check
from corpora import l3s_gn1, trafilatura, wcxb
from extract_report import by_page, text_of
from extract_score import Means, Totals, count, overlap

BENCH = os.path.dirname(os.path.abspath(__file__))


def write(path, body):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(body if isinstance(body, bytes) else body.encode("utf-8"))


class Scoring(unittest.TestCase):
    ITEM = {"with": ["main  text\nhere", "second\u00a0part"], "without": ["Impressum", "Share on"]}

    def test_counts_fold_white_space_on_both_sides(self):
        cases = [
            # text, (tp, fp, fn, tn)
            ("main text here and\n\tsecond part", (2, 0, 0, 2)),
            ("  main\ntext   here\u2003Impressum ", (1, 1, 1, 1)),
            ("Share on Impressum main text", (0, 2, 2, 0)),
            ("MAIN TEXT HERE", (0, 0, 2, 2)),  # no case folding
            ("", (0, 0, 2, 2)),
            (None, (0, 0, 2, 2)),  # no result is empty text
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                self.assertEqual(count(self.ITEM, text), expected)

    def test_totals_sum_the_counts_before_the_ratios(self):
        totals = Totals()
        totals.add((9, 1, 0, 5))  # a page with many snippets weighs more than
        totals.add((0, 1, 1, 0))  # one with few: no mean of per-page ratios
        precision, recall, accuracy, f1 = totals.scores()
        self.assertEqual(totals.pages, 2)
        self.assertAlmostEqual(precision, 9 / 11)
        self.assertAlmostEqual(recall, 9 / 10)
        self.assertAlmostEqual(accuracy, 14 / 17)
        self.assertAlmostEqual(f1, 18 / 21)

    def test_empty_denominators_score_zero(self):
        totals = Totals()
        totals.add((0, 0, 0, 3))
        self.assertEqual(totals.scores(), (0.0, 0.0, 1.0, 0.0))
        self.assertEqual(Totals().scores(), (0.0, 0.0, 0.0, 0.0))


class ReferenceScoring(unittest.TestCase):
    def test_words_compared_as_bags(self):
        cases = [
            # reference, text, (precision, recall, F1)
            ("the cat sat", "the cat sat", (1.0, 1.0, 1.0)),
            ("The cat, sat.", "the\ncat sat", (1.0, 1.0, 1.0)),  # case and punctuation do not count
            ("the cat sat", "the cat sat on the mat", (3 / 6, 1.0, 2 * 0.5 / 1.5)),
            ("the the cat", "the cat", (1.0, 2 / 3, 0.8)),  # a word found once counts once
            ("cat sat", "sat cat", (1.0, 1.0, 1.0)),  # order does not count
            ("Kosovo?s status", "Kosovo’s status", (1.0, 1.0, 1.0)),
            ("headline\nbody", "headlinebody", (0.0, 0.0, 0.0)),  # words run together are other words
            ("the cat", "", (0.0, 0.0, 0.0)),
            ("the cat", None, (0.0, 0.0, 0.0)),  # no result is empty text
            ("", "", (1.0, 1.0, 1.0)),
            ("", "menu", (0.0, 0.0, 0.0)),
            ("the cat", "dog", (0.0, 0.0, 0.0)),
        ]
        for reference, text, expected in cases:
            with self.subTest(reference=reference, text=text):
                for got, want in zip(overlap(reference, text), expected):
                    self.assertAlmostEqual(got, want)

    def test_means_weigh_each_page_the_same(self):
        means = Means()
        means.add((1.0, 0.5, 2 / 3))
        means.add((0.0, 0.0, 0.0))
        self.assertEqual(means.pages, 2)
        for got, want in zip(means.scores(), (0.5, 0.25, 1 / 3)):
            self.assertAlmostEqual(got, want)
        self.assertEqual(Means().scores(), (0.0, 0.0, 0.0))


class Records(unittest.TestCase):
    def test_pages_find_their_records_by_path_whatever_the_order(self):
        base = "http://127.0.0.1:4711"
        records = [{"url": base + "/eval/b%20c.html", "ok": True, "text": "b"},
                   {"url": base + "/cache/a.html", "ok": True, "text": "a"}]
        matched = by_page(["/cache/a.html", "/cache/missing.html", "/eval/b%20c.html"], records)
        self.assertEqual([text_of(r) for r in matched], ["a", None, "b"])

    def test_a_failed_record_gives_no_text(self):
        self.assertIsNone(text_of({"ok": False, "text": "Not Found"}))
        self.assertIsNone(text_of({"ok": True, "text": None}))
        self.assertEqual(text_of({"ok": True, "text": ""}), "")
        self.assertEqual(text_of({"text": "peer text", "error": None}), "peer text")

    def test_a_record_gives_the_text_of_the_field_asked(self):
        record = {"text": "HeadlineBody", "blocks_text": "Headline\nBody", "error": None}
        self.assertEqual(text_of(record, "blocks_text"), "Headline\nBody")
        self.assertIsNone(text_of({"text": None, "blocks_text": None, "error": "x"}, "blocks_text"))


class Corpus(unittest.TestCase):
    def setUp(self):
        self.tests = tempfile.mkdtemp(prefix="extract-test-")
        self.addCleanup(shutil.rmtree, self.tests)

    def test_refuses_other_annotations_and_a_missing_folder(self):
        with open(os.path.join(self.tests, "evaldata.json"), "w") as f:
            json.dump({"https://example.org/": {"file": "a.html", "with": ["x"], "without": ["y"]}}, f)
        for folder in (self.tests, os.path.join(self.tests, "nothing"), ""):
            with self.subTest(folder=folder), self.assertRaises(corpora.CorpusError):
                trafilatura.load(folder)

    def test_the_part_hashes_the_name_as_utf8(self):
        # A name whose UTF-8 and Latin-1 bytes fall in different parts.
        name = next(n for n in (f"ä{i}.html" for i in range(100))
                    if (int(hashlib.sha256(n.encode("utf-8")).hexdigest()[:8], 16) % 3 == 0)
                    != (int(hashlib.sha256(n.encode("latin-1")).hexdigest()[:8], 16) % 3 == 0))
        expected = "check" if int(hashlib.sha256(name.encode("utf-8")).hexdigest()[:8], 16) % 3 == 0 else "tuning"
        self.assertEqual(corpora.part_of(name), expected)

    def test_every_adapter_refuses_a_folder_that_is_not_its_pinned_copy(self):
        write(os.path.join(self.tests, "dev", "ground-truth", "0001.json"), '{"ground_truth": {}}')
        write(os.path.join(self.tests, "test", "ground-truth", "0002.json"), '{"ground_truth": {}}')
        write(os.path.join(self.tests, l3s_gn1.FOLDER, "annotated", "a.html"), "<p>x</p>")
        for name, adapter in corpora.ADAPTERS.items():
            for folder in (self.tests, os.path.join(self.tests, "nothing"), ""):
                with self.subTest(corpus=name, folder=folder), self.assertRaises(corpora.CorpusError):
                    adapter.pages(folder)

    def test_a_limit_takes_the_first_pages_of_each_part(self):
        every = [corpora.Page(f"p{i}", "check" if i % 3 == 0 else "tuning", f"/p{i}", {}) for i in range(10)]
        self.assertEqual([p.name for p in corpora.limited(every, 2)], ["p0", "p1", "p2", "p3"])
        self.assertEqual(corpora.limited(every, 0), every)


class Naming(unittest.TestCase):
    def test_the_settings_name_the_corpora(self):
        cases = [
            # BENCH_EXTRACT_CORPUS, PAGESIFTER_EXTRACT_CORPUS, chosen
            ("", "/t/tests", [("trafilatura", "/t/tests")]),
            ("wcxb:/w", "", [("wcxb", "/w")]),
            ("  wcxb:/w\tl3s-gn1:/l ", "/t", [("trafilatura", "/t"), ("wcxb", "/w"), ("l3s-gn1", "/l")]),
            ("trafilatura:/a:b", "", [("trafilatura", "/a:b")]),  # the first colon ends the name
        ]
        for bench_corpus, pagesifter_corpus, chosen in cases:
            with self.subTest(bench_corpus=bench_corpus):
                self.assertEqual(corpora.named(bench_corpus, pagesifter_corpus), chosen)

    def test_bad_settings_are_refused_before_anything_runs(self):
        cases = [("", ""), ("wcxb", ""), ("wcxb:", ""), ("other:/x", ""), ("wcxb:/a wcxb:/b", ""),
                 ("trafilatura:/a", "/b")]
        for bench_corpus, pagesifter_corpus in cases:
            with self.subTest(bench_corpus=bench_corpus, pagesifter_corpus=pagesifter_corpus), \
                    self.assertRaises(corpora.CorpusError):
                corpora.named(bench_corpus, pagesifter_corpus)

    def test_the_server_path_keeps_the_folders_and_encodes_each_part(self):
        page = corpora.Page("dev/html/w\u00fcrde 100% #1?.html.gz", "tuning", "", {})
        self.assertEqual(corpora.server_path("wcxb", page), "/wcxb/dev/html/w%C3%BCrde%20100%25%20%231%3F.html.gz")


class WcxbAdapter(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="extract-wcxb-")
        self.addCleanup(shutil.rmtree, self.root)
        truth = {"main_content": "Full text.", "with": ["Full"], "without": ["Menu"]}
        for split, file_id in (("dev", "0002"), ("dev", "0001"), ("test", "0001")):
            write(os.path.join(self.root, split, "ground-truth", f"{file_id}.json"),
                  json.dumps({"url": "https://example.org/", "ground_truth": truth}))
            write(os.path.join(self.root, split, "html", f"{file_id}.html.gz"), gzip.compress(b"<p>Full text.</p>"))
        write(os.path.join(self.root, "test", "ground-truth", "0009.json"),
              json.dumps({"ground_truth": {"main_content": None, "with": ["a"], "without": []}}))
        write(os.path.join(self.root, "test", "html", "0009.html.gz"), gzip.compress(b""))

    def test_pages_are_named_by_their_path_with_their_truth(self):
        listed = wcxb.read_pages(self.root)
        self.assertEqual([p.name for p in listed], ["dev/html/0001.html.gz", "dev/html/0002.html.gz",
                                                    "test/html/0001.html.gz", "test/html/0009.html.gz"])
        self.assertEqual([p.part for p in listed], [corpora.part_of(p.name) for p in listed])
        self.assertEqual(listed[0].html, os.path.join(self.root, "dev/html/0001.html.gz"))
        self.assertEqual(listed[0].truth, {"reference": "Full text.", "with": ["Full"], "without": ["Menu"]})
        self.assertEqual(listed[3].truth, {"with": ["a"], "without": []})  # no full text: no reference

    def test_a_missing_page_is_an_error(self):
        os.remove(os.path.join(self.root, "dev", "html", "0002.html.gz"))
        with self.assertRaises(corpora.CorpusError):
            wcxb.read_pages(self.root)


class L3sReference(unittest.TestCase):
    def test_the_reference_is_the_headline_and_the_full_text(self):
        annotated = (
            '<html><head><title>Site title</title><style>.x{}</style></head><body>'
            '<div><span class="x-nc-sel0">Home News</span></div>'
            '<h1><span class="x-nc-sel1">The headline</span></h1>'
            '<p><span class="x-nc-sel2">First <a href="#">linked</a> words<br>next line</span></p>'
            '<p><span class="x-nc-sel3">A caption</span><span class="x-nc-sel2">More <b>text'
            '<span class="x-nc-sel5">a comment inside</span></b> here</span></p>'
            '<div class="x-nc-invisible"><span class="x-nc-sel2">hidden text</span></div>'
            '<p><span class="x-nc-sel2">Unclosed <i>italic</span> after'
            '<script>var shown = "no";</script><noscript><span class="x-nc-sel2">noscript</span></noscript>'
            '<span class="x-nc-sel4">Related story</span><p><span class="x-nc-sel2">Last&nbsp;one</span></p>'
            '</body></html>')
        text = " ".join(l3s_gn1.reference_of(annotated.encode("utf-8")).split())
        # &nbsp; is decoded, then split as a blank by the folding here.
        self.assertEqual(text, "The headline First linked words next line More text here Unclosed italic Last one")

    def test_read_pages_pairs_each_original_with_its_reference(self):
        root = tempfile.mkdtemp(prefix="extract-l3s-")
        self.addCleanup(shutil.rmtree, root)
        for name in ("b.html", "a.html"):
            write(os.path.join(root, l3s_gn1.FOLDER, "annotated", name), f'<span class="x-nc-sel2">{name}</span>')
            write(os.path.join(root, l3s_gn1.FOLDER, "original", name), "<p>page</p>")
        listed = l3s_gn1.read_pages(root)
        self.assertEqual([(p.name, p.truth) for p in listed], [("a.html", {"reference": "a.html"}),
                                                               ("b.html", {"reference": "b.html"})])
        self.assertEqual(listed[0].html, os.path.join(root, l3s_gn1.FOLDER, "original", "a.html"))


class PagesList(unittest.TestCase):
    def test_the_list_names_corpus_part_server_path_and_file(self):
        out = tempfile.mkdtemp(prefix="extract-list-")
        self.addCleanup(shutil.rmtree, out)
        page = corpora.Page("dev/html/0001.html.gz", "check", "/data/w/dev/html/0001.html.gz", {})
        extract_corpus.write(out, [("wcxb", "/data/w")], [("wcxb", page)])
        with open(os.path.join(out, "pages.tsv"), encoding="utf-8") as f:
            self.assertEqual(f.read(), "wcxb\tdev/html/0001.html.gz\tcheck\t/wcxb/dev/html/0001.html.gz\t"
                                       "/data/w/dev/html/0001.html.gz\n")
        with open(os.path.join(out, "corpora.tsv"), encoding="utf-8") as f:
            self.assertEqual(f.read(), "wcxb\t/data/w\n")


class TruthCheck(unittest.TestCase):
    def test_page_text_is_what_a_reader_sees(self):
        folder = tempfile.mkdtemp(prefix="extract-truth-")
        self.addCleanup(shutil.rmtree, folder)
        write(os.path.join(folder, "p.html.gz"), gzip.compress(
            b'<html><head><title>T</title><script>var menu = "Home";</script></head><body><p>It&rsquo;s <b>bold'
            b'</b>ly</p><p>next</p><noscript>Enable scripts</noscript><div data-x="Hidden">1.</div>Item</body>'))
        self.assertEqual(extract_truth_check.page_text(os.path.join(folder, "p.html.gz")),
                         "T It’s boldly next 1. Item")

    def test_findings_of_one_page(self):
        shown = "Home About Our “best” deal – today 1. First step Second step Footer © 2025"
        cases = [
            # truth, findings
            ({"with": ["best” deal"], "without": ["Footer"]}, []),
            ({"with": ['Our "best" deal - today'], "without": []},
             [("with: on the page only as a run of words", 'Our "best" deal - today')]),
            ({"with": ["Made up line"], "without": ["Cookie banner"]},
             [("with: not on the page", "Made up line"), ("without: not on the page", "Cookie banner")]),
            ({"reference": "Our \u201cbest\u201d deal\n1. First step\n2. Second step", "with": ["First step"],
              "without": ["Home"]}, []),
            ({"reference": "First step\nInvented sentence", "with": ["Second step"], "without": ["First step"]},
             [("with: not in the full text", "Second step"), ("without: in the full text", "First step"),
              ("full text: a line not on the page", "Invented sentence")]),
        ]
        for truth, expected in cases:
            with self.subTest(truth=truth):
                self.assertEqual(extract_truth_check.findings(truth, shown), expected)


PINNED = {"trafilatura": (990, 345), "wcxb": (2008, 689), "l3s-gn1": (621, 215)}


@unittest.skipUnless(os.environ.get("PAGESIFTER_EXTRACT_CORPUS") or os.environ.get("BENCH_EXTRACT_CORPUS"),
                     "neither PAGESIFTER_EXTRACT_CORPUS nor BENCH_EXTRACT_CORPUS is set")
class PinnedCorpus(unittest.TestCase):
    def chosen(self):
        return corpora.named(os.environ.get("BENCH_EXTRACT_CORPUS", ""),
                             os.environ.get("PAGESIFTER_EXTRACT_CORPUS", ""))

    def test_the_split_of_each_pinned_corpus(self):
        for name, folder in self.chosen():
            with self.subTest(corpus=name):
                listed = corpora.ADAPTERS[name].pages(folder)
                self.assertEqual((len(listed), sum(1 for p in listed if p.part == "check")), PINNED[name])
                self.assertTrue(all(os.path.isfile(p.html) for p in listed))
                if name == "trafilatura":
                    self.assertEqual(sum(1 for p in listed if "/cache/" in p.html), 106)

    def test_a_limit_takes_the_first_pages_of_each_part(self):
        for name, folder in self.chosen():
            every = corpora.ADAPTERS[name].pages(folder)
            limited = corpora.limited(every, 4)
            for part in ("tuning", "check"):
                with self.subTest(corpus=name, part=part):
                    self.assertEqual([p for p in limited if p.part == part], [p for p in every if p.part == part][:4])


class Server(unittest.TestCase):
    NAMES = {
        "cache": {"plain.html": "<p>caf\u00e9</p>".encode("utf-8"),
                  "w\u00fcrde 100% #1?.html": "<p>\u6771\u4eac</p>".encode("utf-8")},
        "eval": {"latin.html": "<meta charset=latin1><p>caf\u00e9</p>".encode("latin-1")},
    }
    PACKED = "<p>packed \u00e9</p>".encode("utf-8")

    @classmethod
    def setUpClass(cls):
        cls.tests = tempfile.mkdtemp(prefix="extract-serve-")
        cls.paths = {}
        lines = []
        for folder, files in cls.NAMES.items():
            for name, body in files.items():
                write(os.path.join(cls.tests, folder, name), body)
                page = corpora.Page(name, "tuning", os.path.join(cls.tests, folder, name), {})
                cls.paths[name] = corpora.server_path("c", page)
                lines.append(f"c\t{name}\ttuning\t{cls.paths[name]}\t{page.html}\n")
        write(os.path.join(cls.tests, "dev", "0001.html.gz"), gzip.compress(cls.PACKED))
        lines.append(f"w\tdev/0001.html.gz\tcheck\t/w/dev/0001.html.gz\t{cls.tests}/dev/0001.html.gz\n")
        write(os.path.join(cls.tests, "evaldata.json"), "{}")
        write(os.path.join(cls.tests, "pages.tsv"), "".join(lines))
        routes = extract_serve.routes_from(os.path.join(cls.tests, "pages.tsv"))
        cls.server = extract_serve.QuietServer(("127.0.0.1", 0), extract_serve.handler_for(routes))
        cls.thread = threading.Thread(target=cls.server.serve_forever)
        cls.thread.start()
        cls.base = f"http://127.0.0.1:{cls.server.server_address[1]}"

    @classmethod
    def tearDownClass(cls):
        cls.server.shutdown()
        cls.thread.join()
        cls.server.server_close()
        shutil.rmtree(cls.tests)

    def get(self, path):
        with urllib.request.urlopen(self.base + path) as reply:
            return reply.headers["Content-Type"], reply.read()

    def test_serves_every_file_at_its_listed_path_with_its_charset(self):
        for folder, files in self.NAMES.items():
            for name, body in files.items():
                with self.subTest(name=name):
                    kind, served = self.get(self.paths[name])
                    self.assertEqual(served, body)
                    self.assertEqual(kind, "text/html" if folder == "eval" else "text/html; charset=utf-8")

    def test_serves_a_packed_file_unpacked(self):
        self.assertEqual(self.get("/w/dev/0001.html.gz"), ("text/html; charset=utf-8", self.PACKED))

    def test_serves_nothing_that_is_not_listed(self):
        for path in ("/evaldata.json", "/pages.tsv", "/c/..%2Fevaldata.json", "/c/%2E%2E", "/c/plain.html/",
                     "/cache/plain.html", "/eval/latin.html", "/other/plain.html", "/c/", "/c/%FF.html",
                     "/w/dev/0001.html", "/w/dev/../dev/0001.html.gz"):
            with self.subTest(path=path), self.assertRaises(urllib.error.HTTPError) as caught:
                self.get(path)
            self.assertEqual(caught.exception.code, 404)


@unittest.skipUnless(os.path.isfile(os.path.join(BENCH, "node_modules", "linkedom", "package.json"))
                     and os.path.isfile(os.path.join(BENCH, "..", "third_party", "readability", "node_modules",
                                                     "@mozilla", "readability", "Readability.js")),
                     "linkedom or Readability is not installed (npm ci in bench/ and third_party/readability/)")
class StaticReader(unittest.TestCase):
    PARAGRAPHS = "".join(f"<p>{'Sentence number %d of the story, with enough words in it. ' % i * 4}</p>"
                         for i in range(6))

    def page(self, heading, charset):
        return (f'<html><head><meta charset="{charset}"><title>A story</title></head><body>'
                f'<nav><a href="/">Home</a> <a href="/a">About</a></nav>'
                f'<article>{self.PARAGRAPHS}<h3>{heading}</h3>{self.PARAGRAPHS}</article>'
                f'<footer>Footer text</footer></body></html>')

    def test_one_process_reads_every_file_in_order(self):
        folder = tempfile.mkdtemp(prefix="extract-static-")
        self.addCleanup(shutil.rmtree, folder)
        write(os.path.join(folder, "a.html.gz"), gzip.compress(self.page("Über café", "utf-8").encode("utf-8")))
        write(os.path.join(folder, "b.html"), self.page("Новости дня", "windows-1251").encode("windows-1251"))
        write(os.path.join(folder, "list.tsv"),
              f"https://127.0.0.1/w/a\t{folder}/a.html.gz\nhttps://127.0.0.1/l/b\t{folder}/b.html\n"
              f"https://127.0.0.1/l/missing\t{folder}/missing.html\n")
        out = subprocess.run(["node", os.path.join(BENCH, "readability_static.js"), os.path.join(folder, "list.tsv")],
                             capture_output=True, text=True, timeout=60, check=True).stdout
        records = [json.loads(line) for line in out.splitlines()]
        self.assertEqual([r["url"] for r in records],
                         ["https://127.0.0.1/w/a", "https://127.0.0.1/l/b", "https://127.0.0.1/l/missing"])
        first, second, missing = records
        self.assertIn("Über café", first["text"])
        self.assertIn("Sentence number 5", first["text"])
        self.assertNotIn("Footer text", first["text"])
        self.assertIn("Новости дня", second["text"])  # decoded by the charset its meta names
        # textContent runs the heading into the first paragraph; the blocks text keeps them apart.
        self.assertIn("Новости дняSentence", second["text"])
        self.assertIn("Новости дня\n", second["blocks_text"])
        self.assertNotIn("дняSentence", second["blocks_text"])
        self.assertIsNone(missing["text"])
        self.assertIsNone(missing["blocks_text"])
        self.assertTrue(missing["error"])


if __name__ == "__main__":
    unittest.main()
