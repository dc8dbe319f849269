#!/usr/bin/env python3
"""How far a corpus's snippets agree with its own pages and full texts.

Usage: extract_truth_check.py CORPUS FOLDER [PAGE_NAME...]
For each page (only those named, when some are), with its snippets
and full text where it has them: a snippet is looked for in the page's text
(every text node outside script, style, noscript and template, a blank
between blocks, blanks folded), as the scorer looks for it, and again as a run of words (case,
punctuation and the width of characters left aside); `with` snippets are looked for in the full text, `without`
snippets too (where they should not be); each line of the full text is
looked for in the page's text as a run of words, less a leading list number. Prints the counts, then one line for
each finding: page, kind, snippet or line.
"""
import gzip
import html.parser
import re
import sys
import unicodedata

import corpora
from corpora.l3s_gn1 import BLOCKS
from extract_score import norm

UNSHOWN = {"script", "style", "noscript", "template"}


class PageText(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.hidden = 0
        self.parts = []

    def handle_starttag(self, tag, attrs):
        self.hidden += tag in UNSHOWN
        if tag in BLOCKS:
            self.parts.append(" ")

    def handle_endtag(self, tag):
        self.hidden -= tag in UNSHOWN and self.hidden > 0
        if tag in BLOCKS:
            self.parts.append(" ")

    def handle_data(self, data):
        if not self.hidden:
            self.parts.append(data)


def page_text(html_path):
    with open(html_path, "rb") as f:
        raw = f.read()
    if html_path.endswith(".gz"):
        raw = gzip.decompress(raw)
    parser = PageText()
    parser.feed(raw.decode("utf-8", errors="replace"))
    parser.close()
    return norm("".join(parser.parts))


def loose(text):
    """The text as a run of words, blank-delimited: superscript figures as figures, no case, no punctuation."""
    return " " + " ".join(re.findall(r"\w+", unicodedata.normalize("NFKC", text).lower())) + " "


def findings(truth, shown):
    """(kind, snippet) of each disagreement on one page."""
    out = []
    reference = norm(truth.get("reference", ""))
    for side in ("with", "without"):
        for snippet in truth.get(side, []):
            wanted = norm(snippet)
            if wanted not in shown:
                out.append((f"{side}: not on the page" if loose(wanted) not in loose(shown)
                            else f"{side}: on the page only as a run of words", snippet))
            if "reference" in truth:
                if side == "with" and wanted not in reference:
                    out.append(("with: not in the full text", snippet))
                if side == "without" and wanted in reference:
                    out.append(("without: in the full text", snippet))
    loose_shown = loose(shown)
    for line in truth.get("reference", "").split("\n"):
        # A list's numbers are the list's own on the page, not its text.
        words = re.sub(r"^ \d+ ", " ", loose(line))
        if words.strip() and words not in loose_shown:
            out.append(("full text: a line not on the page", line))
    return out


def main():
    name, folder = sys.argv[1], sys.argv[2]
    listed = corpora.ADAPTERS[name].pages(folder)
    if len(sys.argv) > 3:
        listed = [page for page in listed if page.name in set(sys.argv[3:])]
    found = [(page.name, kind, snippet)
             for page in listed for kind, snippet in findings(page.truth, page_text(page.html))]
    snippets = sum(len(page.truth.get(side, [])) for page in listed for side in ("with", "without"))
    print(f"{len(listed)} pages, {snippets} snippets")
    for kind in sorted({kind for _, kind, _ in found}):
        pages = {page for page, k, _ in found if k == kind}
        print(f"{kind}: {sum(1 for _, k, _ in found if k == kind)} snippets on {len(pages)} pages")
    for page, kind, snippet in found:
        print(f"{page}\t{kind}\t{snippet}")


if __name__ == "__main__":
    main()
