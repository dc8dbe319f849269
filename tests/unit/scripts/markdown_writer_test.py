"""The Markdown writer on whole pages (run in node on a DOM): what it writes,
rendered back to HTML by a CommonMark parser, has the page's structure and
text. Page text never becomes a link, picture, heading, code or HTML, and
emphasis is never invented; where CommonMark cannot write an emphasis at
its place, its text stays plain."""
import html
import random
import unittest

from markdown_escape_test import CASES
from markdown_pages import events, lossy_match, markdown, nothing_invented, rendered

IMAGE = "http://h/p.png"

# A page's body, and what the Markdown renders to where it is not the page.
PAGES = [
    # A `!` before a link would make it a picture of the page's choosing.
    (f'<p>Wow!<a href="{IMAGE}">click</a></p>', None),
    (f'<p><span>Wow!</span><a href="{IMAGE}">click</a></p>', f'<p>Wow!<a href="{IMAGE}">click</a></p>'),
    (f'<p>Wow!<em><a href="{IMAGE}">click</a></em> <b>Wow!</b><a href="{IMAGE}">again</a></p>', None),
    (f'<p>Wow!<img alt="a" src="{IMAGE}"> \\!<a href="{IMAGE}">x</a></p>', None),
    # Link text and destinations.
    ('<p><a href="http://h/">[x](http://evil/) *y* ![z](http://evil/z.png)</a></p>', None),
    ('<p><a href="http://h/a(b)c?d=&amp;copy;&amp;e=`f`">l</a> `g`</p>',
     '<p><a href="http://h/a(b)c?d=&amp;copy;&amp;e=%60f%60">l</a> `g`</p>'),
    ('<p><a href="mailto:a<b>@h">m</a> <a href="http://h/\\x">n</a></p>',
     '<p><a href="mailto:a%3Cb%3E@h">m</a> <a href="http://h//x">n</a></p>'),
    # Text that GitHub would make links of.
    ("<p>http://example.com/a and www.example.com and HTTPS://example.com</p>", None),
    # Code spans keep their spaces; a code block its language.
    ("<p><code> a </code> and <code>`b`</code> and <code>c | d</code> and <code>\u00a0e\u00a0</code></p>", None),
    # Code spans that touch are one: their fences would make one run.
    ("<p><code>a</code><code>b`</code> <code>c</code><del><code>d</code></del> <code>e</code><b>!</b><code>f</code></p>",
     "<p><code>ab`</code> <code>c</code><del><code>d</code></del> <code>e</code><strong>!</strong><code>f</code></p>"),
    ('<pre><code class="language-ünïcode">x = 1</code></pre>', None),
    ('<pre><code class="language-a`b\\c&amp;amp;">x</code></pre>', None),
    ("<table><tr><th>a</th></tr><tr><td>| b <code>c|d</code> <em>e</em></td></tr></table>", None),
    # Emphasis whose delimiters could not open or close there stays out.
    ('<p>a<em>"b"</em>c and x<strong>(y)</strong>z</p>', '<p>a"b"c and x(y)z</p>'),
    ("<p>snake<em>_case</em> and x <del>(y)</del>z</p>", "<p>snake_case and x (y)z</p>"),
    ('<p>a<em>b</em>c, a<strong>b</strong>c, <em>"b"</em>, "<strong>b</strong>"</p>', None),
    # Emphasis beside emphasis.
    ("<p><em>a</em><em>b</em></p>", "<p><em>ab</em></p>"),
    ("<p><strong>a<em>b</em></strong> <em>a</em><strong>b</strong> <strong><em>a</em></strong></p>", None),
    ("<p><em><strong>a</strong></em> <em>a<strong>b</strong></em> x<del>y</del><em>z</em></p>", None),
    ("<p><em>a<br>b</em></p>", None),
    # cmark-gfm reads the characters past a `~~` as beside it.
    ("<p><del>x</del><em><strong>b</strong></em> <em>b</em><del>x</del> <del>a</del><em>b</em></p>", None),
    # An emphasis left out leaves its neighbours as they were; two struck
    # runs it parted are one.
    ('<p><strong><i><code>"</code></i><s><code>_b</code>é</s><em><s>x</s>y</em>w</strong></p>',
     '<p><strong><em><code>"</code></em><del><code>_b</code>éx</del>yw</strong></p>'),
    # Inside a word, where `*` and `__` cannot touch, one run of three.
    ("<p>a<em><strong>b</strong></em>c a<strong><em>b</em></strong>c</p>",
     "<p>a<em><strong>b</strong></em>c a<em><strong>b</strong></em>c</p>"),
    # Struck blocks.
    ("<del><p>a</p><p>b <em>c</em></p></del>", "<p><del>a</del></p><p><del>b <em>c</em></del></p>"),
    ("<s><h2>t</h2></s>", "<h2><del>t</del></h2>"),
    # Lists.
    ("<ul><li><hr></li><li>x</li></ul>", None),
    ("<ul><li>a</li></ul><ul><li><hr></li></ul><ol><li><hr></li></ol>", None),
    ('<ol start="1234567890"><li>a</li><li>b</li></ol>', '<ol start="999999999"><li>a</li><li>b</li></ol>'),
    ('<ol start="-3"><li>a</li></ol>', '<ol start="0"><li>a</li></ol>'),
    # The writer's own marks, as the page's text.
    ("<p>a\ufdd0b\ufdd1 \ufdd6[x] <code>c\ufdd2</code></p><pre>d\ufdd7 e</pre>",
     "<p>a\ufdd0b\ufdd1 \ufdd6[x] <code>c\ufffd</code></p><pre><code>d\ufffd e</code></pre>"),
]


class Pages(unittest.TestCase):
    def test_pages_render_back_to_themselves(self):
        written = markdown([page for page, _ in PAGES])
        for (page, expected), text in zip(PAGES, written):
            with self.subTest(page=page, markdown=text):
                self.assertEqual(events(rendered(text)), events(expected or page))


# Text that looks like syntax: the escape test's, and what sits beside marks.
TEXTS = sorted({line.strip() for lines in CASES for line in lines} |
               {"Wow!", '"quoted"', "(paren)", "it's", "x", "*", "_", "~", "!", "a_b", "snake_", "2*3*4"})
ELEMENTS = [
    ("<em>", "</em>"), ("<strong>", "</strong>"), ("<del>", "</del>"), ("<code>", "</code>"),
    ('<a href="http://example.com/x">', "</a>"), ("<em><strong>", "</strong></em>"),
    ("<strong>x <em>", "</em></strong>"), ("<del><em>", "</em> y</del>"),
]


class Fuzz(unittest.TestCase):
    """Every text inside and beside every inline element. With spaces
    around the element, its emphasis always has a place and must come
    back; pressed against other text, emphasis may be left out whole (no
    delimiter fits), but nothing may come back that the page did not have."""

    def test_text_beside_and_inside_inline_elements(self):
        pages = []
        for text in TEXTS:
            t = html.escape(text)
            for open_, close in ELEMENTS:
                pages += [
                    (f"<p>x {open_}{t}{close} y</p>", True),
                    (f"<p>{t} {open_}w{close} {t}</p>", True),
                    (f"<p>x{open_}{t}{close}y</p>", False),
                    (f"<p>{t}{open_}w{close}{t}</p>", False),
                    (f"<p>{t}{open_}{t}{close}{t}</p>", False),
                ]
        written = markdown([page for page, _ in pages])
        for (page, whole), text in zip(pages, written):
            with self.subTest(page=page, markdown=text):
                want, got = events(page), events(rendered(text))
                if whole:
                    self.assertEqual(got, want)
                else:
                    self.assertTrue(lossy_match(want, got), f"{got} is not {want}")


class Nested(unittest.TestCase):
    """Inline elements nested in one another, with text of syntax
    characters between (the same pages every run): the text and its links
    and code come back, and no character is emphasised that the page did
    not emphasise."""

    PIECES = ["a", "b", " ", "!", '"', "(", ")", "*", "_", "~", "`", "[", "]", "<", "&", "#", "-", "1.", "é", "—",
              ".", ":", "//", "www", "\\", "|"]
    TAGS = {"em": "em", "i": "em", "strong": "strong", "b": "strong", "del": "del", "s": "del", "a": "a",
            "code": "code"}

    def page(self, rnd, depth=0, inside=frozenset()):
        out, last = "", None
        for _ in range(rnd.randint(1, 4)):
            text = "".join(rnd.choice(self.PIECES) for _ in range(rnd.randint(1, 3))).strip() or "z"
            # Emphasis in emphasis of its kind, and two of a kind side by
            # side, are written as one: not made here.
            tags = [tag for tag, kind in self.TAGS.items() if kind not in inside and kind != last]
            if depth < 3 and tags and rnd.random() < 0.45:
                tag = rnd.choice(tags)
                last = self.TAGS[tag]
                inner = html.escape(text) if tag == "code" else self.page(rnd, depth + 1, inside | {last})
                attribute = ' href="http://example.com/x"' if tag == "a" else ""
                out += f"<{tag}{attribute}>{inner}</{tag}>"
            else:
                last = None
                out += html.escape(text)
        return out or "z"

    def test_nested_inline_elements(self):
        rnd = random.Random(7)
        pages = [f"<p>{self.page(rnd)}</p>" for _ in range(600)]
        for page, text in zip(pages, markdown(pages)):
            with self.subTest(page=page, markdown=text):
                self.assertTrue(nothing_invented(events(page), events(rendered(text))))


if __name__ == "__main__":
    unittest.main()
