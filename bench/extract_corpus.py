#!/usr/bin/env python3
"""The extraction corpus: its annotations, checked against the pinned copy, and the fixed split.

Usage: extract_corpus.py TESTS_FOLDER LIMIT PAGES_TSV
Writes one line a page, in the annotations' order: file, part, folder (cache
or eval), the page's path on the corpus server. LIMIT > 0 keeps the first
LIMIT pages of each part. Exits 1 with how to get the corpus when the folder
is not the pinned one.
"""
import hashlib
import json
import os
import sys
import urllib.parse

COMMIT = "e90b0ef51ab026fdb905fb6c5b3c84dd3d784fd5"
EVALDATA_SHA256 = "6179b235b77918840552e9b166adcfc411e56a3342fc4873cc0d35944cc30b52"
HOW_TO_GET = (
    "  git clone https://github.com/adbar/trafilatura && git -C trafilatura checkout " + COMMIT + "\n"
    "  PAGESIFTER_EXTRACT_CORPUS=$PWD/trafilatura/tests bench/extract\n")


class CorpusError(Exception):
    pass


def part_of(file_name):
    # Fixed before any tuning, from the name alone, so that no result can move a page across.
    return "check" if int(hashlib.sha256(file_name.encode("utf-8")).hexdigest()[:8], 16) % 3 == 0 else "tuning"


def folder_of(tests, file_name):
    """The folder that holds a page: cache first, then eval, or None."""
    for folder in ("cache", "eval"):
        if os.path.isfile(os.path.join(tests, folder, file_name)):
            return folder
    return None


def load(tests):
    """The annotations as (url, item) pairs in their file's order; CorpusError when they are not the pinned ones."""
    path = os.path.join(tests or "", "evaldata.json")
    if not tests or not os.path.isfile(path):
        raise CorpusError(f"no evaldata.json in PAGESIFTER_EXTRACT_CORPUS ({tests or 'unset'})")
    with open(path, "rb") as f:
        raw = f.read()
    if hashlib.sha256(raw).hexdigest() != EVALDATA_SHA256:
        raise CorpusError(f"{path} is not the one of commit {COMMIT}")
    return list(json.loads(raw.decode("utf-8")).items())


def pages(tests, limit=0):
    """(file, part, folder) of each page, in the annotations' order, the first `limit` of each part when limit > 0."""
    taken = {"tuning": 0, "check": 0}
    out = []
    for _, item in load(tests):
        name = item["file"]
        folder = folder_of(tests, name)
        if folder is None:
            raise CorpusError(f"{name} is in neither {tests}/cache nor {tests}/eval")
        part = part_of(name)
        if limit > 0 and taken[part] >= limit:
            continue
        taken[part] += 1
        out.append((name, part, folder))
    return out


def server_path(folder, file_name):
    return f"/{folder}/{urllib.parse.quote(file_name, safe='')}"


def main():
    tests, limit, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    try:
        listed = pages(tests, limit)
    except CorpusError as e:
        sys.stderr.write(f"bench/extract: {e}.\nThe corpus is trafilatura's evaluation data at commit {COMMIT}:\n"
                         + HOW_TO_GET)
        sys.exit(1)
    with open(out, "w", encoding="utf-8") as f:
        for name, part, folder in listed:
            f.write(f"{name}\t{part}\t{folder}\t{server_path(folder, name)}\n")


if __name__ == "__main__":
    main()
