"""L3S-GN1 (Kohlschütter et al., WSDM 2010): 621 news articles from Google News, 2008, whose text blocks people
labelled headline, full text, supplemental, related content, comments or not content. The reference is the
headline and the full text, as that paper counts the content."""
import html.parser
import os

from .base import CorpusError, Page, files_digest, part_of, read_bytes, require_folder

COMMIT = "186d8153b3d111f84865ddc180600a9cbe35ac7f"
ANNOTATED_SHA256 = "5eaf7d1b201b0aaf986bcee2f8f953ed42ebe69c9e5c7fbc0660e1fc08a72ed6"
FOLDER = "L3S-GN1-20100130203947-00001"
HOW_TO_GET = (
    "  git clone https://github.com/geodrome/page-signal && git -C page-signal checkout " + COMMIT + "\n"
    "  BENCH_EXTRACT_CORPUS=l3s-gn1:$PWD/page-signal\n")
DESCRIPTION = f"L3S-GN1 (as kept in geodrome/page-signal, {FOLDER}/, commit {COMMIT})"

CONTENT_LABELS = {"x-nc-sel1", "x-nc-sel2"}  # headline, full text
LABELS = CONTENT_LABELS | {"x-nc-sel0", "x-nc-sel3", "x-nc-sel4", "x-nc-sel5"}
VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param", "source", "track", "wbr"}
UNSHOWN = {"script", "style", "noscript", "template", "head", "title"}
BLOCKS = {"address", "article", "aside", "blockquote", "br", "dd", "div", "dl", "dt", "figcaption", "figure",
          "footer", "form", "h1", "h2", "h3", "h4", "h5", "h6", "header", "hr", "li", "main", "nav", "ol", "p",
          "pre", "section", "table", "td", "th", "tr", "ul"}


class LabelledText(html.parser.HTMLParser):
    """Collects the text of the blocks labelled as content; a block's label is that of its nearest labelled span."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack = []  # (tag, label or None, hidden)
        self.parts = []

    def handle_starttag(self, tag, attrs):
        if tag in BLOCKS:
            self.parts.append("\n")
        if tag in VOID:
            return
        classes = (dict(attrs).get("class") or "").split()
        label = next((c for c in classes if c in LABELS), None)
        parent_hidden = self.stack[-1][2] if self.stack else False
        self.stack.append((tag, label, parent_hidden or tag in UNSHOWN or "x-nc-invisible" in classes))

    def handle_endtag(self, tag):
        if tag in BLOCKS:
            self.parts.append("\n")
        # Tolerant of unclosed elements: close up to the nearest open one of that name, if any.
        for i in range(len(self.stack) - 1, -1, -1):
            if self.stack[i][0] == tag:
                del self.stack[i:]
                return

    def handle_data(self, data):
        if not self.stack or self.stack[-1][2]:
            return
        label = next((entry[1] for entry in reversed(self.stack) if entry[1]), None)
        if label in CONTENT_LABELS:
            self.parts.append(data)

    def text(self):
        return "".join(self.parts)


def reference_of(annotated_bytes):
    parser = LabelledText()
    parser.feed(annotated_bytes.decode("utf-8", errors="replace"))
    parser.close()
    return parser.text()


def annotated_files(root):
    annotated = os.path.join(root, FOLDER, "annotated")
    if not os.path.isdir(annotated):
        raise CorpusError(f"no folder {annotated}")
    return annotated, sorted(n for n in os.listdir(annotated) if n.endswith(".html"))


def pages(root):
    """Every page in file-name order; CorpusError unless the annotations are the pinned ones."""
    require_folder(root, "l3s-gn1")
    annotated, names = annotated_files(root)
    if files_digest(annotated, names) != ANNOTATED_SHA256:
        raise CorpusError(f"the annotations in {annotated} are not the ones of commit {COMMIT}")
    return read_pages(root)


def read_pages(root):
    """Every page in file-name order; its name is its file's name (a UUID)."""
    annotated, names = annotated_files(root)
    out = []
    for name in names:
        html_path = os.path.join(root, FOLDER, "original", name)
        if not os.path.isfile(html_path):
            raise CorpusError(f"no {html_path}")
        reference = reference_of(read_bytes(os.path.join(annotated, name)))
        out.append(Page(name, part_of(name), html_path, {"reference": reference}))
    return out
