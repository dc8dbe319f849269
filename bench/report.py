#!/usr/bin/env python3
"""Turns the hyperfine exports and the measure reports into a Markdown table.

Usage: report.py WORK_DIR OUT_MD
WORK_DIR holds hf-<scenario>.json (hyperfine --export-json, commands named
after the tool) and res-<scenario>-<tool>.jsonl (measure -o lines).
"""
import glob
import json
import os
import statistics
import sys

TOOLS = ["pageSifter", "engine-alone", "Playwright", "lynx", "w3m"]
SCENARIOS = [
    ("cold", "cold, small page (1 URL, process start to exit)"),
    ("big", "cold, 1 MB text page"),
    ("table", "cold, table-heavy page"),
    ("script", "cold, script-written page"),
    ("frames", "cold, page with frames"),
    ("batch", "50-page batch in one invocation"),
]


def load_hf(work, scenario):
    path = os.path.join(work, "hf-%s.json" % scenario)
    if not os.path.exists(path):
        return {}
    with open(path) as f:
        data = json.load(f)
    return {r["command"]: r for r in data["results"]}


def cell(r):
    if not r:
        return "–"
    return "%.3f (%.3f–%.3f)" % (r["median"], r["min"], r["max"])


def ratio(a, b):
    return a["median"] / b["median"] if a and b else None


def fmt_ratio(x):
    return "%.3f" % x if x is not None else "–"


def load_res(work, scenario, tool):
    path = os.path.join(work, "res-%s-%s.jsonl" % (scenario, tool))
    if not os.path.exists(path):
        return None
    with open(path) as f:
        rows = [json.loads(line) for line in f if line.strip()]
    if not rows:
        return None
    return {k: statistics.median(r[k] for r in rows) for k in rows[0]} | {"n": len(rows)}


def main(work, out_md):
    lines = []
    meta = {}
    if os.path.exists(os.path.join(work, "meta.json")):
        with open(os.path.join(work, "meta.json")) as f:
            meta = json.load(f)
    lines.append("# pageSifter benchmark")
    lines.append("")
    if meta:
        lines.append("Run %s on %s (%s cores); %s; hyperfine %s; Chromium: %s." % (
            meta.get("date", "?"), meta.get("host", "?"), meta.get("cores", "?"),
            meta.get("kernel", "?"), meta.get("hyperfine", "?"), meta.get("chromium", "?")))
        lines.append("")
    lines.append("## Wall time, seconds: median (min–max), hyperfine")
    lines.append("")
    lines.append("| scenario | runs | " + " | ".join(TOOLS) + " | pageSifter / engine-alone | pageSifter / Playwright |")
    lines.append("|---|---|" + "---|" * len(TOOLS) + "---|---|")
    hf = {}
    for key, title in SCENARIOS:
        results = load_hf(work, key)
        if not results:
            continue
        hf[key] = results
        runs = max(len(r["times"]) for r in results.values())
        ps, ea, pw = results.get("pageSifter"), results.get("engine-alone"), results.get("Playwright")
        lines.append("| %s | %d | %s | %s | %s |" % (
            title, runs, " | ".join(cell(results.get(t)) for t in TOOLS),
            fmt_ratio(ratio(ps, ea)), fmt_ratio(ratio(ps, pw))))
    lines.append("")

    overhead = None
    b = hf.get("batch", {})
    if b.get("pageSifter") and b.get("engine-alone"):
        overhead = (b["pageSifter"]["median"] - b["engine-alone"]["median"]) / 50 * 1000
        lines.append("Per-URL overhead over the engine alone (batch median difference / 50): **%.1f ms**." % overhead)
        lines.append("")

    lines.append("## Whole-process CPU and memory (measure: subreaper, every descendant counted; median of runs)")
    lines.append("")
    lines.append("Own = the command's own process (CPU from its threads' schedstat, peak RSS = VmHWM, both read at its "
                 "exit). Engine = every other descendant (CPU from rusage after all were reaped; peak RSS = peak of "
                 "the summed RSS of the live descendants, sampled every 20 ms, shared pages counted once per process).")
    lines.append("")
    lines.append("| scenario | tool | runs | wall s | own CPU s | own CPU % of wall | own peak RSS MB | engine CPU s | engine peak RSS MB | engine processes |")
    lines.append("|---|---|---|---|---|---|---|---|---|---|")
    res = {}
    for path in sorted(glob.glob(os.path.join(work, "res-*.jsonl"))):
        scenario, tool = os.path.basename(path)[4:-6].split("-", 1)
        res[(scenario, tool)] = load_res(work, scenario, tool)
    order = [s for s, _ in SCENARIOS] + ["big4"]
    for key in order:
        for tool in TOOLS:
            r = res.get((key, tool))
            if not r:
                continue
            lines.append("| %s | %s | %d | %.3f | %.3f | %.2f %% | %.1f | %.3f | %.0f | %d |" % (
                key, tool, r["n"], r["wall"], r["own_cpu"], 100 * r["own_cpu"] / r["wall"],
                r["own_peak_rss_kb"] / 1024, r["engine_cpu"], r["engine_peak_rss_kb"] / 1024,
                r["engine_max_procs"]))
    lines.append("")

    lines.append("## Targets")
    lines.append("")
    lines.append("| target | measured | holds |")
    lines.append("|---|---|---|")

    def target(name, value, limit, unit=""):
        if value is None:
            lines.append("| %s | – | not measured |" % name)
        else:
            lines.append("| %s | %.3f%s | %s |" % (name, value, unit, "yes" if value <= limit else "**no**"))

    c = hf.get("cold", {})
    target("pageSifter / engine-alone, cold page ≤ 1.02", ratio(c.get("pageSifter"), c.get("engine-alone")), 1.02)
    target("pageSifter / engine-alone, 50-page batch ≤ 1.00", ratio(b.get("pageSifter"), b.get("engine-alone")), 1.00)
    target("pageSifter / Playwright, cold page ≤ 0.5", ratio(c.get("pageSifter"), c.get("Playwright")), 0.5)
    rb = res.get(("batch", "pageSifter"))
    target("pageSifter own CPU ≤ 1 % of wall, batch", 100 * rb["own_cpu"] / rb["wall"] if rb else None, 1.0, " %")
    peaks = [res[(k, "pageSifter")]["own_peak_rss_kb"] / 1024 for k in ("cold", "big", "table", "script", "frames", "batch")
             if res.get((k, "pageSifter"))]
    target("pageSifter own peak RSS ≤ 15 MB, pages up to 1 MB of text", max(peaks) if peaks else None, 15.0, " MB")
    target("per-URL overhead ≤ 5 ms", overhead, 5.0, " ms")
    r1, r4 = res.get(("big", "pageSifter")), res.get(("big4", "pageSifter"))
    if r1 and r4:
        lines.append("")
        lines.append("Memory beyond 1 MB: own peak RSS %.1f MB for 1 MB of text, %.1f MB for 4 MB (%.1f MB per extra MB of text)." % (
            r1["own_peak_rss_kb"] / 1024, r4["own_peak_rss_kb"] / 1024,
            (r4["own_peak_rss_kb"] - r1["own_peak_rss_kb"]) / 1024 / 3))
    lines.append("")

    gb = os.path.join(work, "text_handler_bench.txt")
    if os.path.exists(gb):
        lines.append("## Text handler (Google Benchmark)")
        lines.append("")
        lines.append("```")
        with open(gb) as f:
            lines.append(f.read().rstrip())
        lines.append("```")
        lines.append("")

    write_report(lines, out_md)


def write_report(lines, out_md):
    """Writes the report's lines to out_md and to standard output."""
    text = "\n".join(lines) + "\n"
    os.makedirs(os.path.dirname(out_md), exist_ok=True)
    with open(out_md, "w") as f:
        f.write(text)
    sys.stdout.write(text)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
