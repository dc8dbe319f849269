#!/usr/bin/env python3
"""The report of bench/extract: scores of each mode on each corpus's two parts, and what each mode costs.

Usage: extract_report.py WORK_FOLDER RUNS [PAGES_TSV]
WORK_FOLDER holds corpora.tsv and pages.tsv (from extract_corpus.py), and for
each mode that ran MODE.jsonl and MODE.wall (the run's wall time in seconds),
for one that could not MODE.unavailable (why); for the batch,
batch-page-N.jsonl and batch-article-N.jsonl, N = 1..RUNS. The report goes to
standard output; with PAGES_TSV, each page's scores in each mode go there too.
"""
import json
import os
import statistics
import sys
import urllib.parse

import corpora
from extract_score import Means, Totals, count, overlap

# Mode -> (records file, text field). readability-static-blocks is the same run's other text.
MODES = {
    "body": ("body", "text"),
    "page": ("page", "text"),
    "readability": ("readability", "text"),
    "article": ("article", "text"),
    "readability-static": ("readability-static", "text"),
    "readability-static-blocks": ("readability-static", "blocks_text"),
}
PARTS = ("tuning", "check", "all")
LABELS = {
    "body": "pageSifter body",
    "page": "pageSifter page",
    "readability": "Readability alone",
    "article": "pageSifter article",
    "readability-static": "Readability static",
    "readability-static-blocks": "Readability static, blocks",
}


def pct(values, q):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(q * (len(values) - 1))))]


def read_jsonl(path):
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]


def by_page(paths, records):
    """Each page's record, matched by its URL's path; None where there is none (a run cut short)."""
    found = {urllib.parse.urlsplit(record["url"]).path: record for record in records}
    return [found.get(path) for path in paths]


def text_of(record, field="text"):
    """The text a record gives for scoring; None where the page gave no result."""
    if record is None or record.get("ok") is False or not isinstance(record.get(field), str):
        return None
    return record[field]


class Pages:
    def __init__(self, work):
        with open(os.path.join(work, "corpora.tsv"), encoding="utf-8") as f:
            self.corpora = [line.rstrip("\n").split("\t") for line in f if line.strip()]
        truths = {name: {page.name: page.truth for page in corpora.ADAPTERS[name].pages(folder)}
                  for name, folder in self.corpora}
        self.rows = []  # (corpus, file, part, server path, truth)
        with open(os.path.join(work, "pages.tsv"), encoding="utf-8") as f:
            for line in f:
                corpus, name, part, path, _ = line.rstrip("\n").split("\t")
                self.rows.append((corpus, name, part, path, truths[corpus][name]))

    def records(self, path):
        return by_page([row[3] for row in self.rows], read_jsonl(path))


def selected(pages, records, corpus, part):
    """(truth, record) of the corpus's pages in the part ("all": both)."""
    return [(row[4], record) for row, record in zip(pages.rows, records)
            if row[0] == corpus and part in (row[2], "all")]


def reference_scores(pairs, field):
    means, missing = Means(), 0
    for truth, record in pairs:
        if "reference" in truth:
            text = text_of(record, field)
            missing += text is None
            means.add(overlap(truth["reference"], text))
    return means, missing


def snippet_scores(pairs, field):
    totals, missing = Totals(), 0
    for truth, record in pairs:
        if "with" in truth:
            text = text_of(record, field)
            missing += text is None
            totals.add(count(truth, text))
    return totals, missing


def main_scores(pages, records, corpus, part, field):
    """(precision, recall, F1, pages) by the corpus's own measure: the full text where it has one, else snippets."""
    pairs = selected(pages, records, corpus, part)
    if any("reference" in truth for truth, _ in pairs):
        means, _ = reference_scores(pairs, field)
        return (*means.scores(), means.pages)
    totals, _ = snippet_scores(pairs, field)
    precision, recall, _, f1 = totals.scores()
    return precision, recall, f1, totals.pages


def summary_table(pages, results):
    print("| mode | corpus | tuning P / R / F1 | check P / R / F1 | all F1 | pages |")
    print("|---|---|---|---|---|---|")
    for corpus, _ in pages.corpora:
        for mode, records in results.items():
            cells = [main_scores(pages, records, corpus, part, MODES[mode][1]) for part in PARTS]
            (tp, tr, tf, _), (cp, cr, cf, _), (_, _, af, n) = cells
            print(f"| {LABELS[mode]} | {corpus} | {tp:.3f} / {tr:.3f} / {tf:.3f} | {cp:.3f} / {cr:.3f} / {cf:.3f} "
                  f"| {af:.3f} | {n} |")


def corpus_tables(pages, results, corpus):
    pairs_of = {part: {mode: selected(pages, records, corpus, part) for mode, records in results.items()}
                for part in PARTS}
    if any("reference" in truth for truth, _ in pairs_of["all"][next(iter(results))]):
        print("\nFull text, words as bags, averaged over the pages:\n")
        print("| mode | part | pages | no result | precision | recall | F1 |")
        print("|---|---|---|---|---|---|---|")
        for mode in results:
            for part in PARTS:
                means, missing = reference_scores(pairs_of[part][mode], MODES[mode][1])
                p, r, f1 = means.scores()
                print(f"| {LABELS[mode]} | {part} | {means.pages} | {missing} | {p:.3f} | {r:.3f} | {f1:.3f} |")
    if any("with" in truth for truth, _ in pairs_of["all"][next(iter(results))]):
        print("\nSnippets, counts summed over the pages:\n")
        print("| mode | part | pages | no result | precision | recall | accuracy | F1 |")
        print("|---|---|---|---|---|---|---|---|")
        for mode in results:
            for part in PARTS:
                totals, missing = snippet_scores(pairs_of[part][mode], MODES[mode][1])
                p, r, a, f1 = totals.scores()
                print(f"| {LABELS[mode]} | {part} | {totals.pages} | {missing} | {p:.3f} | {r:.3f} | {a:.3f} "
                      f"| {f1:.3f} |")


def article_false_line(pages, records):
    flags = [(row[2], rec.get("article")) for row, rec in zip(pages.rows, records) if rec is not None]
    if not any("article" in rec for rec in records if rec is not None):
        return "- pages where `article` was false: the records have no `article` field"
    by_part = {part: sum(1 for p, flag in flags if flag is False and part in (p, "all")) for part in PARTS}
    return (f"- pages where `article` was false: {by_part['all']} of {len(flags)} "
            f"(tuning {by_part['tuning']}, check {by_part['check']})")


def cost_table(work, results):
    print("| mode | pages | elapsed_ms per page: median | 95th percentile | wall of the run (s) |")
    print("|---|---|---|---|---|")
    for mode, records in results.items():
        if MODES[mode][1] != "text":
            continue  # the same run as another mode
        elapsed = [rec["elapsed_ms"] for rec in records if rec is not None]
        with open(os.path.join(work, f"{MODES[mode][0]}.wall")) as f:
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
        f.write("corpus\tfile\tpart\tmode\ttp\tfp\tfn\ttn\tprecision\trecall\tf1\n")
        for mode, records in results.items():
            for (corpus, name, part, _, truth), record in zip(pages.rows, records):
                text = text_of(record, MODES[mode][1])
                snippets = count(truth, text) if "with" in truth else ("",) * 4
                words = [f"{v:.3f}" for v in overlap(truth["reference"], text)] if "reference" in truth else [""] * 3
                f.write("\t".join([corpus, name, part, mode, *map(str, snippets), *words]) + "\n")


def load_results(work, pages):
    results = {}
    for mode, (stem, _) in MODES.items():
        path = os.path.join(work, f"{stem}.jsonl")
        if os.path.exists(path):
            results[mode] = pages.records(path)
    return results


def main():
    work, runs = sys.argv[1], int(sys.argv[2])
    pages = Pages(work)
    results = load_results(work, pages)
    unavailable = {}
    for mode in MODES:
        path = os.path.join(work, f"{mode}.unavailable")
        if os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                unavailable[mode] = f.read().strip()

    print(f"# Main content: {len(pages.rows)} pages of {len(pages.corpora)} corpora\n")
    print("Each corpus at its pinned commit; by the corpus's own measure (the full text's words, averaged over "
          "the pages, where it has one; else its snippets, counts summed); a page with no result is scored as "
          "empty text.\n")
    if not results:
        print("No mode ran.")
    else:
        summary_table(pages, results)
        for corpus, _ in pages.corpora:
            parts = {part: sum(1 for row in pages.rows if row[0] == corpus and row[2] == part) for part in PARTS[:2]}
            description = corpora.ADAPTERS[corpus].DESCRIPTION
            print(f"\n## {description}: tuning {parts['tuning']}, check {parts['check']} pages")
            corpus_tables(pages, results, corpus)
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
          "its elapsed_ms from the navigation to the text; Readability static reads one file at a time, "
          "its elapsed_ms from reading the file to the text")
    if runs > 0 and os.path.exists(os.path.join(work, "batch-article-1.jsonl")):
        batch_section(work, runs)
    else:
        print("- the 50-page batch: not run (it compares page and article: article did not run, or no runs were asked)")

    if len(sys.argv) > 3:
        write_pages_tsv(sys.argv[3], pages, results)


if __name__ == "__main__":
    main()
