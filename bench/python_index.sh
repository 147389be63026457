#!/usr/bin/env bash
# Python function index on a 1 MB file joined from this machine's standard library:
# our parse + walk against python3.11's own ast.parse + ast.walk in the same run,
# the line-scan fallback (goal <= 50 ms) and interpreter start-up (goal <= 50 ms).
set -euo pipefail
build=${VANTREL_BUILD:-$(cd "$(dirname "$0")/.." && pwd)/build}
bench="$build/bench/python_index_bench"
python=/usr/bin/python3.11
runs=${RUNS:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source="$work/stdlib_1mb.py"

# Whole standard-library modules in name order, each one that parses on its own,
# until the file reaches 1 MiB.
"$python" - "$source" <<'PY'
import ast, pathlib, sys
out, size = [], 0
for path in sorted(pathlib.Path("/usr/lib/python3.11").glob("*.py")):
    try:
        text = path.read_text(encoding="utf-8")
        ast.parse(text)
    except (SyntaxError, ValueError, UnicodeDecodeError):
        continue
    out.append(text if text.endswith("\n") else text + "\n")
    size += len(out[-1].encode())
    if size >= 1 << 20:
        break
joined = "".join(out)
ast.parse(joined)
pathlib.Path(sys.argv[1]).write_text(joined, encoding="utf-8")
PY

# One fresh process of each per round, interleaved, so both see the same load.
cat >"$work/python_side.py" <<'PY'
import ast, sys, time
text = open(sys.argv[1], encoding="utf-8", errors="replace").read()
t0 = time.perf_counter()
tree = ast.parse(text)
t1 = time.perf_counter()
for node in ast.walk(tree):
    pass
t2 = time.perf_counter()
print("py_parse_ms %.2f" % ((t1 - t0) * 1000))
print("py_parse_walk_ms %.2f" % ((t2 - t0) * 1000))
PY
: >"$work/rounds.txt"
for _ in $(seq "$runs"); do
  "$python" -I -S "$work/python_side.py" "$source" >>"$work/rounds.txt"
  t0=$(date +%s%N)
  "$python" -I -S -c pass
  t1=$(date +%s%N)
  echo "py_start_ms $(( (t1 - t0) / 1000 ))e-3" >>"$work/rounds.txt"
  "$bench" "$source" 3 >>"$work/rounds.txt"
done
get() {
  awk -v k="$1" '$1 == k {print $2 + 0}' "$work/rounds.txt" | sort -g |
    awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'
}

bytes=$(wc -c <"$source")
awk -v bytes="$bytes" -v runs="$runs" -v py="$(get py_parse_walk_ms)" \
    -v pyparse="$(get py_parse_ms)" -v pystart="$(get py_start_ms)" -v start="$(get startup_ms)" \
    -v first="$(get parse_walk_first_ms)" -v walk="$(get parse_walk_ms)" -v parse="$(get parse_only_ms)" \
    -v editor="$(get editor_ms)" -v fallback="$(get fallback_ms)" \
    -v funcs="$(get functions)" -v ffuncs="$(get fallback_functions)" 'BEGIN {
  printf "input: %d bytes of standard-library modules, %d functions (fallback finds %d)\n", bytes, funcs, ffuncs
  printf "medians over %d rounds; each round one fresh python3.11 and one fresh bench process\n", runs
  printf "parse + walk, first call:      %8.2f ms   python3.11 ast.parse + ast.walk: %8.2f ms   ratio %.2f (goal <= 1)\n", first, py, first / py
  printf "parse + walk, later calls:     %8.2f ms   ratio %.2f\n", walk, walk / py
  printf "parse only (syntax check):     %8.2f ms   python3.11 ast.parse alone:       %8.2f ms   ratio %.2f\n", parse, pyparse, parse / pyparse
  printf "editor variant (sorted):       %8.2f ms   ratio %.2f\n", editor, editor / py
  printf "fallback line scan:            %8.2f ms   goal 50 ms, ratio %.2f\n", fallback, fallback / 50
  printf "interpreter start-up:          %8.2f ms   goal 50 ms, ratio %.2f   (python3.11 -I -S -c pass, whole process: %.2f ms)\n", start, start / 50, pystart
}'
