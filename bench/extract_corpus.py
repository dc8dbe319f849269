#!/usr/bin/env python3
"""The corpora of a bench/extract run: each checked against its pinned copy, with the fixed split.

Usage: extract_corpus.py LIMIT OUT_FOLDER BENCH_EXTRACT_CORPUS PAGESIFTER_EXTRACT_CORPUS
Writes OUT_FOLDER/corpora.tsv (name, folder: one line a corpus) and
OUT_FOLDER/pages.tsv (corpus, page name, part, the page's path on the corpus
server, its HTML file: one line a page, each corpus in its own order); with
OUT_FOLDER "-" only checks. LIMIT > 0 keeps the first LIMIT pages of each part
of each corpus. Exits 1 with how to get the corpora when one is missing or
not the pinned one.
"""
import os
import sys

import corpora


def listed(chosen, limit):
    """(corpus, page) pairs of every named corpus, in order."""
    out = []
    for name, folder in chosen:
        try:
            out += [(name, page) for page in corpora.limited(corpora.ADAPTERS[name].pages(folder), limit)]
        except corpora.CorpusError as e:
            raise corpora.CorpusError(f"{name}: {e}") from e
    return out


def write(out, chosen, pages):
    with open(os.path.join(out, "corpora.tsv"), "w", encoding="utf-8") as f:
        f.writelines(f"{name}\t{folder}\n" for name, folder in chosen)
    with open(os.path.join(out, "pages.tsv"), "w", encoding="utf-8") as f:
        for name, page in pages:
            f.write(f"{name}\t{page.name}\t{page.part}\t{corpora.server_path(name, page)}\t{page.html}\n")


def main():
    limit, out, bench_corpus, pagesifter_corpus = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    try:
        chosen = corpora.named(bench_corpus, pagesifter_corpus)
        pages = listed(chosen, limit)
    except corpora.CorpusError as e:
        sys.stderr.write(f"bench/extract: {e}.\nThe corpora, each at its pinned commit:\n" + corpora.how_to_get())
        sys.exit(1)
    if out != "-":
        write(out, chosen, pages)


if __name__ == "__main__":
    main()
