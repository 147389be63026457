#!/usr/bin/env bash
# The window's longest event-loop stall while Text to PDF converts an 11 MB text,
# Files to Text writes the PDF form of about 2 MB of Python sources and the Image
# Converter turns a 24-megapixel photo into WEBP, all started through their tabs
# (goal: at most 100 ms each; before the work moved to worker threads the stall was
# the whole conversion). Then the window's memory: at rest (goal at most 40 MB) and
# 2 s after each PDF job and after the last job (goal under 60 MB).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/measure.bash
source "$root/bench/measure.bash"
build=${VANTREL_BUILD:-$(cd "$(dirname "$0")/.." && pwd)/build}
bench="$build/bench/long_work_gui_bench"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LOCALAPPDATA="$work/appdata"

# About 11 MB of mixed free text: headings, paragraphs, bullets, numbered steps, code.
/usr/bin/python3 - "$work/big.txt" <<'PY'
import random, sys
random.seed(7)
words = "the of and manual file page line convert pattern window worker thread progress image text".split()
out = []
size = 0
n = 0
while size < 11 * 1024 * 1024:
    n += 1
    block = [f"# Chapter {n}", ""]
    for k in range(6):
        block.append(" ".join(random.choice(words) for _ in range(random.randint(8, 40))) + ".")
        block.append("")
    block += [f"- item {k} " + " ".join(random.choice(words) for _ in range(6)) for k in range(4)]
    block += [f"{k}. step {k}" for k in range(1, 4)] + ["", "    def f(x):", "        return x", ""]
    text = "\n".join(block) + "\n"
    out.append(text)
    size += len(text)
open(sys.argv[1], "w", encoding="utf-8").write("".join(out))
PY
mkdir -p "$work/sources"
find /usr/lib/python3.11 -maxdepth 1 -name '*.py' -size +8k -size -80k | sort | head -60 |
  xargs cp -t "$work/sources"
convert -seed 7 -size 1500x1000 plasma:fractal -blur 0x2 -resize '6000x4000!' \
  -attenuate 0.3 +noise Gaussian -depth 8 "$work/photo.png"
echo "inputs: text $(( $(stat -c %s "$work/big.txt") / 1048576 )) MB; image $(identify -format '%wx%h' "$work/photo.png");" \
  "sources $(ls "$work/sources" | wc -l) files, $(( $(cat "$work"/sources/* | wc -c) / 1024 )) KB"

"$bench" "$work/big.txt" "$work/photo.png" "$work/sources" >"$work/out.txt"
summary rest_rss "$(awk '/^rest_rss_mb/ {print $2}' "$work/out.txt")"
summary after_jobs_rss "$(awk '/^after_jobs_2s_rss_mb/ {print $2}' "$work/out.txt")"
summary after_text_rss "$(awk '/^after_text_2s_rss_mb/ {print $2}' "$work/out.txt")"
summary after_files_rss "$(awk '/^after_files_2s_rss_mb/ {print $2}' "$work/out.txt")"
awk '
  /^idle_longest_stall_ms/ { printf "idle window, 3 s: longest event-loop stall %.1f ms (the machine'"'"'s own scheduling noise)\n", $2 }
  /^text_status/ { sub(/^text_status /, ""); print "text to PDF outcome: " $0 }
  /^text_total_ms/ { printf "text to PDF: conversion %.1f s\n", $2 / 1000 }
  /^text_cpu_ms/ { printf "text to PDF: CPU %.1f s (the window process, all threads)\n", $2 / 1000 }
  /^files_cpu_ms/ { printf "files to text (PDF form): CPU %.1f s\n", $2 / 1000 }
  /^image_cpu_ms/ { printf "image to WEBP: CPU %.1f s\n", $2 / 1000 }
  /^text_longest_stall_ms/ { printf "text to PDF: longest event-loop stall %.1f ms (goal <= 100 ms, ratio %.2f)\n", $2, $2 / 100 }
  /^text_progress_updates/ { printf "text to PDF: progress bar updates %d\n", $2 }
  /^text_progress_end/ { printf "text to PDF: progress bar at the end %s\n", $2 }
  /^after_text_2s_rss_mb/ { printf "window 2 s after the text to PDF job: %.1f MB resident (goal < 60 MB, ratio %.2f)\n", $2, $2 / 60 }
  /^files_status/ { sub(/^files_status /, ""); print "files to text (PDF form) outcome: " $0 }
  /^files_total_ms/ { printf "files to text (PDF form): conversion %.1f s\n", $2 / 1000 }
  /^files_longest_stall_ms/ { printf "files to text (PDF form): longest event-loop stall %.1f ms (goal <= 100 ms, ratio %.2f)\n", $2, $2 / 100 }
  /^after_files_2s_rss_mb/ { printf "window 2 s after the files to text job: %.1f MB resident (goal < 60 MB, ratio %.2f)\n", $2, $2 / 60 }
  /^image_status/ { sub(/^image_status /, ""); print "image to WEBP outcome: " $0 }
  /^image_total_ms/ { printf "image to WEBP: conversion %.1f s\n", $2 / 1000 }
  /^image_longest_stall_ms/ { printf "image to WEBP: longest event-loop stall %.1f ms (goal <= 100 ms, ratio %.2f)\n", $2, $2 / 100 }
  /^rest_rss_mb/ { printf "window at rest: %.1f MB resident (goal <= 40 MB, ratio %.2f)\n", $2, $2 / 40 }
  /^rest_anon_mb/ { printf "  of which private (heap, stacks): %.1f MB\n", $2 }
  /^after_jobs_2s_anon_mb/ { after_anon = $2 }
  /^after_jobs_now_rss_mb/ { printf "window as the last job ends: %.1f MB resident\n", $2 }
  /^after_jobs_2s_rss_mb/ { printf "window 2 s after the last job: %.1f MB resident (goal < 60 MB, ratio %.2f)\n", $2, $2 / 60 }
  END { if (after_anon != "") printf "  of which private (heap, stacks): %.1f MB\n", after_anon }' "$work/out.txt"
