"""PAGESIFTER_CONTENT=page end to end: the text of shadow roots (open,
closed, nested, slotted) and frames (same origin, srcdoc, another origin,
two deep) in its place, hidden text left out, a frame that never answers
left out within its second, and pages with neither printed as the body."""
import json
import os
import sys
import tempfile
import unittest

from pagesifter_run import EndToEndTest, run
from pagesifter_server import TestServer

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "bench"))
import corpus  # noqa: E402

PAGE = {"PAGESIFTER_CONTENT": "page"}
JSONL = {"PAGESIFTER_FORMAT": "jsonl"}
# A full Chromium puts frames of another site in processes of their own.
FULL = {"PAGESIFTER_BROWSER": "chromium"}


def html(body):
    return f"<!doctype html><html><body>{body}</body></html>"


SHADOWS = html(
    "<p>First</p>"
    "<div id=open></div>"
    "<section><template shadowrootmode=closed><h2>Closed heading</h2><p>Closed text</p>"
    "<span hidden>hidden in a closed root</span><div style='display:none'>undisplayed in a root</div>"
    "</template></section>"
    "<div><template shadowrootmode=open><p>Outer root</p>"
    "<div><template shadowrootmode=closed><p>Inner closed root</p></template></div></template></div>"
    "<div><template shadowrootmode=closed><p>Before the slot</p><slot></slot><p>After the slot</p></template>"
    "<span>slotted light text</span></div>"
    "<p>Last</p>"
    "<script>document.getElementById('open').attachShadow({mode: 'open'}).innerHTML = '<p>Open by script</p>';"
    # The page's own scripts still see a closed root as closed.
    "document.title = String(document.querySelector('section').shadowRoot);</script>")
SHADOWS_TEXT = ["First", "", "Open by script", "", "Closed heading", "", "Closed text", "", "Outer root", "",
                "Inner closed root", "", "Before the slot", "", "slotted light text", "", "After the slot", "",
                "Last"]


class WholePage(EndToEndTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # Another origin (and another site, for a full Chromium): the same
        # loopback address by another name.
        cls.other = TestServer(host="localhost")
        s, o = cls.server, cls.other
        cls.shadows = s.add("/shadows", SHADOWS)
        s.add("/same", html("<p>Same-origin frame</p><p style='display:none'>hidden in a frame</p>"))
        s.add("/deep", html("<p>Two deep</p>"))
        o.add("/cross", html(f"<p>Cross-origin frame</p><iframe src='{s.url('/deep')}'></iframe>"))
        cls.frames = s.add("/frames", html(
            "<p>Top first</p><iframe src='/same'></iframe>"
            "<iframe srcdoc='<p>Srcdoc frame</p>'></iframe>"
            f"<iframe src='{o.url('/cross')}'></iframe>"
            "<iframe style='display:none' srcdoc='<p>in a frame not shown</p>'></iframe>"
            "<p>Top last</p>"))
        cls.frames_text = ["Top first", "Same-origin frame", "Srcdoc frame", "Cross-origin frame", "Two deep",
                           "Top last"]
        o.add("/busy", html("<p>Busy frame</p><script>onload = () => setTimeout(() => { for (;;) {} })</script>"))
        cls.busy = s.add("/busy-host", html(f"<p>Around a busy frame</p><iframe src='{o.url('/busy')}'></iframe>"))

    @classmethod
    def tearDownClass(cls):
        cls.other.stop()
        super().tearDownClass()

    def record(self, url, env):
        result = run([url], env={**PAGE, **JSONL, **env})
        self.assertEqual((result.code, result.err), (0, b""), result)
        return json.loads(result.out)

    def test_shadow_roots_in_their_hosts_places(self):
        record = self.record(self.shadows, {})
        self.assertEqual(record["text"].split("\n"), SHADOWS_TEXT)
        self.assertEqual((record["content"], record["outcome"], record["title"]), ("page", "ok", "null"))
        body = self.record(self.shadows, {"PAGESIFTER_CONTENT": "body"})
        self.assertEqual((body["text"], body["content"]), ("First\n\nslotted light text\n\nLast", "body"))

    def test_svg_math_and_closed_details_in_a_shadow_root_read_as_the_body_reads_them(self):
        # The same parts in the body and in a shadow root: the root's text
        # comes out as the body's does (an SVG's text, not its title; a
        # closed details' summary alone), and the read is whole.
        parts = ("<p>{0}1</p><svg width=20 height=20><title>Icon title</title><text x=0 y=10>{0}svg</text></svg>"
                 "<p>{0}2</p><details><summary><slot></slot></summary>hidden {0} body</details>")
        url = self.server.add("/svg-in-root", html(
            parts.format("B").replace("<slot></slot>", "B summary") +
            "<div id=h><b>R summary</b></div><script>document.getElementById('h').attachShadow({mode: 'open'})"
            f".innerHTML = {json.dumps(parts.format('R'))}</script>"))
        record = self.record(url, {})
        self.assertEqual((record["outcome"], record["content"]), ("ok", "page"), record)
        self.assertEqual(record["text"].split("\n"), ["B1", "", "Bsvg", "", "B2", "", "B summary", "", "R1", "",
                                                     "Rsvg", "", "R2", "", "R summary"])

    def test_sections_rendered_only_near_the_screen_are_all_read(self):
        # Long pages leave sections unrendered until they come near the
        # screen (content-visibility: auto); a person scrolling sees them
        # all. What is hidden on purpose stays hidden.
        url = self.server.add("/near-the-screen", html(
            "".join(f"<section style='content-visibility:auto;contain-intrinsic-size:auto 500px'>"
                    f"<h2>Section {i}</h2><p>text of section {i}</p></section>" for i in range(40)) +
            "<div style='content-visibility:hidden'>hidden on purpose</div>"
            "<div hidden=until-found>found only by a search</div>"
            "<input id=field value='selected by the page'>"
            "<script>const f = document.getElementById('field'); f.focus(); f.select();</script>"))
        for env in ({}, {"PAGESIFTER_CONTENT": "body", "PAGESIFTER_WAIT": "settle"}):
            with self.subTest(env=env):
                record = self.record(url, env)
                lines = [line for line in record["text"].split("\n") if line]
                self.assertEqual(lines, [f"{kind} {i}" for i in range(40) for kind in ("Section", "text of section")])
        # The page's own selection is as it was: the body's read changes it
        # for a moment, and the whole page's read, after it, sees what the
        # page's listener saw once it was back.
        check = self.server.add("/near-the-screen-selection", html(
            "<div id=h></div><input id=field value=abcdef><p id=out></p><script>"
            "document.getElementById('h').attachShadow({mode: 'open'}).innerHTML = '<p>in a root</p>';"
            "const f = document.getElementById('field'); f.focus(); f.setSelectionRange(1, 3);"
            "document.addEventListener('selectionchange', () => document.getElementById('out').textContent ="
            " 'selection ' + f.selectionStart + '-' + f.selectionEnd + ' in ' + document.activeElement.id);</script>"))
        record = self.record(check, {})
        self.assertIn("selection 1-3 in field", record["text"])

    def test_a_page_of_many_blocks_is_read_whole_within_its_time(self):
        count = 10000
        url = self.server.add("/many-blocks", html(
            "".join(f"<p>paragraph {i} {'of some length ' * 6}</p>" for i in range(count)) +
            "<div id=h></div><script>document.getElementById('h').attachShadow({mode: 'open'}).innerHTML ="
            " '<p>in the root</p>'</script>"))
        record = self.record(url, {})
        self.assertEqual(record["outcome"], "ok", record["error"])
        lines = [line for line in record["text"].split("\n") if line]
        self.assertEqual(lines, [f"paragraph {i} {'of some length ' * 6}".strip() for i in range(count)] + ["in the root"])

    def test_frames_in_their_places_in_both_kinds_of_browser(self):
        for name, env in (("headless shell", {}), ("full Chromium", FULL)):
            with self.subTest(name):
                record = self.record(self.frames, env)
                self.assertEqual([line for line in record["text"].split("\n") if line], self.frames_text)
                self.assertEqual(record["outcome"], "ok")

    def test_a_frame_that_never_answers_is_left_out(self):
        result = run([self.busy], env={**PAGE, **JSONL, **FULL})
        record = json.loads(result.out)
        self.assertEqual((record["text"], record["outcome"]), ("Around a busy frame", "partial"))
        self.assertLess(result.seconds, 10, result)
        self.assertClean(result)

    def test_pages_with_neither_print_what_the_body_prints(self):
        pages = []
        with tempfile.TemporaryDirectory(prefix="pagesifter-corpus-") as folder:
            corpus.main(folder)
            for name in sorted(os.listdir(os.path.join(folder, "batch"))) + ["table.html", "script.html", "big.html"]:
                path = os.path.join(folder, "batch", name) if name.startswith("p") else os.path.join(folder, name)
                with open(path, encoding="utf-8") as f:
                    pages.append(self.server.add("/corpus/" + name, f.read()))
        body = run(pages, env={"PAGESIFTER_JOBS": "2"})
        whole = run(pages, env={**PAGE, "PAGESIFTER_JOBS": "2"})
        self.assertEqual(body.code, 0, body)
        self.assertEqual(whole.out, body.out)
        self.assertEqual(whole.err, body.err)
        self.assertClean(whole)


if __name__ == "__main__":
    unittest.main()
