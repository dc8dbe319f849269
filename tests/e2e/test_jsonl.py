"""PAGESIFTER_FORMAT=jsonl end to end: one JSON record per entry, read by a
program without doubt, under the C, a UTF-8 and a Latin-1 locale."""
import json
import os
import shutil
import subprocess
import tempfile
import unittest

from pagesifter_run import LATIN1, EndToEndTest, make_latin1_locale, run
from pagesifter_server import closed_port

JSONL = {"PAGESIFTER_FORMAT": "jsonl"}
FIELDS = ["url", "ok", "error", "text", "final_url", "elapsed_ms", "status", "content_type", "title", "outcome",
          "settled", "wait", "content", "article", "byline", "published", "lang", "site_name", "headline"]


class JsonLines(EndToEndTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # A locale whose charset cannot hold most of the page's characters.
        cls.locales = tempfile.mkdtemp(prefix="pagesifter-locales-")
        make_latin1_locale(cls.locales)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.locales, ignore_errors=True)
        super().tearDownClass()

    def page(self, path, html):
        return self.server.add(path, f"<!doctype html><html><body>{html}</body></html>")

    def entries(self):
        """(entry bytes, what its record holds but the url) for each entry, in order."""
        plain = self.page("/plain", "<p>Hello world</p>")
        lookalike = self.page("/lookalike", "first line<br>RESULTS FOR: x<br>last line")
        refused = f"http://127.0.0.1:{closed_port()}/"
        other = self.page("/non-ascii", "Grüße, 東京 €")
        moved = self.server.add("/moved", status=302, headers={"Location": "/plain"})
        return [
            (plain.encode(), dict(ok=True, error=None, text="Hello world", final_url=plain)),
            (lookalike.encode(),
             dict(ok=True, error=None, text="first line\nRESULTS FOR: x\nlast line", final_url=lookalike)),
            (refused.encode(),
             dict(ok=False, error="net::ERR_CONNECTION_REFUSED", text="", final_url=None)),
            # A query byte that is é in Latin-1 and no character in UTF-8.
            (other.encode() + b"?q=\xe9", dict(ok=True, error=None, text="Grüße, 東京 €")),
            (moved.encode(), dict(ok=True, error=None, text="Hello world", final_url=plain)),
        ]

    def records(self, result, count):
        """The records of a run, each checked to be one whole line."""
        self.assertTrue(result.out.endswith(b"\n"), result)
        self.assertNotIn(b"\r", result.out)
        lines = result.out.split(b"\n")[:-1]
        self.assertEqual(len(lines), count, result)
        records = [json.loads(line.decode("utf-8")) for line in lines]
        for record in records:
            self.assertEqual(list(record), FIELDS)
        return records

    def test_one_record_per_entry_in_order_under_each_locale(self):
        entries = self.entries()
        args = [entry for entry, _ in entries]
        text_form = run(args)
        cases = [
            ({"LC_ALL": "C"}, "\ufffd"),
            ({"LC_ALL": "C.UTF-8"}, "\ufffd"),
            ({"LC_ALL": LATIN1, "LOCPATH": self.locales}, "é"),
        ]
        for env, query in cases:
            with self.subTest(locale=env["LC_ALL"]):
                result = run(args, env={**JSONL, **env})
                records = self.records(result, len(entries))
                for (entry, expected), record in zip(entries, records):
                    url = entry.decode("utf-8", errors="replace").replace("\ufffd", query)
                    self.assertEqual(record["url"], url)
                    for field, value in expected.items():
                        self.assertEqual(record[field], value, record)
                    self.assertIsInstance(record["elapsed_ms"], int)
                    self.assertGreaterEqual(record["elapsed_ms"], 0)
                    self.assertLessEqual(record["elapsed_ms"], result.seconds * 1000)
                self.assertTrue(records[3]["final_url"].startswith(self.server.url("/non-ascii?q=")), records[3])
                # Standard error and the exit code are those of the default form.
                self.assertRun(result, code=text_form.code, err=text_form.err)
                self.assertEqual(result.code, 2)

        # Under a UTF-8 locale the default form prints the same lines.
        with self.subTest(form="text"):
            self.assertEqual(text_form.out, b"".join(
                b"RESULTS FOR: " + entry + b"\r\n" + record["text"].replace("\n", "\r\n").encode() + b"\r\n"
                for (entry, _), record in zip(entries, records)) + b"\r\n")

        # The manual's example.
        with self.subTest(reader="jq"):
            picked = subprocess.run(["jq", "-c", "{url, ok, error, text}"], input=result.out,
                                    capture_output=True, check=True, timeout=30).stdout
            self.assertEqual(picked.decode().splitlines(),
                             [json.dumps({k: r[k] for k in ("url", "ok", "error", "text")}, ensure_ascii=False,
                                         separators=(",", ":")) for r in records])

    def test_a_value_other_than_text_or_jsonl_ends_the_run_before_any_fetch(self):
        url = self.page("/never", "never fetched")
        result = run([url], env={"PAGESIFTER_FORMAT": "xml"})
        self.assertEqual(result.code, 1, result)
        self.assertEqual(result.out, b"")
        lines = result.err.split(b"\r\n")
        self.assertRegex(lines[0], rb"^Exception ESettingError in module pageSifter at [0-9A-F]{8}\.$")
        self.assertEqual(lines[1:], [b"PAGESIFTER_FORMAT must be text or jsonl, not: xml.", b"", b""])
        self.assertNotIn("/never", self.server.hits)
        self.assertClean(result)
        # A help switch still wins.
        help_run = run([url, "-h"], env={"PAGESIFTER_FORMAT": "xml"})
        self.assertRun(help_run, code=0)
        self.assertEqual(len(help_run.out), 205)


if __name__ == "__main__":
    unittest.main()
