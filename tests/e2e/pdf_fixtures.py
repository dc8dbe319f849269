"""Small PDFs written by hand for the tests: pages of text placed where a
test wants it, in the sizes it wants, with a title and an outline, and the
hostile shapes a reader must survive. Text is Helvetica in WinAnsi, so a
page's strings are ASCII here."""
import subprocess
import zlib


def _string(text):
    return "(" + text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)") + ")"


def _utf16(text):
    """A text string in UTF-16BE with its byte order mark: any title."""
    return "<FEFF" + text.encode("utf-16-be").hex().upper() + ">"


def _content(items):
    """`items`: (x, y, size, text) from the bottom left, in points."""
    ops = []
    for x, y, size, text in items:
        ops.append(f"BT /F1 {size} Tf {x} {y} Td {_string(text)} Tj ET")
    return "\n".join(ops).encode("latin-1")


def build(pages, title=None, outline=(), page_refs=None, extra=(), compress=False, page_extra="", count=None):
    """A PDF of `pages` (each a list of (x, y, size, text), or raw content
    bytes); `outline`: (title, page index) items at the top level;
    `page_refs`: the page indexes the page tree lists, in order (the same
    page may stand many times); `count`: the page count the tree claims; `extra`: more objects, as bytes, numbered
    after the rest; `page_extra`: more entries of every page's dictionary."""
    objects = {}
    n_pages = len(pages)
    first_page = 5
    font = 3
    info = 4
    for i, page in enumerate(pages):
        page_obj, content_obj = first_page + 2 * i, first_page + 2 * i + 1
        data = page if isinstance(page, bytes) else _content(page)
        if compress:
            data = zlib.compress(data)
            stream = f"<< /Length {len(data)} /Filter /FlateDecode >>\nstream\n".encode() + data + b"\nendstream"
        else:
            stream = f"<< /Length {len(data)} >>\nstream\n".encode() + data + b"\nendstream"
        objects[content_obj] = stream
        objects[page_obj] = (f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents {content_obj} 0 R "
                             f"/Resources << /Font << /F1 {font} 0 R >> >> {page_extra}>>").encode()
    refs = page_refs if page_refs is not None else range(n_pages)
    kids = " ".join(f"{first_page + 2 * i} 0 R" for i in refs)
    claimed = count if count is not None else len(list(refs))
    objects[2] = f"<< /Type /Pages /Kids [{kids}] /Count {claimed} >>".encode()
    objects[font] = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"
    objects[info] = (f"<< /Title {_utf16(title)} /Producer (pageSifter tests) >>" if title
                     else "<< /Producer (pageSifter tests) >>").encode()
    next_obj = first_page + 2 * n_pages
    catalog = "<< /Type /Catalog /Pages 2 0 R"
    if outline:
        root = next_obj
        items = list(range(root + 1, root + 1 + len(outline)))
        objects[root] = f"<< /Type /Outlines /First {items[0]} 0 R /Last {items[-1]} 0 R /Count {len(items)} >>".encode()
        for k, (text, page) in enumerate(outline):
            link = f"<< /Title {_utf16(text)} /Parent {root} 0 R /Dest [{first_page + 2 * page} 0 R /XYZ 0 792 0]"
            if k > 0:
                link += f" /Prev {items[k - 1]} 0 R"
            if k + 1 < len(items):
                link += f" /Next {items[k + 1]} 0 R"
            objects[items[k]] = (link + " >>").encode()
        catalog += f" /Outlines {root} 0 R /PageMode /UseOutlines"
        next_obj = items[-1] + 1
    objects[1] = (catalog + " >>").encode()
    for body in extra:
        objects[next_obj] = body
        next_obj += 1

    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for number in sorted(objects):
        offsets[number] = len(out)
        out += f"{number} 0 obj\n".encode() + objects[number] + b"\nendobj\n"
    size = max(objects) + 1
    xref = len(out)
    out += f"xref\n0 {size}\n0000000000 65535 f \n".encode()
    for number in range(1, size):
        if number in offsets:
            out += f"{offsets[number]:010d} 00000 n \n".encode()
        else:
            out += b"0000000000 65535 f \n"
    out += f"trailer\n<< /Size {size} /Root 1 0 R /Info {info} 0 R >>\nstartxref\n{xref}\n%%EOF\n".encode()
    return bytes(out)


def lines(texts, x=72, top=720, size=12, step=16):
    """Lines of text down a page from `top`."""
    return [(x, top - step * i, size, text) for i, text in enumerate(texts)]


def no_text_layer():
    """A page that only draws, as a scan's picture would: no text at all."""
    return build([b"0.5 g 72 72 468 648 re f"])


def deep_nesting(depth=200000):
    """An object nested `depth` arrays deep, as the page's annotations."""
    nested = b"[" * depth + b"1" + b"]" * depth
    content = b"BT /F1 12 Tf 72 720 Td (Nested) Tj ET"
    return build([content], extra=(nested,), page_extra="/Annots 7 0 R ")


def many_pages(count):
    """`count` pages, each with its number."""
    return build([lines([f"Page number {i + 1}"]) for i in range(count)])


def page_count_bomb(listed=5000, claimed=2000000000):
    """A page tree that lists one page `listed` times and claims `claimed` pages."""
    return build([lines(["The only page"])], page_refs=[0] * listed, count=claimed)


def encrypted(pdf, user_password, folder):
    """`pdf` encrypted with AES-256 by qpdf; the owner's password is another."""
    src, dst = f"{folder}/plain.pdf", f"{folder}/encrypted.pdf"
    with open(src, "wb") as f:
        f.write(pdf)
    subprocess.run(["qpdf", "--encrypt", user_password, "owner-password", "256", "--", src, dst],
                   check=True, capture_output=True)
    with open(dst, "rb") as f:
        return f.read()
