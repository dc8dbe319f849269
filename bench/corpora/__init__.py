"""The corpora bench/extract knows, and which of them a run names.

BENCH_EXTRACT_CORPUS holds NAME:FOLDER words separated by blanks (a folder
with a blank in it cannot be named there); PAGESIFTER_EXTRACT_CORPUS=FOLDER
still names trafilatura's tests folder.
"""
import urllib.parse

from . import l3s_gn1, trafilatura, wcxb
from .base import CorpusError, Page, limited, part_of  # noqa: F401

ADAPTERS = {"trafilatura": trafilatura, "wcxb": wcxb, "l3s-gn1": l3s_gn1}


def named(bench_corpus, pagesifter_corpus):
    """(name, folder) pairs in the order given; CorpusError for an unknown name, a bad word or a name given twice."""
    chosen = []
    if pagesifter_corpus:
        chosen.append(("trafilatura", pagesifter_corpus))
    for word in (bench_corpus or "").split():
        name, sep, folder = word.partition(":")
        if not sep or not folder:
            raise CorpusError(f"BENCH_EXTRACT_CORPUS: {word!r} is not NAME:FOLDER")
        if name not in ADAPTERS:
            raise CorpusError(f"BENCH_EXTRACT_CORPUS: no corpus {name} ({', '.join(ADAPTERS)})")
        chosen.append((name, folder))
    names = [name for name, _ in chosen]
    if len(set(names)) != len(names):
        raise CorpusError("a corpus is named twice (PAGESIFTER_EXTRACT_CORPUS is trafilatura)")
    if not chosen:
        raise CorpusError("no corpus named: set BENCH_EXTRACT_CORPUS=NAME:FOLDER (or PAGESIFTER_EXTRACT_CORPUS)")
    return chosen


def server_path(corpus, page):
    """Where the corpus server offers a page: /CORPUS/NAME, each part of the name percent-encoded."""
    return "/" + corpus + "/" + "/".join(urllib.parse.quote(part, safe="") for part in page.name.split("/"))


def how_to_get():
    return "".join(f"{name}: {adapter.DESCRIPTION}\n{adapter.HOW_TO_GET}" for name, adapter in ADAPTERS.items())
