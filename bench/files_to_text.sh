#!/usr/bin/env bash
# Files to Text: `vantrel files-to-text` on the .py files of Python's standard library,
# side by side with the physical baseline (cat into one file) and repomix 1.14.0;
# a generated 2 GB job for bounded memory; `vantrel extract` on a 100-page PDF
# against pdftotext. Prints wall time, peak RSS and the ratios.
# Usage: bench/files_to_text.sh   (VANTREL_BUILD selects the build folder)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VANTREL_BUILD:-"$root/build"}
vantrel="$build/vantrel"
corpus=${FILES_TO_TEXT_CORPUS:-/usr/lib/python3.11}
work=$(mktemp -d /tmp/files-to-text-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
tools="$build/bench-tools"

# Best of N runs of a command: "seconds peak_kib" (GNU time's %e has 10 ms steps, so
# the wall time comes from date instead).
measure() {
    local runs=$1
    shift
    local best_s="" best_kb=0
    for _ in $(seq "$runs"); do
        local start end kb
        start=$(date +%s%N)
        /usr/bin/time -f "%M" -o "$work/time.txt" "$@" >/dev/null 2>&1
        end=$(date +%s%N)
        kb=$(tail -1 "$work/time.txt")
        local s
        s=$(echo "scale=4; ($end - $start) / 1000000000" | bc)
        if [ -z "$best_s" ] || [ "$(echo "$s < $best_s" | bc)" = 1 ]; then best_s=$s; fi
        if [ "$kb" -gt "$best_kb" ]; then best_kb=$kb; fi
    done
    echo "$best_s $best_kb"
}

row() { printf '  %-34s %9.3f s %9.1f MB\n' "$1" "$2" "$(echo "scale=1; $3 / 1024" | bc)"; }
ratio() { echo "scale=2; $1 / $2" | bc; }

echo "corpus: $corpus ($(find "$corpus" -name '*.py' -type f | wc -l) .py files," \
    "$(find "$corpus" -name '*.py' -type f -printf '%s\n' | awk '{s+=$1} END {printf "%.1f", s/1048576}') MB)"
find "$corpus" -name '*.py' -type f -print0 | sort -z >"$work/list"
xargs -0 cat <"$work/list" >/dev/null # warm the cache

read -r v_s v_kb < <(measure 5 "$vantrel" files-to-text "$corpus" --types py --subdirs --output "$work/out.txt")
read -r c_s c_kb < <(measure 5 bash -c "xargs -0 cat <'$work/list' >'$work/cat.txt'")
row "vantrel files-to-text" "$v_s" "$v_kb"
row "cat (physical baseline)" "$c_s" "$c_kb"

repomix="$tools/node_modules/.bin/repomix"
if [ ! -x "$repomix" ] && command -v npm >/dev/null; then
    mkdir -p "$tools"
    npm install --silent --prefix "$tools" repomix@1.14.0 >/dev/null 2>&1 || true
fi
if [ -x "$repomix" ]; then
    read -r r_s r_kb < <(measure 1 "$repomix" "$corpus" --include '**/*.py' --style plain \
        --output "$work/repomix.txt")
    row "repomix 1.14.0" "$r_s" "$r_kb"
else
    echo "  repomix 1.14.0: skipped (npm is missing or the install failed)"
fi
echo "  ratio vantrel / cat:     $(ratio "$v_s" "$c_s")x   (goal: at most 3x)"
[ -x "$repomix" ] && echo "  ratio repomix / vantrel: $(ratio "$r_s" "$v_s")x   (goal: at least 20x)"
echo "  vantrel peak memory:     $(echo "scale=1; $v_kb / 1024" | bc) MB   (goal: at most 64 MB)"

# 2 GB job: 15 files of 100 MB in short lines and one 500 MB file that is a single line.
mkdir -p "$work/big"
line="    def method(self, value): return value * 2  # some ordinary source text"
(yes "$line" || true) | head -c 100M >"$work/big/part01.txt"
for i in $(seq -w 2 15); do cp "$work/big/part01.txt" "$work/big/part$i.txt"; done
(yes "$line" || true) | head -c 500M | tr -d '\n' >"$work/big/one_line.txt"
read -r b_s b_kb < <(measure 1 "$vantrel" files-to-text "$work/big" --types txt --output "$work/big_out.md" --to md)
row "vantrel files-to-text, 2 GB job" "$b_s" "$b_kb"
echo "  output: $(stat -c %s "$work/big_out.md") bytes; peak memory $(echo "scale=1; $b_kb / 1024" | bc) MB (goal: at most 64 MB)"
rm -rf "$work/big" "$work/big_out.md"

# 100-page PDF, drawn by the PDF form itself: 46 lines a page.
mkdir -p "$work/pdf"
(yes "A line of ordinary text for the extraction benchmark, page after page." || true) |
    head -n 4550 >"$work/pdf/text.txt"
"$vantrel" files-to-text "$work/pdf" --types txt --to pdf --output "$work/doc.pdf" >/dev/null 2>&1
pages=$(pdfinfo "$work/doc.pdf" | awk '/^Pages:/ {print $2}')
read -r e_s e_kb < <(measure 5 "$vantrel" extract "$work/doc.pdf")
read -r p_s p_kb < <(measure 5 pdftotext "$work/doc.pdf" "$work/doc.txt")
row "vantrel extract ($pages pages)" "$e_s" "$e_kb"
row "pdftotext" "$p_s" "$p_kb"
echo "  ratio vantrel extract / pdftotext: $(ratio "$e_s" "$p_s")x   (goal: at most 1x)"
