#!/usr/bin/env bash
# `vantrel extract` side by side with pdftotext on PDFs made by other producers:
# the pdfTeX manuals shipped in Debian's docs (libtasn1-doc, shared-mime-info), a
# 100-page document made by enscript + ps2pdf, and a word processor's PDF with images
# (liblcms2-dev's tutorial). Medians of wall and CPU time, peak RSS and the ratios.
# Usage: bench/extract.sh   (VANTREL_BUILD selects the build folder, RUNS the runs)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VANTREL_BUILD:-"$root/build"}
vantrel="$build/vantrel"
runs=${RUNS:-11}
work=$(mktemp -d /tmp/extract-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
# shellcheck source=bench/measure.bash
source "$root/bench/measure.bash"

if ! command -v pdftotext >/dev/null; then
    echo "  pdftotext: skipped (poppler-utils is not installed)"
    exit 0
fi

# A copy of a shipped PDF (unpacked when it is shipped gzipped), or nothing.
take() {
    local from=$1 to=$2
    if [ -f "$from" ]; then
        cp "$from" "$to"
    elif [ -f "$from.gz" ]; then
        zcat "$from.gz" >"$to"
    else
        return 1
    fi
}

# 6000 lines of Python's own sources, 60 a page: enscript's PostScript to PDF.
make_enscript() {
    find /usr/lib/python3.11 -maxdepth 1 -name '*.py' -type f | sort | xargs cat >"$work/all.py"
    head -n 6000 "$work/all.py" | expand | cut -c1-90 >"$1"
    enscript -q -B --lines-per-page=60 -p "$work/enscript.ps" "$work/enscript.txt"
    ps2pdf "$work/enscript.ps" "$2"
}

# compare KEY LABEL PDF: both programs on one file, the figures and the ratios.
compare() {
    local key=$1 label=$2 pdf=$3
    local pages producer
    pages=$(pdfinfo "$pdf" | awk '/^Pages:/ {print $2}')
    producer=$(pdfinfo "$pdf" | sed -n 's/^Producer: *//p' | cut -c1-30)
    # One run of each in turn, so that a change in the machine's load meets both.
    : >"$work/ours" && : >"$work/peer"
    local _
    for _ in $(seq "$runs"); do
        measure 1 "$vantrel" extract "$pdf" >>"$work/ours"
        measure 1 pdftotext "$pdf" "$work/out.txt" >>"$work/peer"
    done
    read -r e_ms e_cpu e_kb < <(medians "$work/ours")
    read -r p_ms p_cpu p_kb < <(medians "$work/peer")
    echo "$label: $pages pages, $producer; $runs runs in turns, medians:"
    row "vantrel extract" "$e_ms" "$e_cpu" "$e_kb"
    row "pdftotext" "$p_ms" "$p_cpu" "$p_kb"
    echo "    vantrel / pdftotext: wall $(ratio "$e_ms" "$p_ms")x, CPU $(ratio "$e_cpu" "$p_cpu")x"
    summary "$key" "$e_cpu" "$p_cpu"
}

if take /usr/share/doc/libtasn1-doc/libtasn1.pdf "$work/tasn.pdf"; then
    compare extract_pdftex_a "pdfTeX (libtasn1-doc)" "$work/tasn.pdf"
else
    echo "  libtasn1.pdf: skipped (libtasn1-doc is not installed)"
fi
if take /usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf "$work/mime.pdf"; then
    compare extract_pdftex_b "pdfTeX (shared-mime-info)" "$work/mime.pdf"
else
    echo "  shared-mime-info-spec.pdf: skipped (shared-mime-info is not installed)"
fi
if command -v enscript >/dev/null && command -v ps2pdf >/dev/null; then
    make_enscript "$work/enscript.txt" "$work/enscript.pdf"
    compare extract_enscript "enscript + ps2pdf" "$work/enscript.pdf"
else
    echo "  enscript PDF: skipped (enscript or ghostscript is not installed)"
fi
if take "/usr/share/doc/liblcms2-dev/LittleCMS2.14 tutorial.pdf" "$work/images.pdf"; then
    compare extract_images "with images (liblcms2-dev)" "$work/images.pdf"
else
    echo "  PDF with images: skipped (liblcms2-dev's tutorial is not installed)"
fi
