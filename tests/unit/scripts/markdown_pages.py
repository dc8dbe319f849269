"""What the Markdown writer's tests share: the writer run in node on pages
given as HTML (markdown_dom.js), Markdown rendered back to HTML with
cmark-gfm (GitHub's tables, strikethrough and autolinks on, raw HTML left
out), and HTML read as the events that make its structure and text."""
import html.parser
import json
import re
import os
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
LINKEDOM = os.path.join(HERE, "..", "..", "..", "third_party", "linkedom", "node_modules", "linkedom")


def markdown(pages):
    """The Markdown of each page (the HTML of a body)."""
    if not os.path.isdir(LINKEDOM):
        raise RuntimeError("linkedom is missing: run scripts/install-deps")
    out = subprocess.run(["node", os.path.join(HERE, "markdown_dom.js")], input=json.dumps(pages).encode(),
                         capture_output=True, check=True)
    return json.loads(out.stdout)


def rendered(text):
    out = subprocess.run(["cmark-gfm", "-e", "table", "-e", "strikethrough", "-e", "autolink"],
                         input=text.encode(), capture_output=True, check=True)
    return out.stdout.decode()


# Tags by what they mean; others are kept as they are.
SAME = {"i": "em", "b": "strong", "s": "del", "strike": "del", "thead": None, "tbody": None}
BLOCKS = {"p", "li", "ul", "ol", "h1", "h2", "h3", "h4", "h5", "h6", "pre", "blockquote", "table", "tr", "th",
          "td", "hr", "br", "div", "caption"}
KEPT = {"href", "src", "alt", "start", "class"}


class _Events(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.events = []

    def handle_starttag(self, tag, attrs):
        tag = SAME.get(tag, tag)
        if tag:
            self.events.append(("<", tag) + tuple(sorted((k, v) for k, v in attrs if k in KEPT)))
            if tag in ("hr", "br", "img"):
                self.events.append((">", tag))

    def handle_endtag(self, tag):
        tag = SAME.get(tag, tag)
        if tag and tag not in ("hr", "br", "img"):
            self.events.append((">", tag))

    def handle_data(self, data):
        self.events.append(("text", data))

    def handle_comment(self, data):
        self.events.append(("comment", data))


def events(markup):
    """The structure and text of HTML as a list of events: (`<`, tag,
    attributes...), (`>`, tag), (`text`, text). White space is folded, and
    left out beside blocks."""
    parser = _Events()
    parser.feed(markup)
    parser.close()
    merged = []
    for event in parser.events:
        if event[0] == "text" and merged and merged[-1][0] == "text":
            merged[-1] = ("text", merged[-1][1] + event[1])
        else:
            merged.append(event)
    result = []
    for n, event in enumerate(merged):
        if event[0] != "text":
            result.append(event)
            continue
        text = re.sub(r"[ \t\n\r\f]+", " ", event[1])
        if n == 0 or merged[n - 1][1] in BLOCKS:
            text = text.lstrip(" ")
        if n == len(merged) - 1 or merged[n + 1][1] in BLOCKS or merged[n + 1] == (">", "code") and merged[n + 2:n + 3] == [(">", "pre")]:
            text = text.rstrip(" ")
        if text:
            result.append(("text", text))
    return result


def lossy_match(expected, got, loosable=("em", "strong", "del")):
    """Whether `got` is `expected` with some of its emphasis left out whole
    (both its ends), and nothing else changed or added."""
    texts_expected = "".join(e[1] for e in expected if e[0] == "text")
    texts_got = "".join(e[1] for e in got if e[0] == "text")
    if texts_expected != texts_got:
        return False
    # Text split differently by left-out tags is compared character-wise.
    def flat(events):
        for event in events:
            if event[0] == "text":
                yield from (("char", c) for c in event[1])
            else:
                yield event
    want, have = list(flat(expected)), list(flat(got))
    at = 0
    kept = []
    for event in want:
        if event[0] == "<" and event[1] in loosable:
            keep = at < len(have) and have[at] == event
            kept.append(keep)
            at += keep
            continue
        if event[0] == ">" and event[1] in loosable:
            if kept.pop():
                if at >= len(have) or have[at] != event:
                    return False
                at += 1
            continue
        if at >= len(have) or have[at] != event:
            return False
        at += 1
    return at == len(have)


def _marked_characters(found):
    """Each character of the text with the set of elements it stands in (a
    link with its address)."""
    out, stack = [], []
    for event in found:
        if event[0] == "<" and event[1] not in BLOCKS:
            stack.append(event[:1] + event[1:2] + (event[2:] if event[1] == "a" else ()))
        elif event[0] == ">" and event[1] not in BLOCKS:
            for i in range(len(stack) - 1, -1, -1):
                if stack[i][1] == event[1]:
                    del stack[i]
                    break
        elif event[0] == "text":
            out += [(char, frozenset(stack)) for char in event[1]]
    return out


def nothing_invented(expected, got, loosable=("em", "strong", "del")):
    """Whether `got` has the text of `expected`, each character in the same
    links and code, and in no emphasis that `expected` does not put it in.
    (Emphasis may be left out, or two of a kind joined.)"""
    want, have = _marked_characters(expected), _marked_characters(got)
    if [char for char, _ in want] != [char for char, _ in have]:
        return False
    for (_, inside), (_, shown) in zip(want, have):
        kept = lambda marks: {mark for mark in marks if mark[1] not in loosable}
        if not {mark[1] for mark in shown} <= {mark[1] for mark in inside} or kept(inside) != kept(shown):
            return False
    return True
