"""trafilatura's evaluation data: 990 saved pages, each with snippets of its main content and of what surrounds it."""
import hashlib
import json
import os

from .base import CorpusError, Page, part_of, read_bytes

COMMIT = "e90b0ef51ab026fdb905fb6c5b3c84dd3d784fd5"
EVALDATA_SHA256 = "6179b235b77918840552e9b166adcfc411e56a3342fc4873cc0d35944cc30b52"
HOW_TO_GET = (
    "  git clone https://github.com/adbar/trafilatura && git -C trafilatura checkout " + COMMIT + "\n"
    "  BENCH_EXTRACT_CORPUS=trafilatura:$PWD/trafilatura/tests (or PAGESIFTER_EXTRACT_CORPUS=$PWD/trafilatura/tests)\n")
DESCRIPTION = f"trafilatura's evaluation data (adbar/trafilatura, tests/, commit {COMMIT})"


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
        raise CorpusError(f"no evaldata.json in {tests or '(unset)'}")
    raw = read_bytes(path)
    if hashlib.sha256(raw).hexdigest() != EVALDATA_SHA256:
        raise CorpusError(f"{path} is not the one of commit {COMMIT}")
    return list(json.loads(raw.decode("utf-8")).items())


def pages(tests):
    """Every page in the annotations' order; its name is its file's name, as the split has always hashed it."""
    out = []
    for _, item in load(tests):
        name = item["file"]
        folder = folder_of(tests, name)
        if folder is None:
            raise CorpusError(f"{name} is in neither {tests}/cache nor {tests}/eval")
        out.append(Page(name, part_of(name), os.path.join(tests, folder, name),
                        {"with": item["with"], "without": item["without"]}))
    return out
