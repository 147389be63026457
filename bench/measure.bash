# Shared by the benchmark scripts (sourced). measure RUNS CMD... prints
# "wall_ms cpu_ms peak_kib": the medians of wall time and of CPU time (user + system,
# from perf when it is installed, else from GNU time in 10 ms steps) and the largest
# peak RSS over RUNS runs. The command's output goes to /dev/null. MEASURE_CPU=0
# skips the runs under perf.
measure() {
    local runs=$1
    shift
    local tmp
    tmp=$(mktemp -d /tmp/vantrel-measure.XXXXXX)
    local i
    local use_perf=0
    if [ "${MEASURE_CPU:-1}" = 1 ] && command -v perf >/dev/null &&
        perf stat -x, -e task-clock -o "$tmp/perf.txt" true 2>/dev/null; then
        use_perf=1
    fi
    local i
    for i in $(seq "$runs"); do
        # Wall time and peak memory from a plain run; CPU time from a second one
        # under perf (whose own memory would count in the first).
        # The clock is bash's own ($EPOCHREALTIME, microseconds once the point is
        # dropped): a `date` process per reading added ~12 ms to every figure.
        local start end
        start=${EPOCHREALTIME/[^0-9]/}
        /usr/bin/time -f "%M %U %S" -o "$tmp/time.txt" "$@" >/dev/null 2>&1 || true
        end=${EPOCHREALTIME/[^0-9]/}
        echo $(((end - start) / 1000)) >>"$tmp/wall"
        awk '{print $1}' "$tmp/time.txt" >>"$tmp/rss"
        if [ "$use_perf" = 1 ]; then
            perf stat -x, -e task-clock -o "$tmp/perf.txt" "$@" >/dev/null 2>&1 || true
            grep task-clock "$tmp/perf.txt" | cut -d, -f1 | cut -d. -f1 >>"$tmp/cpu"
        else
            awk '{printf "%d\n", ($2 + $3) * 1000}' "$tmp/time.txt" >>"$tmp/cpu"
        fi
    done
    median() { sort -n "$1" | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : int((a[NR/2] + a[NR/2+1]) / 2)}'; }
    echo "$(median "$tmp/wall") $(median "$tmp/cpu") $(sort -n "$tmp/rss" | tail -1)"
    rm -rf "$tmp"
}

# row LABEL WALL_MS CPU_MS PEAK_KIB
row() { printf '  %-38s %8s ms wall %8s ms CPU %8.1f MB\n' "$1" "$2" "$3" "$(echo "scale=1; $4 / 1024" | bc)"; }
# ratio A B: A / B with two decimals
ratio() { echo "scale=2; $1 / $2" | bc; }

# medians FILE: from `measure` lines, the medians of the wall and CPU columns and the
# largest peak memory.
medians() {
    local col
    for col in 1 2; do
        awk -v c="$col" '{print $c}' "$1" | sort -n |
            awk '{a[NR]=$1} END {printf "%s ", (NR % 2) ? a[(NR+1)/2] : int((a[NR/2] + a[NR/2+1]) / 2)}'
    done
    awk '{print $3}' "$1" | sort -n | tail -1
}

# summary KEY OURS [PEER]: one figure of the table bench/run prints at its end (see
# bench/summary_table for the keys); nothing when a script runs on its own.
summary() {
    [ -n "${BENCH_SUMMARY:-}" ] || return 0
    echo "$1 $2 ${3:--}" >>"$BENCH_SUMMARY"
}
