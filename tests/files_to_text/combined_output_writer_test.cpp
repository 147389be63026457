/*
 * Runs whole copy jobs in temporary folders and checks the combined file, its manifest, the
 * summary and the log. A job checks the source folder, then whether the output may be overwritten,
 * then whether inputs remain, before it writes the output and the manifest beside it. Log order is
 * part of what is tested, so moving a step or rewording a message breaks these tests. Time stamps
 * differ from run to run, so outputs go through fixed_time before they are compared.
 */
#include "files_to_text/combined_output_writer.h"
#include "files_to_text/qstring_printer.h"
#include "files_to_text/unprivileged.h"
#include "files_to_text/writer_test_support.h"

#include <QDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace vantrel {
namespace {

using testing::copy_text;
using testing::fixed_time;
using testing::TempDir;

TEST(CombinedOutputWriter, WritesTheWorkedExampleToTheByte) {
    TempDir dir;
    const QString app = dir.write("app.js", "run();\n");
    const QString readme = dir.write("docs/readme.md", "");
    const QString output = dir.file("out/NEWEST.txt");

    const CopyResult result = copy_text(dir.path(), output, {app, readme});

    // An input without content still gets its markers, with "[Empty file]" between them, and names
    // are shown relative to the source folder. Numbers are padded to four digits.
    const QByteArray expected = "Generated: 2024-03-05 14:07:09\n"
                                "Total Files: 2\n"
                                "Files: app.js, docs/readme.md\n"
                                "Output Type: .txt\n"
                                "Character Count: 276\n"
                                "\n"
                                "=== BEGIN FILE 0001: app.js ===\n"
                                "run();\n"
                                "=== END FILE 0001: app.js ===\n"
                                "\n"
                                "=== BEGIN FILE 0002: docs/readme.md ===\n"
                                "[Empty file]\n"
                                "=== END FILE 0002: docs/readme.md ===\n"
                                "\n";
    // The character count in the header is 276 while the file has 278 bytes, although the text is
    // all ASCII. Both figures are pinned, so a change to how the count is taken shows up here, in
    // the manifest and in the log.
    ASSERT_EQ(expected.size(), 278);
    const QByteArray written = TempDir::read(output);
    EXPECT_EQ(written.size(), 278);
    EXPECT_EQ(fixed_time(written), expected);
    const QString manifest = dir.file("out/NEWEST_manifest.txt");
    // The raw comparison after this one skips the manifest's first line, 24 bytes with its line
    // break, and takes the 31 bytes of the "Generated" line. It needs the unaltered bytes, since
    // fixed_time would hide a difference between the two stamps.
    EXPECT_EQ(fixed_time(TempDir::read(manifest)), "Manifest for NEWEST.txt\n"
                                                   "Generated: 2024-03-05 14:07:09\n"
                                                   "Total Files: 2\n"
                                                   "Files: app.js, docs/readme.md\n"
                                                   "Character Count: 276\n");
    // The header and the manifest show the same time.
    EXPECT_EQ(written.mid(0, 31), TempDir::read(manifest).mid(24, 31));

    EXPECT_EQ(result.summary, "All files processed. Output: NEWEST.txt");
    EXPECT_EQ(result.output_files, QStringList({output, manifest}));
    EXPECT_EQ(result.log_messages,
              QStringList({"Files to process: app.js, docs/readme.md", "Writing header for: " + app,
                           "Processing text file: " + app,
                           "Wrote text content for: " + app + " (size: 7 characters)",
                           "Writing footer for: " + app, "Successfully copied: " + app,
                           "Writing header for: " + readme, "Processing text file: " + readme,
                           "Wrote text content for: " + readme + " (size: 0 characters)",
                           "Writing footer for: " + readme, "Successfully copied: " + readme,
                           "Completed output: " + output + " (276 characters)",
                           "Wrote manifest file: " + manifest,
                           "Verified output file size: " + output + " (278 bytes)",
                           "Final summary: All files processed. Output: NEWEST.txt"}));
}

// A name holding what looks like a placeholder is shown as it is, in the markers and
// in every log line of its input.
TEST(CombinedOutputWriter, NamesWithPercentSignsStayAsTheyAre) {
    TempDir dir;
    // Filling a template with chained QString::arg calls would replace the "%2" inside an already
    // inserted name with the next argument, so this name shows whether names are inserted in one
    // go.
    const QString input = dir.write("%2 of %1.txt", "x\n");
    const QString output = dir.file("out.txt");

    const CopyResult result = copy_text(dir.path(), output, {input});

    const QByteArray written = TempDir::read(output);
    EXPECT_TRUE(written.contains("=== BEGIN FILE 0001: %2 of %1.txt ===\nx\n"
                                 "=== END FILE 0001: %2 of %1.txt ===\n"))
        << written.toStdString();
    // Skips the opening "Files to process" message and takes the five messages logged for the
    // single input.
    EXPECT_EQ(result.log_messages.mid(1, 5),
              QStringList({"Writing header for: " + input, "Processing text file: " + input,
                           "Wrote text content for: " + input + " (size: 2 characters)",
                           "Writing footer for: " + input, "Successfully copied: " + input}));
}

TEST(CombinedOutputWriter, ChecksRunInOrderBeforeAnythingIsWritten) {
    TempDir dir;
    const QString input = dir.write("a.txt", "a\n");

    CopyResult r = copy_text(dir.file("nope"), dir.file("new/out.txt"), {input});
    EXPECT_EQ(r.summary, "Error: Folder does not exist");
    EXPECT_EQ(r.log_messages,
              QStringList({"Error: Folder '" + dir.file("nope") + "' does not exist"}));
    // A missing source folder ends the job before the output folder is made.
    EXPECT_FALSE(QFileInfo::exists(dir.file("new")));

    const QString existing = dir.write("keep.txt", "mine");
    // The request says keep.md, but the type turns it into keep.txt, so the overwrite check has to
    // look at the derived path to find the existing file.
    r = copy_text(dir.path(), dir.file("keep.md"), {input}, false);
    EXPECT_EQ(r.summary, "Error: Output file exists");
    EXPECT_EQ(r.log_messages.last(),
              "Error: Output file '" + existing + "' exists. Enable overwrite.");
    EXPECT_EQ(TempDir::read(existing), "mine");
    EXPECT_TRUE(r.output_files.isEmpty());

    // With no inputs the job gets as far as creating the nested output folder, then stops without
    // creating the file.
    r = copy_text(dir.path(), dir.file("made/deep/out.txt"), {});
    EXPECT_EQ(r.summary, "No matching files found");
    EXPECT_EQ(r.log_messages, QStringList({"No matching files found in '" + dir.path() + "'"}));
    EXPECT_TRUE(QFileInfo(dir.file("made/deep")).isDir());
    EXPECT_FALSE(QFileInfo::exists(dir.file("made/deep/out.txt")));
}

// Only the last suffix of the file name is replaced, so "report.tar.gz" becomes "report.tar.txt".
// A dot that opens the name starts no suffix, dots in folder names do not count, and the type is
// put in lower case. output_base takes the new extension off again.
TEST(CombinedOutputWriter, OutputPathTakesTheTypeAsExtension) {
    const struct {
        const char* requested;
        const char* type;
        const char* path;
        const char* base;
    } cases[] = {
        {"/x/NEWEST.txt", "md", "/x/NEWEST.md", "/x/NEWEST"},
        {"/x/report.tar.gz", "txt", "/x/report.tar.txt", "/x/report.tar"},
        {"/x/plain", "JSON", "/x/plain.json", "/x/plain"},
        {"/x/.bashrc", "txt", "/x/.bashrc.txt", "/x/.bashrc"},
        {"/x/..two.dots", "db", "/x/..two.db", "/x/..two"},
        {"/x.d/name", "docx", "/x.d/name.docx", "/x.d/name"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(derive_output_path(c.requested, c.type), c.path);
        EXPECT_EQ(output_base(c.path), c.base);
    }
}

TEST(CombinedOutputWriter, WarnsAboveOneHundredMebibytesAndStillWritesEverything) {
    TempDir dir;
    // Sparse files: sizes count, their zero bytes make them binary and quick to skip.
    const QString big = dir.write("big.txt", "");
    const QString one = dir.write("one.txt", "x");
    const auto warned = [&](qint64 big_size) {
        QFile(big).resize(big_size);
        // Both calls write to the same output path, so the second one replaces what the first one
        // left.
        const CopyResult r = copy_text(dir.path(), dir.file("out/o.txt"), {big, one});
        EXPECT_EQ(r.output_files.size(), 2);
        return r.log_messages.contains(
            "Warning: Total file size large; splitting not implemented, proceeding.");
    };
    // The one-byte file counts too: 104857599 + 1 is exactly 100 MiB and gives no warning, while
    // one byte more does. The limit applies to the sum of the inputs, and it is exclusive.
    EXPECT_FALSE(warned(104857599));
    EXPECT_TRUE(warned(104857600));
}

TEST(CombinedOutputWriter, LeavesOutItsOwnOutputAndManifest) {
    TempDir dir;
    const QString a = dir.write("a.txt", "alpha\n");
    const QString output = dir.file("NEWEST.txt");
    ASSERT_EQ(copy_text(dir.path(), output, {a}).output_files.size(), 2);
    const QByteArray first = TempDir::read(output);

    // A second run over the folder sees the first run's output and manifest.
    const QStringList inputs = {output, dir.file("NEWEST_manifest.txt"), a};
    // Were the old output taken in as an input, the file would grow with each run; equal bytes
    // apart from the time show that it is left out.
    const CopyResult r = copy_text(dir.path(), output, inputs);
    EXPECT_TRUE(r.log_messages.contains("Leaving out this job's own output: " + output));
    EXPECT_EQ(fixed_time(TempDir::read(output)), fixed_time(first));
    EXPECT_TRUE(r.log_messages.contains("Files to process: a.txt"));

    // Only the job's own output: nothing left to combine.
    EXPECT_EQ(copy_text(dir.path(), output, {output}).summary, "No matching files found");
}

TEST(CombinedOutputWriter, ReportsPermissionAndOtherOutputFailures) {
    TempDir dir;
    const QString a = dir.write("a.txt", "alpha\n");
    // Mode 0555 lets others enter and list the folder but not create anything in it.
    QDir().mkpath(dir.file("locked"));
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    ::chmod(QFile::encodeName(dir.file("locked")).constData(), 0555);
    ::chmod(QFile::encodeName(a).constData(), 0644);
    // Turns a result into a number: 1 for the permission message, 2 for another write failure, 3
    // for any other failure and 10 if files were written after all. The failure must also be the
    // last log line to count as 1 or 2.
    const auto outcome = [&](const QString& output) {
        const CopyResult r = copy_text(dir.path(), output, {a});
        if (!r.output_files.isEmpty())
            return 10;
        if (r.summary == "Error: No permission to write to output file" &&
            r.log_messages.last() == r.summary)
            return 1;
        if (r.summary.startsWith("Error: Failed to write output file: ") &&
            r.log_messages.last() == r.summary)
            return 2;
        return 3;
    };
    using testing::run_unprivileged;
    // Root ignores permission bits, so these two calls need an unprivileged user to fail at all.
    EXPECT_EQ(run_unprivileged([&] { return outcome(dir.file("locked/out.txt")); }), 1);
    // Here making the missing subfolder is what fails, and it is reported just like a file that
    // cannot be opened.
    EXPECT_EQ(run_unprivileged([&] { return outcome(dir.file("locked/sub/out.txt")); }), 1);
    dir.write("afile", "x");
    // This failure does not depend on permission bits, so it runs with the test's own rights.
    EXPECT_EQ(outcome(dir.file("afile/out.txt")), 2); // a file where a folder should be
}

} // namespace
} // namespace vantrel
