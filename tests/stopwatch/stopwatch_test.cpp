/*
 * Tests the time format and the stopwatch model without any window, moving a fake clock by hand
 * between calls.
 */
#include "stopwatch/stopwatch.h"

#include <gtest/gtest.h>

using vantrel::format_elapsed;
using vantrel::StopwatchModel;

TEST(Stopwatch, DisplayFormat) {
    // Hours grow past a day instead of wrapping: 90000 s are 25 h. Milliseconds are cut, not
    // rounded, so .0456 shows as 045, and a negative time shows as zero.
    const std::pair<double, const char*> cases[] = {
        {0, "00:00:00.000"},      {3725.0456, "01:02:05.045"}, {3600, "01:00:00.000"},
        {59.999, "00:00:59.999"}, {90000, "25:00:00.000"},     {360000, "100:00:00.000"},
        {-5, "00:00:00.000"},
    };
    for (const auto& [e, text] : cases)
        EXPECT_EQ(format_elapsed(e), text) << e;
}

TEST(Stopwatch, StartStopStartResumesAndResetZeroes) {
    double now = 1000;
    StopwatchModel m;
    m.clock = [&] { return now; };

    EXPECT_FALSE(m.tick()) << "stopped ticks change nothing";
    EXPECT_TRUE(m.start());
    now += 5;
    EXPECT_TRUE(m.tick());
    EXPECT_EQ(m.display_text(), "00:00:05.000");
    EXPECT_FALSE(m.start()) << "start while running is a no-op";
    // No tick follows this second, so stop itself must add it: 5 + 1 = 6.
    now += 1;
    m.stop();
    EXPECT_DOUBLE_EQ(m.stopwatch_elapsed_time, 6);
    now += 100;
    m.stop(); // stop while stopped
    EXPECT_DOUBLE_EQ(m.stopwatch_elapsed_time, 6);
    // The 100 s spent stopped must not count.
    EXPECT_TRUE(m.start());
    EXPECT_EQ(m.display_text(), "00:00:06.000") << "resumes from the time held";
    now += 2;
    m.tick();
    EXPECT_EQ(m.display_text(), "00:00:08.000");

    m.reset(); // while running
    EXPECT_FALSE(m.stopwatch_running);
    EXPECT_EQ(m.display_text(), "00:00:00.000");
    // Time passing between reset and start must not show up either.
    now += 50;
    m.start();
    now += 1;
    m.tick();
    EXPECT_EQ(m.display_text(), "00:00:01.000") << "counts from zero after reset";
}
