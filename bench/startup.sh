#!/usr/bin/env bash
# Start-up: `vantrel --version` (process start-up only) against `pdftotext -v`, in CPU
# time, with the shared libraries each loads; then the window program's time from
# launch to the end of its first paint of the main window (it reports the time of day
# of that paint, then quits; its exit is not counted) and its CPU time up to that
# paint, under Xvfb.
# Usage: bench/startup.sh   (VANTREL_BUILD selects the build folder, RUNS the runs)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VANTREL_BUILD:-"$root/build"}
app="$build/vantrel-file-manager"
runs=${RUNS:-15}
# shellcheck source=bench/measure.bash
source "$root/bench/measure.bash"

first_paint() {
    local data
    data=$(mktemp -d)
    export LOCALAPPDATA="$data" VANTREL_EXIT_AFTER_FIRST_PAINT=1
    "$app" >/dev/null # warm-up: creates the data directory, registry and caches
    local times=() cpus=()
    for _ in $(seq "$runs"); do
        local t0 t1 out
        # bash's own clock: a `date` process per reading would add ~12 ms
        t0=${EPOCHREALTIME/[^0-9]/}
        out=$("$app")
        # "first paint after N ms, at T us, ...": T is the time of day when the paint
        # was done, so the figure runs from the launch to the paint (loading the
        # libraries included, the exit that follows left out).
        t1=$(sed -n 's/.*, at \([0-9]*\) us.*/\1/p' <<<"$out")
        times+=($(((t1 - t0) / 1000)))
        # "first paint after N ms, M ms CPU": the program's own CPU time at that paint
        cpus+=("$(sed -n 's/.*, \([0-9]*\) ms CPU.*/\1/p' <<<"$out")")
    done
    rm -rf "$data"
    local cpu
    cpu=$(printf '%s\n' "${cpus[@]}" | sort -n | awk '{a[NR]=$1} END { print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2 }')
    printf '%s\n' "${times[@]}" | sort -n | awk -v cpu="$cpu" '{a[NR]=$1} END {
    m = (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2;
    printf "  window start-up to first paint: median %d ms, min %d ms, max %d ms over %d runs (goal: at most 100 ms, ratio %.2f)\n", m, a[1], a[NR], NR, m / 100
    printf "    CPU of the program up to its first paint: median %s ms\n", cpu }'
    summary first_paint "$(printf '%s\n' "${times[@]}" | sort -n |
        awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : int((a[NR/2] + a[NR/2+1]) / 2)}')"
    summary first_paint_cpu "$cpu"
}

if [ "${1:-}" = --first-paint ]; then
    first_paint
    exit 0
fi

libs() { ldd "$1" | grep -c '=>' || true; }
read -r v_ms v_cpu v_kb < <(measure "$runs" "$build/vantrel" --version)
if command -v pdftotext >/dev/null; then
    read -r p_ms p_cpu p_kb < <(measure "$runs" pdftotext -v)
fi
echo "process start-up, $runs runs, medians:"
row "vantrel --version ($(libs "$build/vantrel") libraries)" "$v_ms" "$v_cpu" "$v_kb"
if [ -n "${p_cpu:-}" ]; then
    row "pdftotext -v ($(libs "$(command -v pdftotext)") libraries)" "$p_ms" "$p_cpu" "$p_kb"
    echo "    vantrel / pdftotext, CPU: $(ratio "$v_cpu" "$p_cpu")x   (goal: at most 1.5x)"
else
    echo "  pdftotext -v: skipped (poppler-utils is not installed)"
fi
echo "  window program: $(libs "$app") libraries at start"

export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
chmod 700 "$XDG_RUNTIME_DIR" 2>/dev/null || true
# A desktop session has a session bus. Without one, the toolkit's accessibility
# bridge has the bus library fork a bus launcher during start-up, which no desktop
# start pays: the window runs in a session of its own then.
with_bus=()
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-run-session >/dev/null; then
    with_bus=(dbus-run-session --)
    echo "  (first paint in a session bus of its own: dbus-run-session)"
fi
if [ -n "${DISPLAY:-}" ]; then
    "${with_bus[@]}" bash "$0" --first-paint
elif command -v xvfb-run >/dev/null; then
    xvfb-run -a "${with_bus[@]}" bash "$0" --first-paint
else
    echo "  first paint: skipped (no display and no xvfb-run)"
fi
