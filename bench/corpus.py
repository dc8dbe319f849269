#!/usr/bin/env python3
"""Writes the benchmark pages into a folder.

Every page is self-contained: no page names any host, so every subresource
resolves against the local server that serves the folder.
"""
import os
import random
import sys

WORDS = ("alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo lima mike "
         "november oscar papa quebec romeo sierra tango uniform victor whiskey xray yankee zulu "
         "river stone cloud paper window garden silver orange market winter bridge engine").split()


def sentence(rng, n):
    return " ".join(rng.choice(WORDS) for _ in range(n)).capitalize() + "."


def page(title, body, head=""):
    return ("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%s</title>%s</head>\n"
            "<body>\n%s\n</body></html>\n" % (title, head, body))


def small(rng):
    return page("Small", "<h1>A small page</h1>\n<p>%s</p>\n<p>%s</p>" % (sentence(rng, 12), sentence(rng, 9)))


def big_text(rng, target=1024 * 1024):
    parts, size = [], 0
    while size < target:
        p = "<p>%s</p>\n" % sentence(rng, 16)
        parts.append(p)
        size += len(p) - 8
    return page("One megabyte of text", "".join(parts))


def table(rng, rows=400, cols=8):
    out = ["<table border=\"1\">", "<tr>" + "".join("<th>Col %d</th>" % c for c in range(cols)) + "</tr>"]
    for r in range(rows):
        out.append("<tr>" + "".join("<td>%s %d</td>" % (rng.choice(WORDS), r * cols + c)
                                    for c in range(cols)) + "</tr>")
    out.append("</table>")
    return page("Tables", "<h1>Table-heavy page</h1>\n" + "\n".join(out))


def scripted(rng, items=200):
    # The text exists only once the scripts have run, all before the load event.
    words = [sentence(rng, 8) for _ in range(items)]
    js = ("<script>\nvar words = %r;\nvar ul = document.createElement('ul');\n"
          "for (var i = 0; i < words.length; i++) { var li = document.createElement('li');"
          " li.textContent = (i + 1) + '. ' + words[i]; ul.appendChild(li); }\n"
          "document.body.appendChild(ul);\n"
          "document.addEventListener('DOMContentLoaded', function () {"
          " var p = document.createElement('p'); p.textContent = 'Written after parsing.';"
          " document.body.appendChild(p); });\n</script>") % words
    return page("Scripted", "<h1>Written by a script</h1>\n" + js)


def frames(rng):
    return page("Frames", "<h1>A page with frames</h1>\n<p>%s</p>\n"
                "<iframe src=\"frame-a.html\" width=\"200\" height=\"100\"></iframe>\n"
                "<iframe src=\"frame-b.html\" width=\"200\" height=\"100\"></iframe>\n"
                "<p>%s</p>" % (sentence(rng, 10), sentence(rng, 10)))


def blocks(rng, count=10000):
    """Many short blocks and a shadow root: the whole page's text is put
    together from pieces, not read by innerText alone."""
    return page("Blocks", "\n".join("<p>%s</p>" % sentence(rng, rng.randint(4, 12)) for _ in range(count)) +
                "<div id=\"host\"></div><script>document.getElementById('host').attachShadow({mode: 'open'})"
                ".innerHTML = '<p>In a shadow root.</p>';</script>")


def varied(rng, i):
    kind = i % 5
    if kind == 0:
        return page("Article %d" % i, "<h1>Article %d</h1>\n" + "\n".join(
            "<p>%s</p>" % sentence(rng, rng.randint(8, 30)) for _ in range(rng.randint(5, 40))))
    if kind == 1:
        return table(rng, rows=rng.randint(10, 80), cols=rng.randint(3, 8))
    if kind == 2:
        return scripted(rng, items=rng.randint(10, 80))
    if kind == 3:
        return page("List %d" % i, "<h2>List %d</h2><ol>%s</ol>" % (i, "".join(
            "<li><a href=\"p%02d.html\">%s</a></li>" % (rng.randrange(50), sentence(rng, 5))
            for _ in range(rng.randint(10, 60)))))
    return page("Styled %d" % i, "<style>div{margin:4px;padding:2px} .h{display:none}</style>" + "".join(
        "<div>%s<span class=\"h\">hidden</span></div>" % sentence(rng, rng.randint(4, 20))
        for _ in range(rng.randint(10, 50))))


def main(folder):
    rng = random.Random(20240607)
    os.makedirs(os.path.join(folder, "batch"), exist_ok=True)
    files = {
        "small.html": small(rng),
        "big.html": big_text(rng),
        "big4.html": big_text(rng, 4 * 1024 * 1024),
        "table.html": table(rng),
        "script.html": scripted(rng),
        "frames.html": frames(rng),
        "blocks.html": blocks(rng),
        "frame-a.html": page("Frame A", "<p>Inside frame A: %s</p>" % sentence(rng, 6)),
        "frame-b.html": page("Frame B", "<p>Inside frame B: %s</p>" % sentence(rng, 6)),
    }
    for i in range(50):
        files["batch/p%02d.html" % i] = varied(rng, i)
    for name, text in files.items():
        with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
            f.write(text)


if __name__ == "__main__":
    main(sys.argv[1])
