"""Checks of bench/extract's pieces: the scoring, the corpus's split and check, the server, the matching of records.

Run from bench/: /usr/bin/python3 -m unittest extract_test
The tests on the real corpus run when PAGESIFTER_EXTRACT_CORPUS names it.
"""
import hashlib
import json
import os
import shutil
import tempfile
import threading
import unittest
import urllib.error
import urllib.request

import extract_corpus
import extract_serve
from extract_report import by_page, text_of
from extract_score import Totals, count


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


class Corpus(unittest.TestCase):
    def setUp(self):
        self.tests = tempfile.mkdtemp(prefix="extract-test-")
        self.addCleanup(shutil.rmtree, self.tests)

    def test_refuses_other_annotations_and_a_missing_folder(self):
        with open(os.path.join(self.tests, "evaldata.json"), "w") as f:
            json.dump({"https://example.org/": {"file": "a.html", "with": ["x"], "without": ["y"]}}, f)
        for folder in (self.tests, os.path.join(self.tests, "nothing"), ""):
            with self.subTest(folder=folder), self.assertRaises(extract_corpus.CorpusError):
                extract_corpus.load(folder)

    def test_the_part_hashes_the_name_as_utf8(self):
        # A name whose UTF-8 and Latin-1 bytes fall in different parts.
        name = next(n for n in (f"ä{i}.html" for i in range(100))
                    if (int(hashlib.sha256(n.encode("utf-8")).hexdigest()[:8], 16) % 3 == 0)
                    != (int(hashlib.sha256(n.encode("latin-1")).hexdigest()[:8], 16) % 3 == 0))
        expected = "check" if int(hashlib.sha256(name.encode("utf-8")).hexdigest()[:8], 16) % 3 == 0 else "tuning"
        self.assertEqual(extract_corpus.part_of(name), expected)


@unittest.skipUnless(os.environ.get("PAGESIFTER_EXTRACT_CORPUS"), "PAGESIFTER_EXTRACT_CORPUS is not set")
class PinnedCorpus(unittest.TestCase):
    def test_the_split_of_the_pinned_corpus(self):
        listed = extract_corpus.pages(os.environ["PAGESIFTER_EXTRACT_CORPUS"])
        self.assertEqual(len(listed), 990)
        self.assertEqual(sum(1 for _, part, _ in listed if part == "check"), 345)
        self.assertEqual(sum(1 for _, _, folder in listed if folder == "cache"), 106)

    def test_a_limit_takes_the_first_pages_of_each_part(self):
        every = extract_corpus.pages(os.environ["PAGESIFTER_EXTRACT_CORPUS"])
        limited = extract_corpus.pages(os.environ["PAGESIFTER_EXTRACT_CORPUS"], 4)
        for part in ("tuning", "check"):
            self.assertEqual([p for p in limited if p[1] == part], [p for p in every if p[1] == part][:4])


class Server(unittest.TestCase):
    NAMES = {
        "cache": {"plain.html": "<p>caf\u00e9</p>".encode("utf-8"),
                  "w\u00fcrde 100% #1?.html": "<p>\u6771\u4eac</p>".encode("utf-8")},
        "eval": {"latin.html": "<meta charset=latin1><p>caf\u00e9</p>".encode("latin-1")},
    }

    @classmethod
    def setUpClass(cls):
        cls.tests = tempfile.mkdtemp(prefix="extract-serve-")
        for folder, files in cls.NAMES.items():
            os.mkdir(os.path.join(cls.tests, folder))
            for name, body in files.items():
                with open(os.path.join(cls.tests, folder, name), "wb") as f:
                    f.write(body)
        with open(os.path.join(cls.tests, "evaldata.json"), "w") as f:
            f.write("{}")
        cls.server = extract_serve.QuietServer(("127.0.0.1", 0), extract_serve.handler_for(cls.tests))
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
                    kind, served = self.get(extract_corpus.server_path(folder, name))
                    self.assertEqual(served, body)
                    self.assertEqual(kind, "text/html" if folder == "eval" else "text/html; charset=utf-8")

    def test_serves_nothing_outside_the_two_folders(self):
        for path in ("/evaldata.json", "/cache/..%2Fevaldata.json", "/cache/%2E%2E", "/eval/plain.html",
                     "/other/plain.html", "/cache/sub/plain.html", "/cache/", "/cache/%FF.html"):
            with self.subTest(path=path), self.assertRaises(urllib.error.HTTPError) as caught:
                self.get(path)
            self.assertEqual(caught.exception.code, 404)


if __name__ == "__main__":
    unittest.main()
