# Sourced by every bench driver after common.sh: installs what a run needs,
# builds Release, generates the corpus and serves it on 127.0.0.1.
# In: what common.sh sets; EXTRA_NEEDS (command:package pairs);
# PAGESIFTER_BIN: a pageSifter binary to use instead, and then nothing is built.
# Out: PAGESIFTER, WORK (removed at exit), MEASURE, BASE, BATCH; start_server.
# --- What the run needs, installed by the ordinary clients -----------------
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
need=()
for pair in ${EXTRA_NEEDS[@]+"${EXTRA_NEEDS[@]}"} hyperfine:hyperfine lynx:lynx w3m:w3m node:nodejs npm:npm gcc:gcc cmake:cmake python3.11:python3; do
  command -v "${pair%%:*}" >/dev/null 2>&1 || need+=("${pair#*:}")
done
[ -x "$BROWSER" ] || need+=(chromium-headless-shell)
if [ "${#need[@]}" -gt 0 ]; then
  say "installing ${need[*]}"
  $SUDO apt-get update -qq >&2
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}" >&2
fi
if [ ! -f "$BENCH/node_modules/playwright-core/package.json" ]; then
  say "installing playwright-core (no browser download: the system Chromium is used)"
  (cd "$BENCH" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund >&2)
fi

# --- Build ------------------------------------------------------------------
if [ -n "${PAGESIFTER_BIN:-}" ]; then
  PAGESIFTER="$PAGESIFTER_BIN"
  [ -x "$PAGESIFTER" ] || die "bench: PAGESIFTER_BIN names no executable: $PAGESIFTER"
  say "using $PAGESIFTER (PAGESIFTER_BIN), no build"
else
  say "building Release"
  "$ROOT/scripts/build"
  PAGESIFTER="$BUILD/src/app/pageSifter"
  [ -x "$PAGESIFTER" ] || die "bench: no $PAGESIFTER after the build"
fi

# --- Work area, server, and their clean-up ------------------------------------
WORK="$(mktemp -d "${TMPDIR:-/tmp}/pagesifter-bench-XXXXXX")"
CHILDREN=()  # background helpers (the page server, a Grid), stopped at exit
cleanup() {
  for pid in ${CHILDREN[@]+"${CHILDREN[@]}"}; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# start_server FILE SECONDS WHAT COMMAND...: runs COMMAND in the background,
# stopped at exit, and waits up to SECONDS for the FILE it writes once it
# serves (its port or address, written whole by a rename).
start_server() {
  local file=$1 tries=$(($2 * 20)) what=$3
  shift 3
  "$@" &
  CHILDREN+=($!)
  for _ in $(seq "$tries"); do [ -f "$file" ] && return; sleep 0.05; done
  die "bench: $what did not start"
}

gcc -O2 -o "$WORK/measure" "$BENCH/measure.c"
MEASURE="$WORK/measure"

say "generating the corpus"
"$PY" "$BENCH/corpus.py" "$WORK/corpus"
# The server ends by itself after 20 minutes should this script be killed hard.
start_server "$WORK/port" 5 "the page server" "$PY" "$BENCH/serve.py" "$WORK/corpus" "$WORK/port" 1200
BASE="http://127.0.0.1:$(cat "$WORK/port")"
BATCH=""
for i in $(seq -w 0 49); do BATCH="$BATCH $BASE/batch/p$i.html"; done

