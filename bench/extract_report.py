#!/usr/bin/env python3
"""The report of bench/extract: scores of each mode on the corpus's two parts, and what each mode costs.

Usage: extract_report.py TESTS_FOLDER WORK_FOLDER RUNS [PAGES_TSV]
WORK_FOLDER holds pages.tsv (from extract_corpus.py), and for each mode that
ran MODE.jsonl and MODE.wall (the run's wall time in seconds), for one that
could not MODE.unavailable (why); for the batch, batch-page-N.jsonl and
batch-article-N.jsonl, N = 1..RUNS. The report goes to standard output; with
PAGES_TSV, each page's counts in each mode go there too.
"""
import json
import os
import statistics
import sys

import extract_corpus
from extract_score import Totals, count

MODES = ("body", "page", "readability", "article")
PARTS = ("tuning", "check", "all")
LABELS = {
    "body": "pageSifter body",
    "page": "pageSifter page",
    "readability": "Readability alone",
    "article": "pageSifter article",
}


def pct(values, q):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(q * (len(values) - 1))))]


def read_jsonl(path):
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]


def by_page(paths, records):
    """Each page's record, matched by its URL's path; None where there is none (a run cut short)."""
    found = {record["url"].split("/", 3)[-1]: record for record in records}
    return [found.get(path.lstrip("/")) for path in paths]


def text_of(record):
    """The text a record gives for scoring; None where the page gave no result."""
    if record is None or record.get("ok") is False or not isinstance(record.get("text"), str):
        return None
    return record["text"]


class Pages:
    def __init__(self, tests, work):
        annotations = {item["file"]: item for _, item in extract_corpus.load(tests)}
        self.rows = []  # (file, part, server path, annotation)
        with open(os.path.join(work, "pages.tsv"), encoding="utf-8") as f:
            for line in f:
                name, part, _, path = line.rstrip("\n").split("\t")
                self.rows.append((name, part, path, annotations[name]))

    def records(self, path):
        return by_page([row[2] for row in self.rows], read_jsonl(path))


def score_table(pages, results):
    print("| mode | part | pages | no result | precision | recall | accuracy | F1 |")
    print("|---|---|---|---|---|---|---|---|")
    for mode, records in results.items():
        for part in PARTS:
            totals, missing = Totals(), 0
            for (_, page_part, _, item), record in zip(pages.rows, records):
                if part != "all" and page_part != part:
                    continue
                text = text_of(record)
                missing += text is None
                totals.add(count(item, text))
            p, r, a, f1 = totals.scores()
            print(f"| {LABELS[mode]} | {part} | {totals.pages} | {missing} | {p:.3f} | {r:.3f} | {a:.3f} | {f1:.3f} |")


def article_false_line(pages, records):
    flags = [(row[1], rec.get("article")) for row, rec in zip(pages.rows, records) if rec is not None]
    if not any("article" in rec for rec in records if rec is not None):
        return "- pages where `article` was false: the records have no `article` field"
    by_part = {part: sum(1 for p, flag in flags if flag is False and part in (p, "all")) for part in PARTS}
    return (f"- pages where `article` was false: {by_part['all']} of {len(flags)} "
            f"(tuning {by_part['tuning']}, check {by_part['check']})")


def cost_table(work, results):
    print("| mode | pages | elapsed_ms per page: median | 95th percentile | wall of the run (s) |")
    print("|---|---|---|---|---|")
    for mode, records in results.items():
        elapsed = [rec["elapsed_ms"] for rec in records if rec is not None]
        with open(os.path.join(work, f"{mode}.wall")) as f:
            wall = float(f.read())
        if elapsed:
            print(f"| {LABELS[mode]} | {len(elapsed)} | {statistics.median(elapsed):.0f} | {pct(elapsed, 0.95):.0f} "
                  f"| {wall:.1f} |")
        else:
            print(f"| {LABELS[mode]} | 0 | – | – | {wall:.1f} |")


def difference_line(results):
    pairs = [(a["elapsed_ms"], p["elapsed_ms"]) for a, p in zip(results["article"], results["page"])
             if a is not None and p is not None]
    if pairs:
        diff = [a - p for a, p in pairs]
        print(f"- article − page per page ({len(diff)} pages): median {statistics.median(diff):.0f} ms, "
              f"95th percentile {pct(diff, 0.95):.0f} ms")


def batch_section(work, runs):
    def per_page(mode):
        rs = [read_jsonl(os.path.join(work, f"batch-{mode}-{run}.jsonl")) for run in range(1, runs + 1)]
        return [statistics.median(r[i]["elapsed_ms"] for r in rs) for i in range(min(len(r) for r in rs))]
    page, article = per_page("page"), per_page("article")
    diff = [a - p for p, a in zip(page, article)]
    print(f"\n## The 50-page batch: page and article, {runs} interleaved runs of each\n")
    if not diff:
        print("A run gave no records.")
        return
    print("| page: median per page (ms) | article: median per page (ms) "
          "| article − page per page: median (ms) | 95th percentile (ms) |")
    print("|---|---|---|---|")
    print(f"| {statistics.median(page):.0f} | {statistics.median(article):.0f} | {statistics.median(diff):.0f} "
          f"| {pct(diff, 0.95):.0f} |")


def write_pages_tsv(path, pages, results):
    with open(path, "w", encoding="utf-8") as f:
        f.write("file\tpart\tmode\ttp\tfp\tfn\ttn\n")
        for mode, records in results.items():
            for (name, part, _, item), record in zip(pages.rows, records):
                f.write("\t".join([name, part, mode, *map(str, count(item, text_of(record)))]) + "\n")


def main():
    tests, work, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    pages = Pages(tests, work)
    results = {m: pages.records(os.path.join(work, f"{m}.jsonl")) for m in MODES
               if os.path.exists(os.path.join(work, f"{m}.jsonl"))}
    unavailable = {}
    for mode in MODES:
        path = os.path.join(work, f"{mode}.unavailable")
        if os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                unavailable[mode] = f.read().strip()
    parts = {part: sum(1 for row in pages.rows if row[1] == part) for part in PARTS[:2]}

    print(f"# Main content: {len(pages.rows)} pages of trafilatura's evaluation data "
          f"(tuning {parts['tuning']}, check {parts['check']})\n")
    print(f"Corpus at commit {extract_corpus.COMMIT}; micro-averaged over the pages; "
          "a page with no result is scored as empty text.\n")
    score_table(pages, results)
    notes = [f"- {LABELS[mode]}: not run ({why})" for mode, why in unavailable.items()]
    if "article" in results:
        notes.append(article_false_line(pages, results["article"]))
    if notes:
        print("\n" + "\n".join(notes))

    print("\n## Cost on the corpus pages\n")
    cost_table(work, results)
    print()
    if "article" in results and "page" in results:
        difference_line(results)
    print("- the pageSifter modes read one page at a time; Readability alone reads two at once, "
          "its elapsed_ms from the navigation to the text")
    if runs > 0 and os.path.exists(os.path.join(work, "batch-article-1.jsonl")):
        batch_section(work, runs)
    else:
        print("- the 50-page batch: not run (it compares page and article, and article did not run)")

    if len(sys.argv) > 4:
        write_pages_tsv(sys.argv[4], pages, results)


if __name__ == "__main__":
    main()
