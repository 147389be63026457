#!/usr/bin/env bash
# `vantrel extract` on a database holding one 200 MiB random blob: peak RSS against the
# database's size (goal: at most 3x), and the wall time.
# Usage: bench/sqlite_extract.sh   (VANTREL_BUILD selects the build folder)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VANTREL_BUILD:-"$root/build"}
work=$(mktemp -d /tmp/sqlite-extract-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

sqlite3 "$work/blob.db" "CREATE TABLE t (id, b); INSERT INTO t VALUES (1, randomblob(209715200));"
db_kb=$(( $(stat -c %s "$work/blob.db") / 1024 ))
start=$(date +%s%N)
/usr/bin/time -f "%M" -o "$work/time.txt" "$build/vantrel" extract "$work/blob.db" >"$work/out.txt"
end=$(date +%s%N)
peak_kb=$(tail -1 "$work/time.txt")
printf '  database %.1f MB, dump %.1f MB\n' "$(echo "scale=1; $db_kb / 1024" | bc)" \
    "$(echo "scale=1; $(stat -c %s "$work/out.txt") / 1048576" | bc)"
printf '  vantrel extract %9.3f s %9.1f MB peak, %s x the database (goal <= 3)\n' \
    "$(echo "scale=3; ($end - $start) / 1000000000" | bc)" \
    "$(echo "scale=1; $peak_kb / 1024" | bc)" "$(echo "scale=2; $peak_kb / $db_kb" | bc)"
