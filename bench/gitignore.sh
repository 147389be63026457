#!/usr/bin/env bash
# Files to Text with "Respect .gitignore": the standard-library job (--types py --subdirs)
# on a copy of Python's standard library holding a .gitignore of twenty patterns, with
# and without --gitignore. Goal: at most 10% slower with it. Prints both wall times
# and CPU times (the two runs interleaved) and the ratios.
# Usage: bench/gitignore.sh   (VANTREL_BUILD selects the build folder)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VANTREL_BUILD:-"$root/build"}
vantrel="$build/vantrel"
corpus=${GITIGNORE_CORPUS:-/usr/lib/python3.11}
runs=${GITIGNORE_RUNS:-15}
work=$(mktemp -d /tmp/gitignore-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

# The copy is where the rules file goes: nothing is written into the real library.
cp -r "$corpus" "$work/stdlib"
cat >"$work/stdlib/.gitignore" <<'EOF'
__pycache__/
*.py[cod]
*$py.class
*.so
build/
dist/
*.egg-info/
.eggs/
.venv/
venv/
node_modules/
.tox/
.mypy_cache/
.pytest_cache/
htmlcov/
.coverage
*.log
*.tmp
.idea/
!important.log
EOF
[ "$(grep -c . "$work/stdlib/.gitignore")" -eq 20 ]
find "$work/stdlib" -type f -print0 | xargs -0 cat >/dev/null # warm the cache

job() {
    "$vantrel" files-to-text "$work/stdlib" --types py --subdirs --output "$work/out.txt" "$@" \
        >/dev/null 2>"$work/log.txt"
}
# One run: "wall_seconds cpu_seconds" (CPU = user + system, which a busy machine
# disturbs less than the wall time).
measure() {
    local start end
    start=$(date +%s%N)
    /usr/bin/time -f "%U %S" -o "$work/time.txt" "$vantrel" files-to-text "$work/stdlib" \
        --types py --subdirs --output "$work/out.txt" "$@" >/dev/null 2>"$work/log.txt"
    end=$(date +%s%N)
    read -r user sys <"$work/time.txt"
    echo "$(echo "scale=4; ($end - $start) / 1000000000" | bc) $(echo "$user + $sys" | bc)"
}
min() { if [ -z "$1" ] || [ "$(echo "$2 < $1" | bc)" = 1 ]; then echo "$2"; else echo "$1"; fi; }

# Wall: best of N. CPU: the mean of N (the clock counts in 10 ms steps, too coarse for
# a best-of on a job of a few tenths of a second).
plain="" with="" plain_cpu=0 with_cpu=0
for _ in $(seq "$runs"); do
    read -r wall cpu < <(measure)
    plain=$(min "$plain" "$wall")
    plain_cpu=$(echo "$plain_cpu + $cpu" | bc)
    read -r wall cpu < <(measure --gitignore)
    with=$(min "$with" "$wall")
    with_cpu=$(echo "$with_cpu + $cpu" | bc)
done
plain_cpu=$(echo "scale=4; $plain_cpu / $runs" | bc)
with_cpu=$(echo "scale=4; $with_cpu / $runs" | bc)
job --gitignore
left_out=$(grep -o 'Left out by .gitignore: [0-9]*' "$work/log.txt")
files=$(find "$work/stdlib" -name '*.py' -type f | wc -l)

echo "corpus: $corpus ($files .py files), .gitignore of 20 patterns; $left_out"
printf '  %-34s %9.3f s wall %7.3f s CPU\n' "without --gitignore" "$plain" "$plain_cpu"
printf '  %-34s %9.3f s wall %7.3f s CPU\n' "with --gitignore" "$with" "$with_cpu"
echo "  ratio with/without: wall $(echo "scale=3; $with / $plain" | bc)," \
    "CPU $(echo "scale=3; $with_cpu / $plain_cpu" | bc) (goal: at most 1.10)"
