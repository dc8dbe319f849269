"""PAGESIFTER_DOCUMENTS=pdf: a PDF's text, read out of the program's
process, with the hostile documents a reader must survive; other downloads
fail as before, naming what they were; nothing is left behind."""
import json
import os
import shutil
import tempfile

import pdf_fixtures as pdf
from pagesifter_run import EndToEndTest, run
from pagesifter_server import Route
from proxy_peer import ProxyPeer

PDF_ON = {"PAGESIFTER_DOCUMENTS": "pdf"}
ATTACHMENT = {"Content-Disposition": 'attachment; filename="report.pdf"'}
TITLE = "Übersicht – 東京 report"

SEVERAL = pdf.build([pdf.lines(["Alpha first page", "second line"]), pdf.lines(["Beta second page"]),
                     pdf.lines(["Gamma third page"])], title=TITLE)
LEFT = [f"Left column line {i} about rivers" for i in range(1, 9)]
RIGHT = [f"Right column line {i} about hills" for i in range(1, 9)]
COLUMNS = pdf.build([pdf.lines(LEFT, x=56, size=10, step=14) + pdf.lines(RIGHT, x=320, size=10, step=14)])
HEADINGS = pdf.build([
    [(72, 720, 24, "Annual Figures")] + pdf.lines(["Body text of the first page, plain and small."], top=690, size=11)
    + [(72, 640, 16, "Costs and Income")] + pdf.lines(["More body text on the first page here."], top=615, size=11),
    pdf.lines(["Appendix notes", "Body text of the second page, plain and small."], size=11)],
    outline=[("Appendix notes", 1)])
MANY_PAGES = 2050


class DocumentsTest(EndToEndTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.folder = tempfile.mkdtemp(prefix="pagesifter-pdf-fixtures-")
        s = cls.server
        pdf_type = "application/pdf"
        s.add("/several.pdf", SEVERAL, content_type=pdf_type)
        s.add("/columns.pdf", COLUMNS, content_type=pdf_type)
        s.add("/headings.pdf", HEADINGS, content_type=pdf_type)
        s.add("/scan.pdf", pdf.no_text_layer(), content_type=pdf_type)
        s.add("/secret.pdf", pdf.encrypted(SEVERAL, "user-password", cls.folder), content_type=pdf_type)
        s.add("/open.pdf", pdf.encrypted(SEVERAL, "", cls.folder), content_type=pdf_type)
        s.add("/truncated.pdf", SEVERAL[:len(SEVERAL) // 3], content_type=pdf_type)
        s.add("/garbage.pdf", b"%PDF-1.7\nthis is no document at all\n", content_type=pdf_type)
        s.add("/deep.pdf", pdf.deep_nesting(), content_type=pdf_type)
        s.add("/many.pdf", pdf.many_pages(MANY_PAGES), content_type=pdf_type)
        s.add("/count-bomb.pdf", pdf.page_count_bomb(), content_type=pdf_type)
        s.add("/attachment", SEVERAL, content_type="application/octet-stream", headers=ATTACHMENT)
        s.add("/archive.zip", b"PK\x03\x04" + bytes(200), content_type="application/zip",
              headers={"Content-Disposition": 'attachment; filename="archive.zip"'})
        s.add("/page.html", "<p>An ordinary page</p>")
        # The page's navigation and the look at its first bytes come at once;
        # its bytes only after the entry's time is over.
        late = [Route(SEVERAL, content_type=pdf_type), Route(SEVERAL, content_type=pdf_type),
                Route(SEVERAL, content_type=pdf_type, delay=15)]
        s.add_sequence("/late.pdf", late)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)
        super().tearDownClass()

    def records(self, paths, env=None, code=0):
        result = run([self.server.url(p) for p in paths], env={**PDF_ON, "PAGESIFTER_FORMAT": "jsonl", **(env or {})})
        self.assertEqual(result.code, code, result)
        self.assertClean(result)
        records = [json.loads(line) for line in result.out.decode().splitlines()]
        self.assertEqual(len(records), len(paths), result)
        return result, records

    def test_off_a_pdf_fails_as_a_download_as_before(self):
        url = self.server.url("/several.pdf")
        result = run([url])
        self.assertRun(result, out=b"\r\n\r\n", code=2,
                       err=f"pageSifter: cannot load {url}: net::ERR_ABORTED "
                           f"(the address is a download, not a page)\r\n".encode())

    def test_a_bad_value_is_refused(self):
        result = run([self.server.url("/several.pdf")], env={"PAGESIFTER_DOCUMENTS": "office"})
        self.assertRun(result, out=b"", code=1, err=None)
        self.assertIn(b"PAGESIFTER_DOCUMENTS must be pdf, not: office", result.err)

    def test_plain_text_page_by_page_with_form_feeds(self):
        for path in ("/several.pdf", "/attachment", "/open.pdf"):
            with self.subTest(path=path):
                result = run([self.server.url(path)], env=PDF_ON)
                self.assertRun(result, out=b"Alpha first page\r\nsecond line\r\n\fBeta second page\r\n"
                                           b"\fGamma third page\r\n\r\n")

    def test_two_columns_in_reading_order(self):
        result = run([self.server.url("/columns.pdf")], env=PDF_ON)
        self.assertRun(result)
        text = result.out.decode()
        positions = [text.find(line) for line in LEFT + RIGHT]
        self.assertNotIn(-1, positions, text)
        self.assertEqual(positions, sorted(positions), text)

    def test_markdown_headings_and_rules_between_pages(self):
        result = run([self.server.url("/headings.pdf")], env={**PDF_ON, "PAGESIFTER_MARKUP": "markdown"})
        self.assertRun(result)
        self.assertEqual(result.out.decode(), "\r\n".join([
            "# Annual Figures", "",
            "Body text of the first page, plain and small.", "",
            "## Costs and Income", "",
            "More body text on the first page here.", "",
            "---", "",
            "# Appendix notes", "",
            "Body text of the second page, plain and small.", "", ""]))

    def test_records_tell_each_kind_of_document(self):
        # (path, outcome, content type, pages, words the error or text must hold)
        cases = [
            ("/several.pdf", "ok", "application/pdf", 3, "Gamma third page"),
            ("/attachment", "ok", "application/pdf", 3, "Beta second page"),
            ("/open.pdf", "ok", "application/pdf", 3, "Alpha first page"),
            ("/scan.pdf", "empty", "application/pdf", 1, ""),
            ("/many.pdf", "partial", "application/pdf", MANY_PAGES, "Page number 2000"),
            ("/count-bomb.pdf", "failed", "application/pdf", None, "no pages"),
            ("/deep.pdf", "ok", "application/pdf", 1, "Nested"),
            ("/secret.pdf", "failed", "application/pdf", None, "encrypted"),
            ("/garbage.pdf", "failed", "application/pdf", None, "damaged"),
            ("/truncated.pdf", "failed", "application/pdf", None, "damaged"),
            ("/archive.zip", "failed", "application/zip", None, "its content type: application/zip"),
            ("/page.html", "ok", "text/html", None, "An ordinary page"),
        ]
        paths = [case[0] for case in cases]
        for jobs in ("1", "3"):
            with self.subTest(jobs=jobs):
                result, records = self.records(paths, env={"PAGESIFTER_JOBS": jobs}, code=2)
                for (path, outcome, content_type, pages, words), record in zip(cases, records):
                    with self.subTest(path=path):
                        self.assertEqual(record["outcome"], outcome, record)
                        self.assertEqual(record["content_type"], content_type, record)
                        self.assertEqual(record["pages"], pages, record)
                        said = record["error"] if outcome == "failed" else record["text"]
                        self.assertIn(words, said, record)
                        if outcome == "failed":
                            self.assertIn(f"cannot load {record['url']}: {record['error']}".encode(), result.err)
                self.assertEqual(records[0]["title"], TITLE)
                self.assertEqual(records[0]["text"], "Alpha first page\nsecond line\n\fBeta second page\n\fGamma third page")
                self.assertEqual(records[4]["text"].count("\f"), 1999)
                self.assertIn(b"no text layer", result.err)
                self.assertIn(b"cut short: 2000 of 2050 pages are read", result.err)
                self.assertNotIn("Page number 2001", records[4]["text"])

    def test_the_entrys_ten_seconds_bound_the_pdfs_bytes(self):
        _, records = self.records(["/late.pdf"], code=2)
        self.assertEqual(records[0]["outcome"], "failed")
        self.assertEqual(records[0]["error"], "the PDF could not be fetched: no answer within the time limit")
        self.assertLess(records[0]["elapsed_ms"], 11000)

    def test_through_a_proxy_with_the_pages_user_agent(self):
        proxy = ProxyPeer()
        try:
            result, records = self.records(["/attachment"], env={"PAGESIFTER_PROXY": f"http://127.0.0.1:{proxy.port}",
                                                                 "PAGESIFTER_USER_AGENT": "pdf-reading-browser/1"})
        finally:
            proxy.stop()
        self.assertEqual(records[0]["outcome"], "ok", records)
        self.assertEqual(records[0]["pages"], 3)
        url = self.server.url("/attachment")
        asked = [headers for path, headers in proxy.requests if path == url]
        # The page's navigation, the look at its first bytes, and its bytes.
        self.assertEqual(len(asked), 3, proxy.requests)
        self.assertTrue(all(h.get("User-Agent") == "pdf-reading-browser/1" for h in asked), asked)

