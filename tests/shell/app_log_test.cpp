/*
 * Checks the logger by the file it leaves behind. Loggers that write live in an inner block, so
 * each is destroyed before its file is read back. The tests cover the level threshold and record
 * layout, the rule that the first configuration holds, appending across loggers, and a logger
 * without a usable file.
 */
#include "shell/app_log.h"
#include "support/temp_dir.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using vantrel::Logger;
using vantrel::LogLevel;
using vantrel::testing::TempDir;

namespace {
// A final newline leaves an empty last part, which is dropped: "a\nb\n" gives two lines, and an
// empty file gives none.
QStringList lines_of(const QString& path) {
    QString text = QString::fromUtf8(TempDir::read(path));
    QStringList lines = text.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}
} // namespace

TEST(AppLog, WritesInfoAndAboveInTheRecordLayout) {
    TempDir tmp;
    const QString path = tmp.file("app.log");
    {
        Logger log;
        ASSERT_TRUE(log.configure(path));
        log.write(LogLevel::Debug, "hidden");
        log.write(LogLevel::Info, "one");
        log.write(LogLevel::Warning, "two");
        log.write(LogLevel::Error, "three\nsecond line");
    }
    const QStringList lines = lines_of(path);
    // Three records make four lines: the debug one is left out, and the line break inside the
    // error text is written as it is, without a second prefix.
    ASSERT_EQ(lines.size(), 4);
    const QRegularExpression layout(
        R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3} - (INFO|WARNING|ERROR) - .+$)");
    EXPECT_TRUE(layout.match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(" - INFO - one"));
    EXPECT_TRUE(lines[1].endsWith(" - WARNING - two"));
    EXPECT_TRUE(lines[2].endsWith(" - ERROR - three"));
    EXPECT_EQ(lines[3], "second line");
}

TEST(AppLog, OnlyTheFirstConfigurationCountsAndStartsAppend) {
    TempDir tmp;
    const QString first = tmp.file("app.log");
    const QString second = tmp.file("pdf_conversion.log");
    {
        Logger start1;
        ASSERT_TRUE(start1.configure(first));
        EXPECT_TRUE(QFileInfo::exists(first)) << "created at configuration";
        start1.write(LogLevel::Info, "first start");
        // A second configuration reports success but changes nothing; its path is not even
        // created.
        EXPECT_TRUE(start1.configure(second));
        start1.write(LogLevel::Info, "still first file");
    }
    EXPECT_FALSE(QFileInfo::exists(second));
    {
        // A new logger on the same path adds to the file, so the two earlier lines must still come
        // first.
        Logger start2;
        ASSERT_TRUE(start2.configure(first));
        start2.write(LogLevel::Error, "second start");
    }
    const QStringList lines = lines_of(first);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith("first start"));
    EXPECT_TRUE(lines[1].endsWith("still first file"));
    EXPECT_TRUE(lines[2].endsWith("ERROR - second start"));
}

TEST(AppLog, UnconfiguredLoggerDropsRecordsAndBadPathFails) {
    Logger log;
    log.write(LogLevel::Error, "nowhere"); // must not crash
    TempDir tmp;
    // The parent directories do not exist and are not created, so configuring fails and the logger
    // stays unconfigured.
    EXPECT_FALSE(log.configure(tmp.file("missing/dir/app.log")));
    EXPECT_FALSE(log.is_configured());
}
