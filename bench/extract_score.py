"""Scoring of an extraction against a page's ground truth, as the corpora's own evaluations do it.

Snippets: the `with` snippets found in the text are true positives, the
`without` snippets found false positives, each after folding runs of white
space into one blank; the counts are summed over the pages before any ratio
is taken.
A full reference text: the words (runs of letters, digits and `_`, in lower
case) of the text and of the reference are compared as bags; a page's
precision is the shared words over the text's, its recall over the
reference's; precision, recall and F1 are then averaged over the pages.
Either way a page without a result is scored as empty text.
"""
import collections
import re


def norm(text):
    return re.sub(r"\s+", " ", text).strip()


def count(item, text):
    """(tp, fp, fn, tn) of one page; text None (no result) counts as empty."""
    found = norm(text) if isinstance(text, str) else ""
    tp = sum(1 for snippet in item["with"] if norm(snippet) in found)
    fp = sum(1 for snippet in item["without"] if norm(snippet) in found)
    return tp, fp, len(item["with"]) - tp, len(item["without"]) - fp


class Totals:
    def __init__(self):
        self.tp = self.fp = self.fn = self.tn = 0
        self.pages = 0

    def add(self, counts):
        tp, fp, fn, tn = counts
        self.tp += tp
        self.fp += fp
        self.fn += fn
        self.tn += tn
        self.pages += 1

    def scores(self):
        """precision, recall, accuracy, F1; each 0.0 where its denominator is empty."""
        ratio = lambda a, b: a / b if b else 0.0
        return (ratio(self.tp, self.tp + self.fp), ratio(self.tp, self.tp + self.fn),
                ratio(self.tp + self.tn, self.tp + self.fp + self.fn + self.tn),
                ratio(2 * self.tp, 2 * self.tp + self.fp + self.fn))


def words(text):
    return collections.Counter(re.findall(r"\w+", text.lower()))


def overlap(reference, text):
    """(precision, recall, F1) of one page's text against its reference; text None (no result) counts as empty."""
    wanted = words(reference)
    found = words(text) if isinstance(text, str) else collections.Counter()
    if not wanted or not found:
        # Nothing to find and nothing found is a perfect answer; otherwise an empty side scores nothing.
        return (1.0, 1.0, 1.0) if not wanted and not found else (0.0, 0.0, 0.0)
    shared = sum((wanted & found).values())
    precision, recall = shared / sum(found.values()), shared / sum(wanted.values())
    return precision, recall, (2 * precision * recall / (precision + recall) if shared else 0.0)


class Means:
    """Per-page precision, recall and F1, averaged over the pages (each page weighs the same)."""

    def __init__(self):
        self.sums = [0.0, 0.0, 0.0]
        self.pages = 0

    def add(self, scores):
        self.sums = [total + score for total, score in zip(self.sums, scores)]
        self.pages += 1

    def scores(self):
        return tuple(total / self.pages for total in self.sums) if self.pages else (0.0, 0.0, 0.0)
