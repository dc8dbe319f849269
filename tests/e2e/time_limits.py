"""The program's time limits, read from src/engine/TimeLimits.h, so that the
bounds these tests check move with the limits they check."""
import os
import re

_HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "engine", "TimeLimits.h")


def _limits():
    with open(_HEADER, encoding="utf-8") as f:
        return {name: int(ms) / 1000.0 for name, ms in re.findall(r"\bms (\w+)\{(\d+)\}", f.read())}


LIMITS = _limits()
TIMEOUT = LIMITS["timeout"]  # an entry's whole budget, from its start
# After the time-out: the stop, the last read within its budget, and about a
# second for the rest (the documented grace).
GRACE = LIMITS["finalRead"] + 1.0
