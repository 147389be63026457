#!/usr/bin/env bash
# Image conversion of a generated 24-megapixel photo-like PNG to JPG, WEBP and TIFF:
# `vantrel convert-image` against ImageMagick's own `convert` doing the same
# conversion, one fresh process of each per round, interleaved (goal: ratio <= 1.1).
# Then the tab's preview of a 24-megapixel JPEG (goal: <= 200 ms).
set -euo pipefail
build=${VANTREL_BUILD:-$(cd "$(dirname "$0")/.." && pwd)/build}
cli="$build/vantrel"
bench="$build/bench/image_converter_gui_bench"
runs=${RUNS:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LOCALAPPDATA="$work/appdata"

# Smooth fractal colour fields with film grain: it compresses like a photo (about 40 MB as PNG).
convert -seed 7 -size 1500x1000 plasma:fractal -blur 0x2 -resize '6000x4000!' \
  -attenuate 0.3 +noise Gaussian -depth 8 "$work/photo.png"
convert "$work/photo.png" -quality 90 "$work/photo.jpg"
echo "input: $(identify -format '%wx%h %[bit-depth]-bit %m' "$work/photo.png"), $(( $(stat -c %s "$work/photo.png") / 1000000 )) MB"

ms_of() {
  local t0 t1
  t0=$(date +%s%N)
  "$@" >/dev/null
  t1=$(date +%s%N)
  echo $(( (t1 - t0) / 1000000 ))
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : int((a[NR/2] + a[NR/2+1]) / 2)}'; }

printf '%-5s %12s %12s %7s\n' format "vantrel ms" "convert ms" ratio
for format in JPG WEBP TIFF; do
  ext=${format,,}
  magick=$format
  [ "$format" = JPG ] && magick=JPEG
  : >"$work/ours" && : >"$work/theirs"
  for round in $(seq "$runs"); do
    # Alternate who goes first, so neither always meets a warm or a cold cache.
    if (( round % 2 )); then
      ms_of "$cli" convert-image "$work/photo.png" --output "$work/ours.$ext" --format "$format" >>"$work/ours"
      ms_of convert "$work/photo.png" "$magick:$work/theirs.$ext" >>"$work/theirs"
    else
      ms_of convert "$work/photo.png" "$magick:$work/theirs.$ext" >>"$work/theirs"
      ms_of "$cli" convert-image "$work/photo.png" --output "$work/ours.$ext" --format "$format" >>"$work/ours"
    fi
  done
  ours=$(median <"$work/ours")
  theirs=$(median <"$work/theirs")
  same=$(cmp -s "$work/ours.$ext" "$work/theirs.$ext" && echo "identical output" || echo "outputs differ")
  awk -v f="$format" -v o="$ours" -v t="$theirs" -v s="$same" -v n="$runs" \
    'BEGIN { printf "%-5s %12d %12d %7.2f   (medians of %d; %s)\n", f, o, t, o / t, n, s }'
done

# The preview: full decode by `convert` for reference, then the tab's own path.
full=$( for _ in $(seq 3); do ms_of convert "$work/photo.jpg" -thumbnail 100x100 "$work/thumb.png"; done | median )
echo "reference: convert full-size decode + thumbnail of the 24 MP JPEG: $full ms (median of 3)"
"$bench" "$work/photo.jpg" 9 | awk '
  /preview_first_ms/ { printf "preview of the 24 MP JPEG in the tab, first (codec library start-up included): %.0f ms\n", $2 }
  /preview_median_ms/ { printf "preview of the 24 MP JPEG in the tab, median of 9: %.0f ms (goal <= 200 ms, ratio %.2f)\n", $2, $2 / 200 }
  /preview_max_ms/ { printf "preview of the 24 MP JPEG in the tab, slowest of 9: %.0f ms\n", $2 }'
