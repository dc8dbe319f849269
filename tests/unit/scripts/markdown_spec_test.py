"""The GFM spec's examples, round the Markdown writer: each example's
Markdown rendered to HTML by cmark-gfm, that HTML written back to Markdown
by the writer (in node, on a DOM), rendered again; both renderings have the
same structure and text. What the writer leaves out by design is taken out
of both first (see `comparable`); the examples that differ for another
reason are listed in KNOWN with it."""
import gzip
import os
import re
import unittest
from urllib.parse import unquote, urljoin, urlsplit, urlunsplit

from markdown_pages import BLOCKS, events, markdown, rendered

SPEC = "/usr/share/doc/cmark-gfm/spec.txt.gz"  # Debian's cmark-gfm ships it
FENCE = "`" * 32
BASE = "http://example.com/page/"  # the address markdown_dom.js gives its pages
VOID = ("img", "hr", "br")

# Examples whose round trip differs, by number, and why.
KNOWN = {
    321: "a no-break space at a paragraph's start is trimmed as white space",
}


def examples():
    """(number, extension, Markdown) of each example the spec has enabled."""
    with gzip.open(SPEC, "rt", encoding="utf-8") as spec:
        lines = spec.read().split("\n")
    found, number, i = [], 0, 0
    while i < len(lines):
        if lines[i].startswith(FENCE + " example"):
            kind = lines[i][len(FENCE + " example"):].strip()
            end = lines.index(".", i + 1)
            number += 1
            if kind != "disabled":
                found.append((number, kind, "\n".join(lines[i + 1:end]).replace("\u2192", "\t") + "\n"))
            i = lines.index(FENCE, end + 1)
        i += 1
    return found


def address(url, schemes):
    """An address as the writer keeps it (absolute, of one of `schemes`), in
    one spelling; None where it is not kept."""
    full = urlsplit(urljoin(BASE, url))
    if full.scheme.lower() not in schemes:
        return None
    path = full.path or ("/" if full.netloc else "")
    return unquote(urlunsplit((full.scheme.lower(), full.netloc.lower(), path, full.query, full.fragment)))


def comparable(found):
    """Events with what the writer leaves out by design taken out:
    - raw HTML (cmark-gfm writes a comment in its place);
    - links other than http:, https: and mailto: (their text stays), and
      pictures other than http: and https: or without a text;
    - elements that show no text (an empty heading, item, quote, code);
    - the paragraphs of a loose list's items (lists are written tight);
    - emphasis inside emphasis of its kind, which shows nothing more."""
    found = [event for event in found if event[0] != "comment"]
    out, stack = [], []
    for event in found:
        if event[0] == "<":
            attrs = dict(event[2:])
            kind = event[1]
            if kind == "a":
                href = address(attrs.get("href", ""), ("http", "https", "mailto"))
                event = ("<", "a", href) if href else None
            elif kind == "img":
                src = address(attrs.get("src", ""), ("http", "https"))
                alt = " ".join(attrs.get("alt", "").split())
                event = ("<", "img", src, alt) if src and alt else None
            elif kind in ("em", "strong", "del") and any(open_ and open_[1] == kind for open_ in stack):
                event = None
            elif kind == "p" and stack and stack[-1] and stack[-1][1] == "li":
                event = None
            if kind not in VOID:
                stack.append(event)
            if event:
                out.append(event)
            continue
        if event[0] == ">":
            if event[1] in VOID:
                if out and out[-1][:2] == ("<", event[1]):
                    out.append(event)
            elif stack.pop():
                out.append(event)
            continue
        if out and out[-1][0] == "text":
            out[-1] = ("text", out[-1][1] + event[1])
        else:
            out.append(event)
    return _shown(out)


def _shown(found):
    """The events without elements that hold no text, picture or rule."""
    result, opened = [], []
    for event in found:
        if event[0] == "<" and event[1] not in VOID:
            opened.append(len(result))
        elif event[0] == ">" and event[1] not in VOID:
            at = opened.pop()
            if not any((e[0] == "text" and e[1].strip()) or e[1] in ("img", "hr") for e in result[at + 1:]):
                del result[at:]
                continue
        if event[0] == "text" and result and result[-1][0] == "text":
            result[-1] = ("text", result[-1][1] + event[1])
        else:
            result.append(event)
    # Text beside a block that is gone (a comment, an empty code) loses the
    # white space it had there.
    folded = []
    for n, event in enumerate(result):
        if event[0] == "text":
            text = re.sub(" +", " ", event[1])
            if n == 0 or result[n - 1][1] in BLOCKS:
                text = text.lstrip(" ")
            if n == len(result) - 1 or result[n + 1][1] in BLOCKS:
                text = text.rstrip(" ")
            if text:
                folded.append(("text", text))
        else:
            folded.append(event)
    return folded


@unittest.skipUnless(os.path.exists(SPEC), "the GFM spec comes with Debian's cmark-gfm")
class SpecRoundTrip(unittest.TestCase):
    def test_examples_keep_structure_and_text(self):
        cases = examples()
        self.assertGreater(len(cases), 600)
        pages = [rendered(text) for _, _, text in cases]
        written = markdown(pages)
        differing = set()
        for (number, kind, text), page, back in zip(cases, pages, written):
            again = rendered(back)
            if comparable(events(again)) == comparable(events(page)):
                continue
            differing.add(number)
            if number not in KNOWN:
                with self.subTest(example=number, extension=kind, markdown=text, written=back):
                    self.assertEqual(comparable(events(again)), comparable(events(page)))
        # A listed example that now comes back whole is taken off the list.
        self.assertEqual(set(KNOWN) - differing, set())


if __name__ == "__main__":
    unittest.main()
