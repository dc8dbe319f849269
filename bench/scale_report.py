#!/usr/bin/env python3
"""Turns bench/scale's hyperfine exports into a Markdown report.

Usage: scale_report.py WORK_DIR OUT_MD
"""
import sys
import time

from report import cell, load_hf as load, write_report


def main(work, out_md):
    lines = ["# pageSifter benchmark: many pages at once, a Grid", "",
             "Run %s; wall time in seconds, median (min–max), hyperfine." % time.strftime("%Y-%m-%d %H:%M"), ""]
    targets = []

    latency = load(work, "latency")
    if latency:
        one, four, peer = (latency.get(n) for n in ("pageSifter", "pageSifter JOBS=4", "Playwright 4 pages"))
        lines += ["## 20 pages that answer after 0.4 s", "",
                  "| way | runs | wall s | / pageSifter one at a time |", "|---|---|---|---|"]
        for name, r in latency.items():
            lines.append("| %s | %d | %s | %s |" % (name, len(r["times"]), cell(r),
                                                    "%.3f" % (r["median"] / one["median"]) if one else "–"))
        lines.append("")
        if one and four:
            targets.append(("PAGESIFTER_JOBS=4 / one at a time, 20 pages of 0.4 s ≤ 0.30",
                            four["median"] / one["median"], 0.30))

    mixed = load(work, "mixed")
    if mixed:
        one, four = mixed.get("pageSifter"), mixed.get("pageSifter JOBS=4")
        # Ideal with 4 slots: the 3 s page in one, the 19 pages of 0.4 s in the
        # other three, both at once; each page's own work comes on top.
        ideal = max(3.0, 19 * 0.4 / 3)
        lines += ["## One page of 3 s, then 19 of 0.4 s", "",
                  "Ideal with 4 slots: max(3 s, 19 × 0.4 s / 3) = %.2f s, plus each page's own work "
                  "(what one at a time spends beyond its 10.6 s of waiting, spread over the slots)." % ideal, "",
                  "| way | runs | wall s | / pageSifter one at a time |", "|---|---|---|---|"]
        for name, r in mixed.items():
            lines.append("| %s | %d | %s | %s |" % (name, len(r["times"]), cell(r),
                                                    "%.3f" % (r["median"] / one["median"]) if one else "–"))
        lines.append("")
        if one and four:
            work_per_page = max(0.0, one["median"] - (3.0 + 19 * 0.4)) / 20
            best = ideal + work_per_page * 20 / 4
            targets.append(("PAGESIFTER_JOBS=4, a 3 s page among 0.4 s ones / its ideal (%.2f s) ≤ 1.15" % best,
                            four["median"] / best, 1.15))

    two, fifty = load(work, "pool2"), load(work, "pool50")
    if two and fifty:
        lines += ["## A Selenium Grid of 2 slots, PAGESIFTER_JOBS=2", "",
                  "Per page once the sessions are up = (50-page run − 2-page run) / 48. The 2-page run holds "
                  "the start (for the Grid: two session requests and, at the end, their deletion).", "",
                  "| browser | runs | 2 pages s | 50 pages s | per page ms | 2-page run − local's, s |",
                  "|---|---|---|---|---|---|"]
        per = {}
        base2 = two.get("local JOBS=2")
        for name in fifty:
            a, b = two.get(name), fifty.get(name)
            if not (a and b):
                continue
            per[name] = (b["median"] - a["median"]) / 48
            lines.append("| %s | %d | %s | %s | %.1f | %s |" % (
                name, len(b["times"]), cell(a), cell(b), 1000 * per[name],
                "%+.3f" % (a["median"] - base2["median"]) if base2 else "–"))
        lines.append("")
        if "Grid JOBS=2" in per and "local JOBS=2" in per:
            targets.append(("Grid per page / local per page, JOBS=2 ≤ 1.5",
                            per["Grid JOBS=2"] / per["local JOBS=2"], 1.5))
        if "local chromium JOBS=2" in per and "local JOBS=2" in per:
            targets.append(("local full Chromium per page / local headless shell per page, JOBS=2 ≤ 1.3",
                            per["local chromium JOBS=2"] / per["local JOBS=2"], 1.3))
        if "Grid JOBS=2" in two and base2:
            targets.append(("Grid 2-page run − local 2-page run ≤ 3 s",
                            two["Grid JOBS=2"]["median"] - base2["median"], 3.0))
        if "Grid JOBS=2" in per and "local chromium JOBS=2" in per:
            lines.append("The Grid's driver starts the full Chromium (%s), not the headless shell; the local "
                         "chromium row runs that same binary here: Grid per page / that = %.3f." % (
                             "/usr/bin/chromium", per["Grid JOBS=2"] / per["local chromium JOBS=2"]))
            lines.append("")

    if targets:
        lines += ["## Targets", "", "| target | measured | holds |", "|---|---|---|"]
        for name, value, limit in targets:
            lines.append("| %s | %.3f | %s |" % (name, value, "yes" if value <= limit else "**no**"))
        lines.append("")

    write_report(lines, out_md)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
