#!/usr/bin/env bash
# `vantrel extract` of a 100-page text PDF side by side with pdftotext on the same file,
# then the same for a one-page PDF (the fixed cost of each program). Medians of wall and
# CPU time, peak RSS and the ratios with their goals.
# Usage: bench/extract.sh   (VANTREL_BUILD selects the build folder, RUNS the runs)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VANTREL_BUILD:-"$root/build"}
vantrel="$build/vantrel"
runs=${RUNS:-9}
work=$(mktemp -d /tmp/extract-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
# shellcheck source=bench/measure.bash
source "$root/bench/measure.bash"

if ! command -v pdftotext >/dev/null; then
    echo "  pdftotext: skipped (poppler-utils is not installed)"
    exit 0
fi

# PDFs drawn by the PDF form of Files to Text itself: 46 lines a page.
for pages in 100 1; do
    mkdir -p "$work/in$pages"
    lines=10
    [ "$pages" = 1 ] || lines=4550
    (yes "A line of ordinary text for the extraction benchmark, page after page." || true) |
        head -n "$lines" >"$work/in$pages/text.txt"
    "$vantrel" files-to-text "$work/in$pages" --types txt --to pdf --output "$work/doc$pages.pdf" \
        >/dev/null 2>&1
    got=$(pdfinfo "$work/doc$pages.pdf" | awk '/^Pages:/ {print $2}')
    read -r e_ms e_cpu e_kb < <(measure "$runs" "$vantrel" extract "$work/doc$pages.pdf")
    read -r p_ms p_cpu p_kb < <(measure "$runs" pdftotext "$work/doc$pages.pdf" "$work/doc.txt")
    echo "$got-page PDF, $runs runs, medians:"
    row "vantrel extract" "$e_ms" "$e_cpu" "$e_kb"
    row "pdftotext" "$p_ms" "$p_cpu" "$p_kb"
    echo "    vantrel / pdftotext: wall $(ratio "$e_ms" "$p_ms")x, CPU $(ratio "$e_cpu" "$p_cpu")x" \
        "  (goal for 100 pages: at most 1.0x)"
done
