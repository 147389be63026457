#!/usr/bin/env bash
# Image conversion of a 3000x2000 photo to each of the eight output formats:
# `vantrel convert-image` against ImageMagick's own `convert` doing the same
# conversion, one fresh process of each in turns (goal: CPU ratio <= 1.0). The photo
# is a painting's photograph shipped by mate-backgrounds (Elephants_3840x2160.jpg),
# cropped to 3:2 and scaled to 3000x2000 by `convert` (JPEG, quality 92).
# Then the tab's preview of a generated 24-megapixel JPEG (goal: <= 200 ms).
# Usage: bench/image_converter.sh   (VANTREL_BUILD selects the build folder, RUNS the
# runs of each format, FORMATS a subset such as "GIF HEIC")
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VANTREL_BUILD:-"$root/build"}
cli="$build/vantrel"
bench="$build/bench/image_converter_gui_bench"
runs=${RUNS:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LOCALAPPDATA="$work/appdata"
# shellcheck source=bench/measure.bash
source "$root/bench/measure.bash"
# ImageMagick's own program, not whatever wraps it on PATH.
magick_convert=/usr/bin/convert
[ -x "$magick_convert" ] || magick_convert=convert

shipped=/usr/share/backgrounds/mate/abstract/Elephants_3840x2160.jpg
if [ -f "$shipped" ]; then
  convert "$shipped" -resize '3000x2000^' -gravity center -extent 3000x2000 -quality 92 \
    "$work/photo.jpg"
  echo "input: $(identify -format '%wx%h %[bit-depth]-bit %m' "$work/photo.jpg")," \
    "$(( $(stat -c %s "$work/photo.jpg") / 1000 )) kB, from mate-backgrounds' $(basename "$shipped")"
  printf '  %-5s %11s %11s %6s %11s %11s %6s\n' format "ours CPU" "convert CPU" ratio \
    "ours wall" "conv. wall" ratio
  for format in ${FORMATS:-PNG JPG ICO BMP GIF TIFF WEBP HEIC}; do
    ext=${format,,}
    magick=$format
    [ "$format" = JPG ] && magick=JPEG
    # The icon is the same work for both: a 256x256 Lanczos resize, then every size.
    peer=("$magick_convert" "$work/photo.jpg")
    [ "$format" = ICO ] && peer+=(-filter Lanczos -resize '256x256!' -define
      "icon:auto-resize=16,32,48,64,128,256")
    peer+=("$magick:$work/theirs.$ext")
    : >"$work/ours" && : >"$work/theirs"
    for round in $(seq "$runs"); do
      # Alternate who goes first, so neither always meets a warm or a cold cache.
      if (( round % 2 )); then
        MEASURE_CPU=0 measure 1 "$cli" convert-image "$work/photo.jpg" --output "$work/ours.$ext" \
          --format "$format" >>"$work/ours"
        MEASURE_CPU=0 measure 1 "${peer[@]}" >>"$work/theirs"
      else
        MEASURE_CPU=0 measure 1 "${peer[@]}" >>"$work/theirs"
        MEASURE_CPU=0 measure 1 "$cli" convert-image "$work/photo.jpg" --output "$work/ours.$ext" \
          --format "$format" >>"$work/ours"
      fi
    done
    read -r o_ms o_cpu _ < <(medians "$work/ours")
    read -r t_ms t_cpu _ < <(medians "$work/theirs")
    # A PNG carries its time of writing: then the pixels are compared.
    if cmp -s "$work/ours.$ext" "$work/theirs.$ext"; then
      same="identical output"
    elif [ "$(identify -format '%#' "$work/ours.$ext")" = "$(identify -format '%#' "$work/theirs.$ext")" ]; then
      same="identical pixels"
    else
      same="outputs differ"
    fi
    printf '  %-5s %8s ms %8s ms %6s %8s ms %8s ms %6s   (medians of %d; %s)\n' "$format" \
      "$o_cpu" "$t_cpu" "$(ratio "$o_cpu" "$t_cpu")" "$o_ms" "$t_ms" "$(ratio "$o_ms" "$t_ms")" \
      "$runs" "$same"
    summary "image_$format" "$o_cpu" "$t_cpu"
  done
else
  echo "  photo: skipped (mate-backgrounds is not installed)"
fi

# The preview: a generated 24-megapixel photo-like JPEG (smooth fractal colour fields
# with film grain).
convert -seed 7 -size 1500x1000 plasma:fractal -blur 0x2 -resize '6000x4000!' \
  -attenuate 0.3 +noise Gaussian -depth 8 -quality 90 "$work/big.jpg"
ms_of() {
  local t0 t1
  t0=$(date +%s%N)
  "$@" >/dev/null
  t1=$(date +%s%N)
  echo $(( (t1 - t0) / 1000000 ))
}
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : int((a[NR/2] + a[NR/2+1]) / 2)}'; }

# The preview: full decode by `convert` for reference, then the tab's own path.
full=$( for _ in $(seq 3); do ms_of convert "$work/big.jpg" -thumbnail 100x100 "$work/thumb.png"; done | median )
echo "reference: convert full-size decode + thumbnail of the 24 MP JPEG: $full ms (median of 3)"
"$bench" "$work/big.jpg" 9 | awk '
  /preview_first_ms/ { printf "preview of the 24 MP JPEG in the tab, first (codec library start-up included): %.0f ms\n", $2 }
  /preview_median_ms/ { printf "preview of the 24 MP JPEG in the tab, median of 9: %.0f ms (goal <= 200 ms, ratio %.2f)\n", $2, $2 / 200 }
  /preview_max_ms/ { printf "preview of the 24 MP JPEG in the tab, slowest of 9: %.0f ms\n", $2 }'
