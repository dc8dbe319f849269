"""The escaping of the Markdown writer: text that looks like Markdown or
HTML, put through the page script's own escaping, parses back (with a
CommonMark parser, GitHub's tables, strikethrough and autolinks on) to a
paragraph of that very text and nothing else: no emphasis, link, code,
heading, list, quote, rule, table or HTML. Lines of a paragraph are joined
as the writer joins them, by hard line breaks."""
import json
import os
import subprocess
import unittest
import xml.etree.ElementTree as ET

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                      "src", "engine", "page", "scripts", "markdown_text.js")
NS = "{http://commonmark.org/xml/1.0}"

# Each case is the lines of one paragraph.
CASES = [
    ["*emphasis* and **strong** and _under_ and __double__"],
    ["`code` and ``more`` and a lone ` tick"],
    ["[a link](http://example.com) and ![a picture](p.png) and [ref][1] and [^1]"],
    ["<div>html</div> and <http://example.com> and <!-- comment --> and <br/>"],
    ["&amp; &copy; &#42; &#x2A; & alone & a;b"],
    ["~~struck~~ and ~single~"],
    ["a | pipe | table | row"],
    ["back\\slash, \\*escaped\\*, trailing \\"],
    ["# heading"], ["###### six"], ["#hash tag"], ["C# and F#"],
    ["> quote"], [">> nested"],
    ["- item"], ["+ item"], ["* item"], ["-"], ["--"],
    ["1. item"], ["1) item"], ["123456789. item"], ["2024. A year"],
    ["---"], ["***"], ["___"], ["- - -"], ["==="],
    ["```"], ["```js"], ["~~~"],
    ["a", "==="], ["a", "---"], ["a", "- b"], ["a", "1. b"], ["a", "> b"], ["a", "# b"],
    ["| a | b |", "| --- | --- |", "| c | d |"],
    ["```", "not code", "```"],
    ["ends with two spaces  ", "next"],
    ["Ünïcödé — “quotes” and emoji 🙂 * _ stay"],
    ["http://example.com and www.example.com and ftp://example.com/x"],
]


def escaped(cases):
    program = (
        "const fs = require('fs');"
        f"const source = fs.readFileSync({json.dumps(SCRIPT)}, 'utf8');"
        "const { markdownEscape, markdownLine } = new Function(source + '; return { markdownEscape, markdownLine };')();"
        "const cases = JSON.parse(fs.readFileSync(0, 'utf8'));"
        "process.stdout.write(JSON.stringify(cases.map((lines) =>"
        "  lines.map((line) => markdownLine(markdownEscape(line).trim())).join('\\\\\\n'))));")
    out = subprocess.run(["node", "-e", program], input=json.dumps(cases).encode(), capture_output=True, check=True)
    return json.loads(out.stdout)


def parsed(markdown):
    out = subprocess.run(["cmark-gfm", "-t", "xml", "-e", "table", "-e", "strikethrough", "-e", "autolink"],
                         input=markdown.encode(), capture_output=True, check=True)
    return ET.fromstring(out.stdout)


class Escaping(unittest.TestCase):
    def test_text_that_looks_like_markup_parses_back_to_itself(self):
        for lines, markdown in zip(CASES, escaped(CASES)):
            with self.subTest(lines=lines, markdown=markdown):
                document = parsed(markdown)
                blocks = list(document)
                self.assertEqual([block.tag for block in blocks], [NS + "paragraph"])
                kinds = {node.tag[len(NS):] for node in blocks[0]}
                self.assertLessEqual(kinds, {"text", "linebreak"})
                parts = ["\n" if node.tag == NS + "linebreak" else node.text or "" for node in blocks[0]]
                self.assertEqual("".join(parts), "\n".join(line.strip() for line in lines))


if __name__ == "__main__":
    unittest.main()
