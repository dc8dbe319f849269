"""The Web Content eXtraction Benchmark (WCXB): 2,008 pages saved in 2025 of seven kinds (articles, services,
products, collections, forums, listings, documentation), each with its full main content and snippets of it and
of its boilerplate, drafted by a language model and reviewed by people."""
import json
import os

from .base import CorpusError, Page, files_digest, part_of, require_folder

COMMIT = "c039d5ee9f5a3a984a0e167e63aacd04e76e78a9"
GROUND_TRUTH_SHA256 = "d4e6a3c09f23c8db1e734babbe4b4c120d774b7bd756695592acdd3145044523"
SPLITS = ("dev", "test")
HOW_TO_GET = (
    "  git clone https://github.com/Murrough-Foley/web-content-extraction-benchmark wcxb && git -C wcxb checkout "
    + COMMIT + "\n"
    "  BENCH_EXTRACT_CORPUS=wcxb:$PWD/wcxb\n")
DESCRIPTION = f"WCXB (Murrough-Foley/web-content-extraction-benchmark, commit {COMMIT})"


def annotation_files(root):
    found = []
    for split in SPLITS:
        folder = os.path.join(root, split, "ground-truth")
        if not os.path.isdir(folder):
            raise CorpusError(f"no folder {folder}")
        found += [f"{split}/ground-truth/{name}" for name in sorted(os.listdir(folder)) if name.endswith(".json")]
    return found


def pages(root):
    """Every page, dev then test, in file order; CorpusError unless the ground truth is the pinned one."""
    require_folder(root, "wcxb")
    if files_digest(root, annotation_files(root)) != GROUND_TRUTH_SHA256:
        raise CorpusError(f"the ground truth in {root} is not the one of commit {COMMIT}")
    return read_pages(root)


def read_pages(root):
    """Every page, dev then test, in file order; its name is its HTML file's path in the corpus folder."""
    annotations = annotation_files(root)
    out = []
    for relative in annotations:
        split, _, file_name = relative.split("/")
        name = f"{split}/html/{file_name[:-len('.json')]}.html.gz"
        html = os.path.join(root, name)
        if not os.path.isfile(html):
            raise CorpusError(f"no {html}")
        with open(os.path.join(root, relative), encoding="utf-8") as f:
            truth = json.load(f)["ground_truth"]
        found = {"with": truth.get("with") or [], "without": truth.get("without") or []}
        # 27 records have no or an empty full text: only their snippets count.
        if truth.get("main_content"):
            found["reference"] = truth["main_content"]
        out.append(Page(name, part_of(name), html, found))
    return out
