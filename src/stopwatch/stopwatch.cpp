/*
 * Measures elapsed time as the clock's reading minus a start time and formats it for display, so a
 * late tick delays the reading but loses no time.
 */
#include "stopwatch/stopwatch.h"

#include <chrono>
#include <cmath>

namespace vantrel {

double system_clock_seconds() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

QString format_elapsed(double e) {
    // A clock set back while running can make e negative; show zero rather than
    // a garbled negative reading.
    if (!(e > 0))
        e = 0;
    // For example, 3725.5 gives 1 hour, 2 minutes, 5 seconds and 500 ms, shown as 01:02:05.500;
    // fractions are cut off, not rounded.
    const auto hours = static_cast<long long>(e / 3600);
    const auto minutes = static_cast<int>(std::fmod(e, 3600) / 60);
    const auto seconds = static_cast<int>(std::fmod(e, 60));
    const auto millis = static_cast<int>((e - std::floor(e)) * 1000);
    return QStringLiteral("%1:%2:%3.%4")
        .arg(hours, 2, 10, QLatin1Char('0'))
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds, 2, 10, QLatin1Char('0'))
        .arg(millis, 3, 10, QLatin1Char('0'));
}

bool StopwatchModel::start() {
    if (stopwatch_running)
        return false;
    stopwatch_running = true;
    // Time already counted moves the start back: with 4 s counted and the clock at 100, the start
    // becomes 96, and at 103 the reading is 7.
    stopwatch_start_time = clock() - stopwatch_elapsed_time;
    return tick();
}

void StopwatchModel::stop() {
    if (!stopwatch_running)
        return;
    stopwatch_running = false;
    stopwatch_elapsed_time = clock() - stopwatch_start_time;
}

void StopwatchModel::reset() {
    stopwatch_running = false;
    stopwatch_elapsed_time = 0;
}

bool StopwatchModel::tick() {
    if (!stopwatch_running)
        return false;
    stopwatch_elapsed_time = clock() - stopwatch_start_time;
    return true;
}

} // namespace vantrel
