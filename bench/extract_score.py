"""Scoring of an extraction against a page's annotations, as the corpus's own evaluation does it.

Per page: the `with` snippets found in the text are true positives, the
`without` snippets found false positives, each after folding runs of white
space into one blank; a page without a result is scored as empty text. The
counts are summed over the pages before any ratio is taken.
"""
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
