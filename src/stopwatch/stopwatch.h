#pragma once

#include <QString>

#include <functional>

namespace vantrel {

// Seconds since the Unix epoch with a fractional part; injectable for tests.
using StopwatchClock = std::function<double()>;
double system_clock_seconds();

// "{hours}:{minutes}:{seconds}.{milliseconds}", each field computed from e itself;
// hours are not wrapped at 24 and may grow past two digits.
QString format_elapsed(double elapsed_seconds);

// The stopwatch's counting rules, without widgets.
struct StopwatchModel {
    bool stopwatch_running = false;
    double stopwatch_start_time = 0;
    double stopwatch_elapsed_time = 0;
    StopwatchClock clock = system_clock_seconds;

    // Each returns true when the display should show display_text() now.
    bool start();
    void stop();
    void reset();
    bool tick();
    QString display_text() const { return format_elapsed(stopwatch_elapsed_time); }
};

} // namespace vantrel
