#!/usr/bin/env bash
# Files to Text: `vantrel files-to-text` on the .py files of Python's standard library
# (warm cache), side by side with the physical baseline (cat of the same files into one
# file) and repomix 1.14.0 when it is installed; then a generated 2 GB job for bounded
# memory. Prints medians of wall and CPU time, peak RSS and the ratios with their goals.
# Usage: bench/files_to_text.sh   (VANTREL_BUILD selects the build folder, RUNS the runs,
# REPOMIX a repomix program; BENCH_NO_INSTALL=1 keeps npm from installing repomix into
# ~/.cache/vantrel-bench)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VANTREL_BUILD:-"$root/build"}
vantrel="$build/vantrel"
corpus=${FILES_TO_TEXT_CORPUS:-/usr/lib/python3.11}
runs=${RUNS:-7}
work=$(mktemp -d /tmp/files-to-text-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
# shellcheck source=bench/measure.bash
source "$root/bench/measure.bash"

echo "corpus: $corpus ($(find "$corpus" -name '*.py' -type f | wc -l) .py files," \
    "$(find "$corpus" -name '*.py' -type f -printf '%s\n' | awk '{s+=$1} END {printf "%.1f", s/1048576}') MB), $runs runs, medians"
find "$corpus" -name '*.py' -type f -print0 | sort -z >"$work/list"
xargs -0 cat <"$work/list" >/dev/null # warm the cache

read -r v_ms v_cpu v_kb < <(measure "$runs" "$vantrel" files-to-text "$corpus" --types py --subdirs \
    --output "$work/out.txt")
read -r c_ms c_cpu c_kb < <(measure "$runs" bash -c "xargs -0 cat <'$work/list' >'$work/cat.txt'")
row "vantrel files-to-text" "$v_ms" "$v_cpu" "$v_kb"
row "cat into one file (physical baseline)" "$c_ms" "$c_cpu" "$c_kb"

# repomix: a program named by REPOMIX, one on PATH, or one npm installs into a scratch
# folder outside the tree; skipped when none is there.
repomix=${REPOMIX:-$(command -v repomix || true)}
scratch=${XDG_CACHE_HOME:-$HOME/.cache}/vantrel-bench
if [ -z "$repomix" ] && [ -x "$scratch/node_modules/.bin/repomix" ]; then
    repomix="$scratch/node_modules/.bin/repomix"
fi
if [ -z "$repomix" ] && [ "${BENCH_NO_INSTALL:-0}" != 1 ] && command -v npm >/dev/null; then
    mkdir -p "$scratch"
    if npm install --silent --prefix "$scratch" repomix@1.14.0 >/dev/null 2>&1; then
        repomix="$scratch/node_modules/.bin/repomix"
    fi
fi
if [ -n "$repomix" ] && [ -x "$repomix" ]; then
    read -r r_ms r_cpu r_kb < <(MEASURE_CPU=0 measure 1 "$repomix" "$corpus" --include '**/*.py' \
        --style plain --output "$work/repomix.txt")
    row "repomix $("$repomix" --version 2>/dev/null | tail -1)" "$r_ms" "$r_cpu" "$r_kb"
else
    r_ms=""
    echo "  repomix 1.14.0: skipped (not installed and npm could not install it)"
fi

echo "  ratios (goal):"
echo "    vantrel / cat, wall:        $(ratio "$v_ms" "$c_ms")x   (at most 1.5x)"
echo "    vantrel / cat, CPU:         $(ratio "$v_cpu" "$c_cpu")x   (at most 1.5x)"
summary files_to_text_wall "$v_ms" "$c_ms"
summary files_to_text_cpu "$v_cpu" "$c_cpu"
if [ -n "$r_ms" ]; then
    echo "    repomix / vantrel, wall:    $(ratio "$r_ms" "$v_ms")x   (at least 40x)"
fi
echo "    vantrel peak memory:        $(echo "scale=1; $v_kb / 1024" | bc) MB   (at most 32 MB)"

# 2 GB job: 15 files of 100 MB in short lines and one 500 MB file that is a single line.
mkdir -p "$work/big"
line="    def method(self, value): return value * 2  # some ordinary source text"
(yes "$line" || true) | head -c 100M >"$work/big/part01.txt"
for i in $(seq -w 2 15); do cp "$work/big/part01.txt" "$work/big/part$i.txt"; done
(yes "$line" || true) | head -c 500M | tr -d '\n' >"$work/big/one_line.txt"
read -r b_ms b_cpu b_kb < <(MEASURE_CPU=0 measure 1 "$vantrel" files-to-text "$work/big" --types txt \
    --output "$work/big_out.md" --to md)
row "vantrel files-to-text, 2 GB job" "$b_ms" "$b_cpu" "$b_kb"
echo "    output $(stat -c %s "$work/big_out.md") bytes; peak memory" \
    "$(echo "scale=1; $b_kb / 1024" | bc) MB   (at most 64 MB)"
