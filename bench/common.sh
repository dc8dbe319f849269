# Sourced first by every bench driver: where the tree, the build, the
# browser and the interpreter are, and how a driver speaks and fails.
# Out: BENCH, ROOT, BUILD, BROWSER, PY; say, die.
BENCH="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$BENCH/.." && pwd)"
BUILD="${PAGESIFTER_BUILD_DIR:-$ROOT/build}"
BROWSER=/usr/lib/chromium/chromium-headless-shell
PY=/usr/bin/python3  # the system interpreter: no shim start-up in the timings

say() { printf '== %s\n' "$*" >&2; }
die() { echo "$*" >&2; exit 1; }
