"""Markdown as a CommonMark parser reads it (cmark-gfm, GitHub's tables and
strikethrough on), and the words it shows, to set beside a plain text's.
Used by bench/markup and the Markdown end-to-end test."""
import re
import subprocess
import xml.etree.ElementTree as ET

NS = "{http://commonmark.org/xml/1.0}"


def parse(markdown):
    """The parsed document, as cmark-gfm's XML."""
    xml = subprocess.run(["cmark-gfm", "-t", "xml", "-e", "table", "-e", "strikethrough"], input=markdown.encode(),
                         capture_output=True, check=True).stdout
    # cmark-gfm passes control characters of the text into its XML, which XML forbids.
    return ET.fromstring(re.sub(rb"[\x00-\x08\x0b\x0c\x0e-\x1f]", b"", xml))


def words(text):
    return sorted(re.findall(r"\w+", text))


def shown_words(markdown):
    """The words of everything the parsed Markdown shows, pictures' alternative texts aside."""
    nodes = list(parse(markdown).iter())
    alts = " ".join(n.text or "" for image in nodes if image.tag == NS + "image" for n in image.iter(NS + "text"))
    found = words(" ".join(n.text or "" for n in nodes if n.tag in (NS + "text", NS + "code", NS + "code_block")))
    for word in words(alts):
        found.remove(word)
    return found
