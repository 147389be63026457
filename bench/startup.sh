#!/usr/bin/env bash
# Start-up: `vantrel --version` (process start-up only) against `pdftotext -v`, in CPU
# time, with the shared libraries each loads; then the window program's time from
# launch to the end of its first paint of the main window (it reports the time of day
# of that paint, then quits; its exit is not counted) and its CPU time up to that
# paint, under Xvfb, beside the smallest window the toolkit can show.
# Usage: bench/startup.sh   (VANTREL_BUILD selects the build folder, RUNS the runs)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VANTREL_BUILD:-"$root/build"}
app="$build/vantrel-file-manager"
runs=${RUNS:-15}
# shellcheck source=bench/measure.bash
source "$root/bench/measure.bash"

# median: the middle of the numbers on standard input (the mean of the two middle ones)
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : int((a[NR/2] + a[NR/2+1]) / 2)}'; }

# first_paint_run PROGRAM: "WALL_MS CPU_MS" of one launch up to the end of its first
# paint. The program prints "first paint after N ms, at T us, M ms CPU": T is the time
# of day when the paint was done, so the figure runs from the launch to the paint
# (loading the libraries included, the exit that follows left out); M is the program's
# own CPU time at that paint.
first_paint_run() {
    local t0 out
    # bash's own clock: a `date` process per reading would add ~12 ms
    t0=${EPOCHREALTIME/[^0-9]/}
    out=$("$1")
    echo "$((($(sed -n 's/.*, at \([0-9]*\) us.*/\1/p' <<<"$out") - t0) / 1000))" \
        "$(sed -n 's/.*, \([0-9]*\) ms CPU.*/\1/p' <<<"$out")"
}

# The window program, and the smallest widget window (the toolkit alone) right after
# it in each pair when it is built: the floor any window of this toolkit pays here.
first_paint() {
    local data floor="$build/bench/smallest_window"
    # An installed program (VANTREL_BUILD=/usr/bin) is compared with the checkout's floor.
    [ -x "$floor" ] || floor="$root/build/bench/smallest_window"
    data=$(mktemp -d)
    export LOCALAPPDATA="$data" VANTREL_EXIT_AFTER_FIRST_PAINT=1
    "$app" >/dev/null # warm-up: creates the data directory, registry and caches
    [ -x "$floor" ] || floor=
    local ours=() base=()
    for _ in $(seq "$runs"); do
        ours+=("$(first_paint_run "$app")")
        [ -z "$floor" ] || base+=("$(first_paint_run "$floor")")
    done
    rm -rf "$data"
    local wall cpu
    wall=$(printf '%s\n' "${ours[@]}" | cut -d' ' -f1 | median)
    cpu=$(printf '%s\n' "${ours[@]}" | cut -d' ' -f2 | median)
    printf '%s\n' "${ours[@]}" | cut -d' ' -f1 | sort -n | awk -v m="$wall" '{a[NR]=$1} END {
    printf "  window start-up to first paint: median %d ms, min %d ms, max %d ms over %d runs (goal: at most 100 ms, ratio %.2f)\n", m, a[1], a[NR], NR, m / 100 }'
    echo "    CPU of the program up to its first paint: median $cpu ms"
    if [ -n "$floor" ]; then
        echo "  smallest widget window (the toolkit alone), same pairs: median" \
            "$(printf '%s\n' "${base[@]}" | cut -d' ' -f1 | median) ms," \
            "CPU $(printf '%s\n' "${base[@]}" | cut -d' ' -f2 | median) ms"
    else
        echo "  smallest widget window: not built (cmake --build build --target smallest_window)"
    fi
    summary first_paint "$wall"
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
