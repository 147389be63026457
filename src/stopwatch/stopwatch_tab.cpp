/*
 * Builds the stopwatch page and connects its buttons and a repeating timer to the counting model.
 * A click or a timeout calls one of the free functions below, which changes the model in
 * `app.stopwatch` and, where the reading should be redrawn, copies its text to the label. Setup
 * has to run before any of those functions, since they use the state it creates without checking
 * for it.
 */
#include "stopwatch/stopwatch_tab.h"

#include "shell/file_converter_app.h"
#include "shell/qt_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace vantrel {

void setup_stopwatch_tab(FileConverterApp& app, QWidget* tab) {
    app.stopwatch = std::make_unique<StopwatchState>();
    StopwatchState& s = *app.stopwatch;

    auto* page_layout = new QVBoxLayout(tab);
    page_layout->setContentsMargins(20, 20, 20, 20);
    auto* frame = new QWidget(tab);
    set_background(frame, BG_WINDOW);
    page_layout->addWidget(frame);

    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addSpacing(10);
    layout->addWidget(make_label(QStringLiteral("Digital Stopwatch"), 16, TEXT_COLOR, true), 0,
                      Qt::AlignHCenter);
    layout->addSpacing(10 + 20);
    s.time_label = make_label(QStringLiteral("00:00:00.000"), 48, ACCENT_COLOR);
    layout->addWidget(s.time_label, 0, Qt::AlignHCenter);
    layout->addSpacing(20 + 10);

    auto* row = new QWidget(frame);
    set_background(row, BG_WINDOW);
    auto* row_layout = new QHBoxLayout(row);
    row_layout->setContentsMargins(0, 0, 0, 0);
    row_layout->setSpacing(5);
    auto add_button = [&](const QString& text, void (*action)(FileConverterApp&)) {
        auto* button = new QPushButton(text, row);
        style_button(button, BG_BUTTON, 12);
        button->setFixedWidth(100);
        // The button is also the connection's context, so the connection ends with it. `action` is
        // captured by value because the parameter is gone when a click arrives; `app` is a
        // reference and must outlive the button.
        QObject::connect(button, &QPushButton::clicked, button, [&app, action] { action(app); });
        row_layout->addWidget(button);
        return button;
    };
    s.start_button = add_button(QStringLiteral("Start"), start_stopwatch);
    s.stop_button = add_button(QStringLiteral("Stop"), stop_stopwatch);
    s.reset_button = add_button(QStringLiteral("Reset"), reset_stopwatch);
    layout->addWidget(row, 0, Qt::AlignHCenter);
    layout->addSpacing(10);
    layout->addStretch();

    // One tick for the tab's whole life, whether or not the stopwatch runs.
    s.tick_timer = new QTimer(app.root);
    s.tick_timer->setInterval(STOPWATCH_TICK_MS);
    QObject::connect(s.tick_timer, &QTimer::timeout, s.tick_timer,
                     [&app] { update_stopwatch(app); });
    // Timeouts are delivered by the event loop, so the first update comes after setup has
    // returned. While the stopwatch is stopped, the model's tick returns false and the label is
    // left alone.
    s.tick_timer->start();
}

namespace {
void show_time(StopwatchState& s) {
    // The label can be deleted before the timer, which belongs to the main window; the QPointer is
    // then null and the update is skipped.
    if (s.time_label)
        s.time_label->setText(s.model.display_text());
}
} // namespace

void start_stopwatch(FileConverterApp& app) {
    if (app.stopwatch->model.start())
        show_time(*app.stopwatch);
}

void stop_stopwatch(FileConverterApp& app) {
    app.stopwatch->model.stop();
}

void reset_stopwatch(FileConverterApp& app) {
    app.stopwatch->model.reset();
    // The display is refreshed here because the model no longer runs after a reset, so later ticks
    // would not bring it to zero.
    show_time(*app.stopwatch);
}

void update_stopwatch(FileConverterApp& app) {
    if (app.stopwatch->model.tick())
        show_time(*app.stopwatch);
}

} // namespace vantrel
