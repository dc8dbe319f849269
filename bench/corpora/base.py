"""What every corpus adapter shares: its error, a page, the fixed split and the pinning by checksum."""
import collections
import hashlib
import os


class CorpusError(Exception):
    pass


# name: what names the page within its corpus (a file name or a path in the corpus folder), hashed for its part;
# html: the path of its saved bytes (gzip-compressed where it ends in .gz);
# truth: {"with": [...], "without": [...]} (snippets), {"reference": "..."} (the full text), or both.
Page = collections.namedtuple("Page", "name part html truth")


def part_of(file_name):
    # Fixed before any tuning, from the name alone, so that no result can move a page across.
    return "check" if int(hashlib.sha256(file_name.encode("utf-8")).hexdigest()[:8], 16) % 3 == 0 else "tuning"


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def files_digest(root, relative_paths):
    """One SHA-256 over the names and contents of these files, in name order: the pin of a corpus's annotations."""
    total = hashlib.sha256()
    for relative in sorted(relative_paths):
        total.update(relative.encode("utf-8") + b"\0")
        total.update(hashlib.sha256(read_bytes(os.path.join(root, relative))).digest())
    return total.hexdigest()


def require_folder(root, what):
    if not root or not os.path.isdir(root):
        raise CorpusError(f"{what}: no folder {root or '(unset)'}")


def limited(pages, limit):
    """The first `limit` pages of each part, in the corpus's order; all of them when limit is 0."""
    taken = {"tuning": 0, "check": 0}
    out = []
    for page in pages:
        if limit > 0 and taken[page.part] >= limit:
            continue
        taken[page.part] += 1
        out.append(page)
    return out
