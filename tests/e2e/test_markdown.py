"""PAGESIFTER_MARKUP=markdown end to end, checked with a CommonMark parser
(cmark-gfm, GitHub's tables on): headings, nested lists, links made
absolute, emphasis, code with its language, a block quote, a table and a
picture come out as that structure; hidden text stays out; text that looks
like Markdown or HTML stays text; a javascript: link and a data: picture
keep only their text; the parsed text has the plain text's words. Also with
the whole page (a shadow root and a frame in place) and with the article
(its headline a heading, the page around it left out; a sign-off that
looks like Markdown kept as in the plain text), in JSON Lines and text
output alike."""
import json
import os
import sys
import unittest

from pagesifter_run import EndToEndTest, run
from test_article import AROUND, ARTICLE_BODY, FRAMED, HEADLINE, META, PARAGRAPHS, SIGN_OFF, STANDFIRST, page

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "bench"))
from markdown_words import NS, parse, shown_words, words  # noqa: E402

MARKDOWN = {"PAGESIFTER_MARKUP": "markdown"}
SIGN_OFF_LOOKALIKE = "Thanks for reading, [Ann] & *the desk*"
JSONL = {"PAGESIFTER_FORMAT": "jsonl"}

LOOKALIKE = "Looks like *stars* _and_ [brackets](x) & <b>tags</b> &copy; | ~tilde~ and `ticks`"

STRUCTURE = (
    "<!doctype html><html><head><title>Structure</title></head><body>"
    "<h1>Field <em>notes</em></h1>"
    "<p>Plain, <strong>strong</strong> and <i>leaning</i> words with <a href='/guide/start?x=1'>a relative link</a>,"
    " <a href='javascript:alert(1)'>a script link</a> and <code>inline code</code>.</p>"
    f"<p>{LOOKALIKE.replace('&', '&amp;').replace('<', '&lt;')}</p>"
    "<p># not a heading</p><p>1. not a list</p>"
    "<div style='display:none'>undisplayed words</div>"
    "<p>Shown <span style='visibility:hidden'>invisible words</span> text<br>on two lines</p>"
    # A list put straight inside a list, as pages do, belongs to the item before it.
    "<ul><li>Apples</li><li>Pears<ol><li>Conference</li><li>Comice</li></ol></li><ul><li>Quince</li></ul>"
    "<li hidden>Plums</li></ul><div><ul><li>Figs</li></ul></div>"
    "<blockquote><p>Quoted once.</p><p>Quoted twice.</p></blockquote>"
    "<pre><code class='language-python'>def area(r):\n    return 3.14 * r ** 2\n</code></pre>"
    "<table><thead><tr><th>Fruit</th><th>Weight</th></tr></thead>"
    "<tbody><tr><td>Apple</td><td>150 g</td></tr><tr><td>Pear | half</td><td><code>170|g</code></td></tr></tbody></table>"
    "<a href='/cards/one'><h3>Card title</h3><p>Card teaser</p></a>"
    "<a href='/cards/two' style='display:block'>Card shown as a block</a>"
    "<h2>Pictures</h2>"
    "<p><img src='/pictures/orchard.png' alt='The orchard in May'> <img src='/pictures/blank.png'>"
    " <img src='data:image/gif;base64,R0lGODlhAQABAAAAACw=' alt='inline picture'></p>"
    "<details><summary>More</summary>folded words</details>"
    "</body></html>")


def tag(node):
    return node.tag[len(NS):]


def text_of(node):
    """The text a node shows, its code included."""
    parts = [node.text or ""] if tag(node) in ("text", "code", "code_block") else []
    for child in node:
        parts.append(" " if tag(child) in ("softbreak", "linebreak") else text_of(child))
    return "".join(parts)


class Markdown(EndToEndTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        s = cls.server
        cls.structure = s.add("/notes", STRUCTURE)
        s.add("/frame/inner", "<!doctype html><body><h3>In the frame</h3>"
              "<p><a href='deeper'>a link of the frame</a></p></body>")
        cls.whole = s.add("/whole", (
            "<!doctype html><body><p>Above the host</p><div id=host></div>"
            "<iframe src='/frame/inner'></iframe><p>Below the frame</p>"
            "<script>document.getElementById('host').attachShadow({mode: 'closed'}).innerHTML ="
            " '<h2>In the root</h2><ul><li>rooted item</li></ul>';</script></body>"))
        cls.article = s.add("/article", page(AROUND.format(article=ARTICLE_BODY), head=META))
        cls.framed = s.add("/framed", FRAMED.replace(SIGN_OFF, SIGN_OFF_LOOKALIKE))
        cls.beside = s.add("/beside", (
            "<!doctype html><body><p>Wow!<a href='/pictures/orchard.png'>click</a>"
            " <span>Again!</span><a href='/pictures/orchard.png'>here</a></p>"
            "<p>a<em>\"b\"</em>c and x<strong>(y)</strong>z, <em>kept</em></p></body>"))

    def record(self, url, env=None):
        result = run([url], env={**MARKDOWN, **JSONL, **(env or {})})
        self.assertEqual((result.code, result.err), (0, b""), result)
        self.assertClean(result)
        return json.loads(result.out)

    def test_the_structure_of_the_page_is_kept(self):
        markdown = self.record(self.structure)["text"]
        blocks = list(parse(markdown))
        # Headings, at their levels.
        headings = [(b.get("level"), text_of(b)) for b in blocks if tag(b) == "heading"]
        self.assertEqual(headings, [("1", "Field notes"), ("3", "Card title"), ("2", "Pictures")])
        self.assertEqual([tag(n) for n in blocks[0]], ["text", "emph"])
        # Emphasis, links made absolute, the script link's text alone, inline code.
        first = blocks[1]
        self.assertEqual([(tag(n), text_of(n)) for n in first if tag(n) != "text"],
                         [("strong", "strong"), ("emph", "leaning"), ("link", "a relative link"),
                          ("code", "inline code")])
        self.assertEqual(first.find(NS + "link").get("destination"), self.server.url("/guide/start?x=1"))
        self.assertIn("a script link", text_of(first))
        self.assertNotIn("javascript", markdown)
        # Text that looks like markup, or starts like a heading or a list, stays text.
        self.assertEqual([(tag(b), [tag(n) for n in b], text_of(b)) for b in blocks[2:5]],
                         [("paragraph", ["text"], LOOKALIKE), ("paragraph", ["text"], "# not a heading"),
                          ("paragraph", ["text"], "1. not a list")])
        # Hidden text stays out; a line break stays one.
        self.assertEqual([tag(n) for n in blocks[5]], ["text", "linebreak", "text"])
        self.assertEqual(text_of(blocks[5]), "Shown text on two lines")
        # A list with a numbered list and a list inside its second item; the
        # list after it stays a list of its own.
        lists = [b for b in blocks if tag(b) == "list"]
        self.assertEqual([[text_of(i) for i in b] for b in lists[1:]], [["Figs"]])
        items = list(lists[0])
        self.assertEqual([text_of(i) for i in items], ["Apples", "PearsConferenceComiceQuince"])
        self.assertEqual([(inner.get("type"), [text_of(i) for i in inner]) for inner in items[1].findall(NS + "list")],
                         [("ordered", ["Conference", "Comice"]), ("bullet", ["Quince"])])
        self.assertEqual(lists[0].get("tight"), "true")
        # The quote, the code with its language, the table.
        quote = next(b for b in blocks if tag(b) == "block_quote")
        self.assertEqual([text_of(p) for p in quote], ["Quoted once.", "Quoted twice."])
        code = next(b for b in blocks if tag(b) == "code_block")
        self.assertEqual((code.get("info"), code.text), ("python", "def area(r):\n    return 3.14 * r ** 2\n"))
        table = next(b for b in blocks if tag(b) == "table")
        self.assertEqual([[text_of(c) for c in row] for row in table],
                         [["Fruit", "Weight"], ["Apple", "150 g"], ["Pear | half", "170|g"]])
        # A link around blocks links each of them.
        card = [b for b in blocks if "Card" in text_of(b)]
        self.assertEqual([(tag(b), [(tag(n), n.get("destination")) for n in b]) for b in card],
                         [("heading", [("link", self.server.url("/cards/one"))]),
                          ("paragraph", [("link", self.server.url("/cards/one"))]),
                          ("paragraph", [("link", self.server.url("/cards/two"))])])
        # The one picture with an alternative text and an address on the web.
        pictures = parse(markdown).findall(f".//{NS}image")
        self.assertEqual([(p.get("destination"), text_of(p)) for p in pictures],
                         [(self.server.url("/pictures/orchard.png"), "The orchard in May")])
        for hidden in ("undisplayed", "invisible", "Plums", "folded", "data:", "inline picture"):
            self.assertNotIn(hidden, markdown)
        # The words are the plain text's, the picture's text aside.
        plain = run([self.structure], env=JSONL)
        self.assertRun(plain)
        self.assertEqual(shown_words(markdown), words(json.loads(plain.out)["text"]))

    def test_the_whole_page_has_its_root_and_frame_in_place(self):
        markdown = self.record(self.whole, {"PAGESIFTER_CONTENT": "page"})["text"]
        blocks = list(parse(markdown))
        self.assertEqual([(tag(b), text_of(b)) for b in blocks],
                         [("paragraph", "Above the host"), ("heading", "In the root"), ("list", "rooted item"),
                          ("heading", "In the frame"), ("paragraph", "a link of the frame"),
                          ("paragraph", "Below the frame")])
        # A frame's links are made absolute against the frame's own address.
        self.assertEqual(blocks[4].find(NS + "link").get("destination"), self.server.url("/frame/deeper"))

    def test_the_article_with_its_headline_as_a_heading(self):
        record = self.record(self.article, {"PAGESIFTER_CONTENT": "article"})
        self.assertTrue(record["article"])
        blocks = list(parse(record["text"]))
        self.assertEqual((tag(blocks[0]), blocks[0].get("level"), text_of(blocks[0])), ("heading", "1", HEADLINE))
        self.assertEqual([text_of(b) for b in blocks if tag(b) == "paragraph"], PARAGRAPHS)
        self.assertEqual([tag(b) for b in blocks].count("table"), 1)
        for around in ("cookies", "Related stories", "Copyright", "Home"):
            self.assertNotIn(around, record["text"])
        # The text output holds the same Markdown, line by line.
        text = run([self.article], env={**MARKDOWN, "PAGESIFTER_CONTENT": "article"})
        self.assertRun(text)
        self.assertEqual(text.out.decode().replace("\r\n", "\n").rstrip("\n"), record["text"])

    def test_the_article_keeps_its_sign_off_as_the_plain_text_does(self):
        # The sign-off's escaped characters do not hide it from the rule
        # that keeps it; the share box after it goes.
        record = self.record(self.framed, {"PAGESIFTER_CONTENT": "article"})
        paragraphs = [text_of(b) for b in parse(record["text"]) if tag(b) == "paragraph"]
        self.assertEqual(paragraphs, [STANDFIRST] + PARAGRAPHS + [SIGN_OFF_LOOKALIKE])
        self.assertNotIn("Share this story", record["text"])

    def test_text_beside_the_writers_syntax_stays_text(self):
        # A `!` before a link would make it a picture the page points to;
        # stars that cannot open or close there would show, or emphasise
        # the words between.
        blocks = list(parse(self.record(self.beside)["text"]))
        self.assertEqual([[(tag(n), text_of(n), n.get("destination")) for n in b] for b in blocks],
                         [[("text", "Wow!", None), ("link", "click", self.server.url("/pictures/orchard.png")),
                           ("text", " Again!", None), ("link", "here", self.server.url("/pictures/orchard.png"))],
                          [("text", 'a"b"c and x(y)z, ', None), ("emph", "kept", None)]])


if __name__ == "__main__":
    unittest.main()
