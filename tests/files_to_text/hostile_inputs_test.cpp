/*
 * Gives the readers, the folder collection and the request checks inputs that are awkward on disk,
 * such as pipes, locked files, link loops and names that are not UTF-8, and pins the exact words
 * or bytes that result. Several tests take the same path: files are built in a scratch folder,
 * gathered by get_file_list or listed by hand, passed to copy_text, and the combined text is read
 * back. An input that cannot be read becomes an error entry in that text while the other files are
 * still copied.
 */
#include "common/docx_document.h"
#include "files_to_text/combined_output_writer.h"
#include "files_to_text/deadline.h"
#include "files_to_text/docx_builder.h"
#include "files_to_text/file_collection.h"
#include "files_to_text/input_readers.h"
#include "files_to_text/pdf_builder.h"
#include "files_to_text/qstring_printer.h"
#include "files_to_text/reader_failure.h"
#include "files_to_text/unprivileged.h"
#include "files_to_text/writer_test_support.h"
#include "image_converter/image_conversion.h"
#include "text_to_pdf/pdf_request.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel {
namespace {

using testing::copy_text;
using testing::finishes_in_time;
using testing::make_fifo;
using testing::TempDir;

TEST(HostileInputs, NamedPipesFailAtOnceWithAClearMessage) {
    TempDir dir;
    const struct {
        const char* name;
        QString (*reader)(const QString&);
    } cases[] = {{"pipe.pdf", read_pdf_input}, {"pipe.docx", read_docx_input}};
    for (const auto& c : cases) {
        const QString fifo = dir.file(c.name);
        ASSERT_TRUE(make_fifo(fifo));
        QString error;
        // A pipe without a writer blocks whoever opens it for reading, so the time check turns a
        // hang into a failed expectation. The message leaves the closure through error, which is
        // compared afterwards.
        EXPECT_TRUE(finishes_in_time(
            [&] { error = testing::reader_failure([&] { return c.reader(fifo); }); }, {fifo}));
        EXPECT_EQ(error, "'" + fifo + "' is a named pipe, not a regular file");
    }

    // A whole job over a folder holding them ends, with one error line per pipe.
    dir.write("note.txt", "kept\n");
    const QStringList fifos = {dir.file("pipe.pdf"), dir.file("pipe.docx")};
    CopyResult result;
    EXPECT_TRUE(finishes_in_time(
        [&] {
            // Three files are collected: the two pipes and the note. Had the collection failed,
            // std::get would throw here.
            const auto outcome = get_file_list(dir.path(), {"pdf", "docx", "txt"}, true);
            result = copy_text(dir.path(), dir.file("out/all.txt"),
                               std::get<CollectedFiles>(outcome).files);
        },
        fifos));
    EXPECT_EQ(result.output_files.size(), 2);
    const QByteArray output = TempDir::read(dir.file("out/all.txt"));
    // The end marker right after the text shows that the note was copied whole although it shares
    // the job with two pipes.
    EXPECT_TRUE(output.contains("kept\n=== END FILE")) << output.toStdString();
    EXPECT_TRUE(output.contains("[Error: Failed to process PDF: '" + fifos[0].toUtf8() +
                                "' is a named pipe, not a regular file]"))
        << output.toStdString();
}

TEST(HostileInputs, UnreadableAndDuplicateEntryFilesSayWhatIsWrong) {
    TempDir dir;
    const QString pdf = dir.file("locked.pdf");
    ASSERT_TRUE(testing::write_pdf(pdf, {{"hello"}}));
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    ::chmod(QFile::encodeName(pdf).constData(), 0000);
    // Root can read a file of mode 0000, so the check has to run without privileges. The folder
    // was set to 0755 so that another user can reach the file and only the file's own mode stops
    // the read. The closure answers 0 for the expected message and 1 for anything else.
    const int unreadable = testing::run_unprivileged([&] {
        const QString error = testing::reader_failure([&] { return read_pdf_input(pdf); });
        return error == "[Errno 13] Permission denied: '" + pdf + "'" ? 0 : 1;
    });
    EXPECT_EQ(unreadable, 0);

    // Two entries named word/document.xml: the name is patched in after writing.
    const QString twice = dir.file("twice.docx");
    ASSERT_TRUE(
        testing::write_zip(twice, {{"word/document.xml", "<a/>"}, {"word/documenX.xml", "<b/>"}}));
    // Both names are 17 bytes long, so the replacement moves no offset inside the zip. It changes
    // the name in the local header and in the central directory alike, and the checksums cover
    // only the contents, so the duplicate name is the one thing wrong with the file.
    QByteArray bytes = TempDir::read(twice);
    bytes.replace("word/documenX.xml", "word/document.xml");
    dir.write("twice.docx", bytes);
    try {
        read_docx_paragraphs(twice);
        ADD_FAILURE() << "no error";
    } catch (const DocxError& e) {
        EXPECT_STREQ(e.what(),
                     "File is not a valid zip file: two of its entries have the same name");
    }
}

TEST(HostileInputs, FileNamesThatAreNotUtf8AreCollectedAndRead) {
    TempDir dir;
    const QByteArray folder = QFile::encodeName(dir.path());
    // "café" in Latin-1: the byte E9 alone is no UTF-8.
    const QByteArray text_name = folder + "/caf\xe9.txt";
    const QByteArray db_name = folder + "/caf\xe9.db";
    // The scratch folder's own clean-up cannot name them.
    struct Unlink {
        QByteArrayList names;
        // Declared after dir, this object is destroyed before it, so both files are gone when the
        // scratch folder is cleaned up. As a destructor it also runs when an ASSERT leaves the
        // test early.
        ~Unlink() {
            for (const QByteArray& name : names)
                ::unlink(name.constData());
        }
    } unlink{{text_name, db_name}};
    // The C and SQLite calls take the name as raw bytes, so the byte E9 reaches the disk without
    // passing through a QString.
    FILE* f = std::fopen(text_name.constData(), "wb");
    ASSERT_TRUE(f);
    std::fputs("latin name\n", f);
    std::fclose(f);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(db_name.constData(), &db), SQLITE_OK);
    // Column v has no declared type, so 7 stays an integer and is printed as (7,), not as quoted
    // text.
    sqlite3_exec(db, "CREATE TABLE t (v); INSERT INTO t VALUES (7);", nullptr, nullptr, nullptr);
    sqlite3_close(db);

    const auto outcome = get_file_list(dir.path(), {"txt", "db"}, false);
    ASSERT_TRUE(std::holds_alternative<CollectedFiles>(outcome));
    const QStringList files = std::get<CollectedFiles>(outcome).files;
    ASSERT_EQ(files.size(), 2);
    const CopyResult result = copy_text(dir.path(), dir.file("out/all.txt"), files);
    EXPECT_FALSE(result.summary.contains("Skipped")) << result.summary.toStdString();
    const QByteArray output = TempDir::read(dir.file("out/all.txt"));
    // The byte that is no UTF-8 appears in the header as the four characters \xe9, which keeps the
    // output valid UTF-8. The text file is number 0002 because the .db name sorts before it.
    EXPECT_TRUE(output.contains("=== BEGIN FILE 0002: caf\\xe9.txt ===\nlatin name\n"))
        << output.toStdString();
    EXPECT_TRUE(output.contains("Row: (7,)")) << output.toStdString();

    // The command line takes such a name as given.
    QProcess cli;
    // The shell builds the raw name itself: printf turns octal 351 (3 * 64 + 5 * 8 + 1 = 233) into
    // the byte E9. The argument "sh" fills $0, so the folder arrives as $1. With exec the program
    // replaces the shell, and waitForFinished waits for the program itself.
    cli.start(QStringLiteral("/bin/sh"),
              {"-c", "exec \"$VANTREL_CLI\" extract \"$(printf '%s/caf\\351.db' \"$1\")\"", "sh",
               dir.path()});
    ASSERT_TRUE(cli.waitForFinished(60000));
    EXPECT_EQ(cli.readAllStandardOutput(), "\nTable: t\nColumns: v\nRow: (7,)\n\n")
        << cli.readAllStandardError().toStdString();
}

TEST(HostileInputs, WithoutOverwriteAnExistingManifestIsKept) {
    TempDir dir;
    const QString input = dir.write("a.txt", "a\n");
    const QString manifest = dir.write("out_manifest.txt", "my notes");
    // The last argument turns overwriting off. Only the manifest exists, under the name derived
    // from out.txt, yet the whole job is refused and out.txt is not created either.
    const CopyResult r = copy_text(dir.path(), dir.file("out.txt"), {input}, false);
    EXPECT_EQ(r.summary, "Error: Output file exists");
    EXPECT_EQ(r.log_messages.last(),
              "Error: Output file '" + manifest + "' exists. Enable overwrite.");
    EXPECT_EQ(TempDir::read(manifest), "my notes");
    EXPECT_FALSE(QFileInfo::exists(dir.file("out.txt")));
}

TEST(HostileInputs, StandardLibraryFilesWithFewNonAsciiCharactersComeThroughUnchanged) {
    // Real files whose heads the detector took for a single-byte charset.
    const QStringList names = {"functools.py", "getopt.py", "encodings/punycode.py",
                               "sqlite3/dbapi2.py"};
    const QString lib = QStringLiteral("/usr/lib/python3.11/");
    QStringList files;
    // Names that are absent are dropped, so the test runs on whatever this installation has and is
    // skipped only when none is found.
    for (const QString& name : names)
        if (QFileInfo::exists(lib + name))
            files << lib + name;
    if (files.isEmpty())
        GTEST_SKIP() << "no Python 3.11 standard library here";
    TempDir dir;
    const CopyResult result = copy_text(lib, dir.file("out.txt"), files);
    ASSERT_EQ(result.output_files.size(), 2) << result.summary.toStdString();
    const QByteArray output = TempDir::read(dir.file("out.txt"));
    for (int i = 0; i < files.size(); ++i) {
        // Rebuilds the header that precedes each file, numbered from 1 and padded to four digits,
        // as in 0001. The number is filled in before the name, so a percent sign in a name could
        // not be taken for its place.
        const QByteArray begin = QStringLiteral("=== BEGIN FILE %1: %2 ===\n")
                                     .arg(i + 1, 4, 10, QLatin1Char('0'))
                                     .arg(relative_name(lib, files[i]))
                                     .toUtf8();
        const qsizetype start = output.indexOf(begin);
        ASSERT_GE(start, 0) << begin.toStdString();
        const QByteArray original = TempDir::read(files[i]);
        // Raw bytes are compared from the end of the header over the length of the original, so a
        // character decoded with the wrong charset would show up as a difference.
        EXPECT_EQ(output.mid(start + begin.size(), original.size()), original)
            << files[i].toStdString();
    }
}

TEST(HostileInputs, LinkLoopsAndFilesGivenAsFoldersSayWhatIsWrong) {
    TempDir dir;
    // The link points at itself, so resolving it never reaches a file and the system answers
    // ELOOP, which is number 40 on Linux.
    const QString loop = dir.file("loop");
    ASSERT_EQ(::symlink(QFile::encodeName(loop).constData(), QFile::encodeName(loop).constData()),
              0);
    const QString file = dir.write("notes.txt", "x\n");
    const QString looped = "[Errno 40] Too many levels of symbolic links: '" + loop + "'";

    // Both modes are tried so that the error for a bad starting path does not depend on whether
    // subfolders are searched.
    for (const bool subdirs : {true, false}) {
        const auto as_folder = get_file_list(file, {"txt"}, subdirs);
        EXPECT_EQ(std::get<CollectionFailure>(as_folder).message,
                  "Error: Not a folder: '" + file + "'");
        const auto looping = get_file_list(loop, {"txt"}, subdirs);
        EXPECT_EQ(std::get<CollectionFailure>(looping).message, "Error: " + looped);
    }
    // A link that loops is there but cannot be opened, so the request checks give the system's
    // reason instead of calling the file missing.
    EXPECT_EQ(validate_pdf_request({loop}, dir.file("out.pdf"))->message,
              "Input file cannot be opened: " + looped);
    EXPECT_EQ(check_conversion(loop, dir.file("out.png"), "PNG").error,
              "Input image cannot be opened: " + looped);
    // Plain absence keeps its own words.
    EXPECT_EQ(check_conversion(dir.file("gone.png"), dir.file("out.png"), "PNG").error,
              "Input image does not exist: " + dir.file("gone.png"));
}

} // namespace
} // namespace vantrel
