/*
 * Tests the stopwatch tab through its buttons, label and timer inside a whole application window.
 * A hand-moved clock makes the displayed times exact, and the system clock replaces it only to
 * show that the real timer refreshes the label.
 */
#include "stopwatch/stopwatch_tab.h"
#include "support/app_fixture.h"
#include "support/window_fit.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using vantrel::testing::AppFixture;

TEST(StopwatchTab, ButtonsDriveTheDisplayAndOnlyOneTimerEverRuns) {
    AppFixture f;
    vantrel::StopwatchState& s = *f.app->stopwatch;
    double now = 500;
    // The lambda reads the local variable by reference, so adding to it moves time without
    // waiting.
    s.model.clock = [&] { return now; };
    EXPECT_EQ(s.time_label->text(), "00:00:00.000");
    EXPECT_EQ(s.start_button->text(), "Start");
    EXPECT_EQ(s.stop_button->text(), "Stop");
    EXPECT_EQ(s.reset_button->text(), "Reset");
    ASSERT_TRUE(s.tick_timer);
    EXPECT_TRUE(s.tick_timer->isActive());
    EXPECT_EQ(s.tick_timer->interval(), 10);

    const int timers_before = f.root.findChildren<QTimer*>().size();
    // Each round ends running, so the next one begins with a start on a running stopwatch; none of
    // this may add a timer.
    for (int i = 0; i < 20; ++i) {
        QTest::mouseClick(s.start_button, Qt::LeftButton);
        QTest::mouseClick(s.stop_button, Qt::LeftButton);
        QTest::mouseClick(s.reset_button, Qt::LeftButton);
        QTest::mouseClick(s.start_button, Qt::LeftButton);
    }
    EXPECT_EQ(f.root.findChildren<QTimer*>().size(), timers_before);

    // The last round reset and restarted at 500, so 3725.0456 s have passed: 1 h, 2 min, 5 s and
    // 45 ms, the rest cut off.
    now += 3725.0456;
    vantrel::update_stopwatch(*f.app);
    EXPECT_EQ(s.time_label->text(), "01:02:05.045");
    QTest::mouseClick(s.stop_button, Qt::LeftButton);
    now += 10;
    vantrel::update_stopwatch(*f.app);
    EXPECT_EQ(s.time_label->text(), "01:02:05.045") << "stopped: ticks leave the display";

    // The real timer refreshes the display while running.
    s.model.clock = vantrel::system_clock_seconds;
    // Clears the held time; otherwise the label would differ from zero even without a tick.
    vantrel::reset_stopwatch(*f.app);
    vantrel::start_stopwatch(*f.app);
    QTest::qWait(60);
    EXPECT_NE(s.time_label->text(), "00:00:00.000");
}

TEST(StopwatchTab, FitsTheStartWindow) {
    AppFixture f;
    QScrollArea* page = vantrel::testing::show_tab_at_start_size(f, 3);
    vantrel::testing::expect_fully_visible(page, f.app->stopwatch->time_label);
    vantrel::testing::expect_fully_visible(page, f.app->stopwatch->reset_button);
}
