/*
 * Runs conversion jobs inside the test process and checks what they report and what they leave on
 * disk. A sink that writes each callback down as text takes the place of a user interface, so a
 * test can compare the order of events as a list of strings. Inputs and outputs live in temporary
 * folders.
 */
#include "common/pattern_list.h"
#include "files_to_text/conversion_job.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using vantrel::testing::TempDir;

namespace {

// Keeps the calls in the order they arrive, one string per call. Of the files passed to finish
// only the count is kept, so two files end the entry with "[2]".
struct RecordingSink : vantrel::JobSink {
    QStringList events;
    void set_status(const QString& t) override { events << "status:" + t; }
    void append_log(const QString& l) override { events << "log:" + l; }
    void set_progress(double p) override { events << QString("progress:%1").arg(p); }
    void finish(const QString& s, const QStringList& files) override {
        events << "finish:" + s + QString(" [%1]").arg(files.size());
    }
};

} // namespace

TEST(ConversionJob, PatternTextsSplitAtEveryCommaUntrimmed) {
    EXPECT_EQ(vantrel::split_patterns("^# ,^## ,^### "), QStringList({"^# ", "^## ", "^### "}));
    EXPECT_EQ(vantrel::split_patterns("^a, ^b"), QStringList({"^a", " ^b"}));
    // An empty text still gives one pattern, the empty one, and each trailing comma opens a
    // further empty part.
    EXPECT_EQ(vantrel::split_patterns(""), QStringList({""}));
    EXPECT_EQ(vantrel::split_patterns("a,,"), QStringList({"a", "", ""}));
}

TEST(ConversionJob, CancelStopsTheWriterAndTheOldOutputKeepsItsBytes) {
    TempDir tmp;
    tmp.write("src/a.txt", "a");
    tmp.write("src/b.md", "b");
    tmp.write("out.txt", "old output");
    vantrel::ConversionSettings settings;
    settings.folder_path = tmp.file("src");
    settings.output_file = tmp.file("out.txt");
    settings.selected_file_types = {"txt"};
    // The flag is already set when the job starts, so the writer stops before its first file. Only
    // a.txt matches the type "txt", which gives the "0 of 1" in the log.
    std::atomic<bool> cancel{true};
    RecordingSink sink;
    bool writer_done = false;
    vantrel::process(settings, cancel, sink, [&] { writer_done = true; });
    EXPECT_TRUE(writer_done);
    // Stops the test here if there are fewer than three events, because the start index passed to
    // mid below would be negative.
    ASSERT_GE(sink.events.size(), 3);
    // The log says how far the writer got, then the job ends as cancelled.
    EXPECT_EQ(sink.events.mid(sink.events.size() - 3),
              QStringList({"log:Cancelled after 0 of 1 files; nothing was written to " +
                               tmp.file("out.txt"),
                           "log:Conversion cancelled", "status:Conversion cancelled"}));
    EXPECT_FALSE(sink.events.join("\n").contains("finish:"));
    EXPECT_EQ(TempDir::read(tmp.file("out.txt")), "old output");
    EXPECT_FALSE(QFileInfo::exists(tmp.file("out_manifest.txt")));
}

TEST(ConversionJob, OutputsAreClaimedOncePerPath) {
    TempDir tmp;
    // A claim holds until it is released: the second attempt on x.txt fails, while y.txt is
    // independent of it.
    EXPECT_TRUE(vantrel::claim_output(tmp.file("x.txt")));
    EXPECT_FALSE(vantrel::claim_output(tmp.file("x.txt")));
    EXPECT_TRUE(vantrel::claim_output(tmp.file("y.txt")));
    vantrel::release_output(tmp.file("x.txt"));
    EXPECT_TRUE(vantrel::claim_output(tmp.file("x.txt")));
    vantrel::release_output(tmp.file("x.txt"));
    vantrel::release_output(tmp.file("y.txt"));
}

TEST(ConversionJob, ARelativeFolderNamesInputsRelativeToIt) {
    TempDir tmp;
    tmp.write("sub/b.txt", "b\n");
    const QString previous = QDir::currentPath();
    // The working directory belongs to the whole process, so it is put back right after the job,
    // before the results are checked.
    ASSERT_TRUE(QDir::setCurrent(tmp.path()));
    vantrel::ConversionSettings settings;
    settings.folder_path = "sub";
    settings.output_file = tmp.file("out.txt");
    settings.selected_file_types = {"txt"};
    std::atomic<bool> cancel{false};
    RecordingSink sink;
    vantrel::process(settings, cancel, sink, {});
    QDir::setCurrent(previous);
    EXPECT_TRUE(sink.events.contains("log:Collected files: b.txt"))
        << sink.events.join("\n").toStdString();
    EXPECT_TRUE(TempDir::read(tmp.file("out.txt")).contains("=== BEGIN FILE 0001: b.txt ==="));
}
