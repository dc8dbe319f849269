"""What the benchmarks of interleaved runs (bench/content, bench/wait,
bench/markup) read back: each run's JSON Lines records, each page's median
time over the runs, and a percentile."""
import json
import statistics


def load(work, name, runs):
    """The records of each run of `name`, from WORK/NAME-RUN.jsonl, RUN from 1."""
    return [[json.loads(line) for line in open(f"{work}/{name}-{run}.jsonl")] for run in range(1, runs + 1)]


def per_page(runs):
    """Each page's median elapsed_ms over the runs."""
    return [statistics.median(r[i]["elapsed_ms"] for r in runs) for i in range(len(runs[0]))]


def pct(values, q):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(q * (len(values) - 1))))]
