#!/usr/bin/env bash
# Time from process start to the first painted main window, under Xvfb.
# Goal: at most 300 ms (median).
set -euo pipefail
build=${VANTREL_BUILD:-$(cd "$(dirname "$0")/.." && pwd)/build}
app="$build/vantrel-file-manager"
runs=${RUNS:-15}
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT

measure() {
  export LOCALAPPDATA="$data" VANTREL_EXIT_AFTER_FIRST_PAINT=1
  "$app" >/dev/null # warm-up: creates the data directory, registry and caches
  local times=()
  for _ in $(seq "$runs"); do
    local t0 t1
    t0=$(date +%s%N)
    "$app" >/dev/null
    t1=$(date +%s%N)
    times+=($(( (t1 - t0) / 1000000 )))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {
    m = (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2;
    printf "start-up to first paint: median %d ms, min %d ms, max %d ms over %d runs (goal <= 300 ms, ratio %.2f)\n", m, a[1], a[NR], NR, m / 300 }'
}

if [ -n "${DISPLAY:-}" ]; then
  measure
else
  xvfb-run -a bash "$0"
fi
