#pragma once

#include "stopwatch/stopwatch.h"

#include <QPointer>

class QLabel;
class QPushButton;
class QTimer;
class QWidget;

namespace vantrel {

class FileConverterApp;

struct StopwatchState {
    StopwatchModel model; // stopwatch_running, stopwatch_start_time, stopwatch_elapsed_time
    QPointer<QLabel> time_label;
    QPointer<QPushButton> start_button;
    QPointer<QPushButton> stop_button;
    QPointer<QPushButton> reset_button;
    QPointer<QTimer> tick_timer; // the one repeating 10 ms tick, owned by root
};

inline constexpr int STOPWATCH_TICK_MS = 10;

// Tests drive time by replacing app.stopwatch->model.clock.
void setup_stopwatch_tab(FileConverterApp& app, QWidget* tab);
void start_stopwatch(FileConverterApp& app);
void stop_stopwatch(FileConverterApp& app);
void reset_stopwatch(FileConverterApp& app);
void update_stopwatch(FileConverterApp& app);

} // namespace vantrel
