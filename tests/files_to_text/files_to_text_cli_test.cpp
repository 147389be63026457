/*
 * Runs the command line program as a separate process and checks exit codes, standard output and
 * standard error. The path of the program comes from the environment variable VANTREL_CLI, which
 * must be set before the tests start. Across the tests, exit code 0 stands for success, 1 for a
 * job or an input that failed and 2 for wrong usage. Inputs are made in temporary folders, and the
 * texts are compared as raw bytes.
 */
#include "files_to_text/input_readers.h"
#include "files_to_text/pdf_builder.h"
#include "files_to_text/qstring_printer.h"
#include "support/temp_dir.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace vantrel {
namespace {

using testing::TempDir;

// The exit code starts at -1, a value that none of the tests expects.
struct CliRun {
    int exit_code = -1;
    QByteArray out;
    QByteArray err;
};

// Blocks for up to 60 seconds while the program runs. QProcess buffers both streams meanwhile, so
// they can be read in full and separately after the end.
CliRun vantrel_cli(const QStringList& args) {
    QProcess process;
    process.start(qEnvironmentVariable("VANTREL_CLI"), args);
    process.waitForFinished(60000);
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

TEST(FilesToTextCli, RunsAJobAndReportsOnTheRightStreams) {
    TempDir dir;
    dir.write("src/app.js", "run();\n");
    dir.write("src/docs/readme.md", "");
    dir.write("src/skip.txt", "");
    const QString output = dir.file("out/NEWEST.txt");

    CliRun run = vantrel_cli(
        {"files-to-text", dir.file("src"), "--types", "js,md", "--subdirs", "--output", output});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "All files processed. Output: NEWEST.txt\n");
    // Not a terminal: the log lines only, no progress line.
    const QList<QByteArray> lines = run.err.split('\n');
    EXPECT_EQ(lines.first(), "Selected file types: js, md");
    EXPECT_EQ(lines[1], "Filtered out 1 files not matching types");
    EXPECT_EQ(lines[2], "Collected files: app.js, docs/readme.md");
    // The text ends with a line break, so splitting leaves an empty last element, and the last
    // real line is the one before it.
    EXPECT_EQ(lines[lines.size() - 2], "Final summary: All files processed. Output: NEWEST.txt");
    EXPECT_FALSE(run.err.contains('\r'));
    // Pins the exact size of the output, so a change to the headers or separators written around
    // the files shows up here.
    EXPECT_EQ(TempDir::read(output).size(), 278);

    // Depends on the file that the first run wrote: with --no-overwrite its presence ends the job.
    // The message goes to standard output, as the summary of a successful job does.
    run = vantrel_cli({"files-to-text", dir.file("src"), "--types", "md", "--output", output,
                       "--no-overwrite", "--files", dir.file("src/docs/readme.md")});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "Error: Output file exists\n");

    run = vantrel_cli({"files-to-text", dir.file("src"), "--types", "py"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "No matching files found in '" + dir.file("src").toUtf8() + "'\n");

    // An output name that cannot become a file is a usage error: no "DIR/.txt", no
    // "/dev/full.txt".
    for (const QString& bad : {dir.file("out") + "/", QString("/dev/full")}) {
        run = vantrel_cli({"files-to-text", dir.file("src"), "--types", "md", "--output", bad});
        EXPECT_EQ(run.exit_code, 2) << bad.toStdString();
        EXPECT_TRUE(run.err.startsWith("files-to-text: --output: '" + bad.toUtf8() + "' "))
            << run.err.toStdString();
    }
    // Adding the suffix to the two refused names would have produced exactly these files.
    EXPECT_FALSE(QFileInfo::exists(dir.file("out/.txt")));
    EXPECT_FALSE(QFileInfo::exists("/dev/full.txt"));

    // The PDF form names on standard error what no installed font has.
    dir.write("src/odd.md", "a \u0378 b \U0001F600\n");
    // The text holds two unusual characters, but the warning counts one: U+0378, a code point that
    // Unicode has not assigned. The emoji is expected to find a font.
    run = vantrel_cli({"files-to-text", dir.file("src"), "--types", "md", "--to", "pdf", "--output",
                       dir.file("out/odd.pdf")});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "All files processed. Output: odd.pdf\n");
    EXPECT_TRUE(run.err.split('\n').contains(
        "Warning: 1 character had no font and was drawn as \"?\": U+0378"))
        << run.err.toStdString();

    // Leaving out the folder and naming an unknown target form are both usage errors.
    EXPECT_EQ(vantrel_cli({"files-to-text"}).exit_code, 2);
    EXPECT_EQ(vantrel_cli({"files-to-text", dir.path(), "--to", "exe"}).exit_code, 2);
}

TEST(FilesToTextCli, GitignoreLeavesOutWhatTheEnclosingRepositoryIgnores) {
    TempDir dir;
    dir.write("proj/.gitignore", "build/\n*.gen.py\n");
    dir.write("proj/build/out.py", "");
    // This inner rule brings back one file that the outer "*.gen.py" excludes, so the expected
    // result needs both rule files to be read, the nearer one taking precedence.
    dir.write("proj/src/.gitignore", "!keep.gen.py\n");
    dir.write("proj/src/app.py", "x = 1\n");
    dir.write("proj/src/keep.gen.py", "");
    dir.write("proj/src/model.gen.py", "");
    // Makes proj a work tree, so that a job started in proj/src can find the rules above it. The
    // git program must be installed; otherwise the test stops here.
    ASSERT_EQ(QProcess::execute("git", {"init", "-q", dir.file("proj")}), 0);
    const QString output = dir.file("out.txt");

    // A subfolder of the work tree: the rules of the folders above it apply too.
    CliRun run = vantrel_cli({"files-to-text", dir.file("proj/src"), "--types", "py", "--subdirs",
                              "--gitignore", "--output", output});
    EXPECT_EQ(run.exit_code, 0);
    QList<QByteArray> lines = run.err.split('\n');
    EXPECT_EQ(lines[0], "Selected file types: py");
    // The one left out is model.gen.py. The file filtered out by type is src/.gitignore, which is
    // an ordinary file to the collector.
    EXPECT_EQ(lines[1], "Left out by .gitignore: 1");
    EXPECT_EQ(lines[2], "Filtered out 1 files not matching types");
    EXPECT_EQ(lines[3], "Collected files: app.py, keep.gen.py");

    run = vantrel_cli({"files-to-text", dir.file("proj"), "--types", "py", "--subdirs",
                       "--gitignore", "--output", output});
    lines = run.err.split('\n');
    EXPECT_EQ(lines[1], "Left out by .gitignore: 2"); // build and model.gen.py, not .git
    // Names are relative to the folder that was passed, so the same files now carry the prefix
    // src/.
    EXPECT_EQ(lines[3], "Collected files: src/app.py, src/keep.gen.py");
    EXPECT_TRUE(TempDir::read(output).contains("keep.gen.py"));
    EXPECT_FALSE(TempDir::read(output).contains("model.gen.py"));
}

TEST(FilesToTextCli, ExtractPrintsTheReadersTextOrItsFailure) {
    TempDir dir;
    const QString db = dir.file("Data.DB");
    sqlite3* conn = nullptr;
    sqlite3_open(QFile::encodeName(db).constData(), &conn);
    sqlite3_exec(conn, "CREATE TABLE t (v); INSERT INTO t VALUES (1.5);", nullptr, nullptr,
                 nullptr);
    // Closes the database before the program opens it from another process.
    sqlite3_close(conn);

    CliRun run = vantrel_cli({"extract", db});
    EXPECT_EQ(run.exit_code, 0);
    // The row is printed like a Python tuple, with a comma after a single value. The upper-case
    // extension .DB is accepted too.
    EXPECT_EQ(run.out, "\nTable: t\nColumns: v\nRow: (1.5,)\n\n");
    EXPECT_EQ(run.err, "");

    // The extension picks the reader, so image data under a .pdf name reaches the PDF reader and
    // fails there. Nothing may appear on standard output in that case.
    run = vantrel_cli({"extract", dir.write("image.pdf", "\x89PNG\r\n\x1a\n")});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.startsWith("Failed to process PDF: ")) << run.err.toStdString();

    run = vantrel_cli({"extract", dir.write("w.docx", "no zip")});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(run.err.startsWith("Failed to process Word document: "));

    // An extension that extract has no reader for counts as wrong usage, not as a failed input.
    EXPECT_EQ(vantrel_cli({"extract", dir.write("notes.txt", "x")}).exit_code, 2);
}

// `extract` answers most PDFs without loading the command line: whichever way a PDF
// takes, the printed text is the reader's, byte for byte, and failures are its own.
TEST(FilesToTextCli, ExtractOfAPdfPrintsExactlyTheReadersText) {
    TempDir dir;
    // The folder has to exist, because the path "sub/../name" used below resolves only through a
    // real folder.
    dir.write("sub/keep.txt", "x");
    struct Case {
        const char* name;
        std::vector<std::vector<std::string>> pages;
    };
    const Case cases[] = {
        {"plain.pdf", {{"First page", "second line"}, {}, {"Last page"}}},
        {"Latin.PDF", {{"caf\xe9 na\xefve \xa9 \x80"}}}, // WinAnsi: non-ASCII text
        {"blank_pages.pdf", {{}, {}}},
        {"spaces.pdf", {{"   ", "\t"}}},
        {"no_pages.pdf", {}},
        // A long run of empty pages is one line of the reader's.
        {"empty_run.pdf", {{"Start"}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {"End"}}},
    };
    for (const Case& c : cases) {
        const QString path = dir.file(QString::fromLatin1(c.name));
        ASSERT_TRUE(testing::write_pdf(path, c.pages));
        // The expected text comes from calling the reader in this process, so the test compares
        // the two routes and does not fix the wording itself.
        const QByteArray expected = read_pdf_input(path).toUtf8();
        // By absolute path, and by a relative one through a folder and back.
        for (const QString& arg : {path, dir.file(QStringLiteral("sub/../")) + c.name}) {
            const CliRun run = vantrel_cli({"extract", arg});
            EXPECT_EQ(run.exit_code, 0) << c.name;
            EXPECT_EQ(run.out, expected) << c.name;
            EXPECT_EQ(run.err, "") << c.name;
        }
    }

    const QString locked = dir.file("locked.pdf");
    // The third argument protects the file with a password, which extract is not given.
    ASSERT_TRUE(testing::write_pdf(locked, {{"secret"}}, "user-pw"));
    CliRun run = vantrel_cli({"extract", locked});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "Failed to process PDF: The PDF document is encrypted and needs a password\n");
    // A claim of more objects than the file can hold is refused before any parsing.
    run =
        vantrel_cli({"extract", dir.write("claims.pdf", "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\n"
                                                        "endobj\ntrailer\n<< /Size 99999999 "
                                                        "/Root 1 0 R >>\n%%EOF\n")});
    // The trailer claims 99999999 objects in a file of a few short lines, and the message checked
    // below names that claim.
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.startsWith("Failed to process PDF: The PDF document claims more than"))
        << run.err.toStdString();
    run = vantrel_cli({"extract", dir.file("missing.pdf")});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(run.err.startsWith("Failed to process PDF: ")) << run.err.toStdString();
}

TEST(FilesToTextCli, ARelativeFolderNamesInputsRelativeToIt) {
    TempDir dir;
    dir.write("sub/b.txt", "b\n");
    QProcess process;
    // Sets the folder for the child process alone, so the test's own working directory stays as it
    // is. It has to be set before start to take effect.
    process.setWorkingDirectory(dir.path());
    process.start(qEnvironmentVariable("VANTREL_CLI"),
                  {"files-to-text", "sub", "--types", "txt", "--output", "out.txt"});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const QByteArray output = TempDir::read(dir.file("out.txt"));
    EXPECT_TRUE(output.contains("\nFiles: b.txt\n")) << output.toStdString();
    EXPECT_TRUE(output.contains("=== BEGIN FILE 0001: b.txt ===\nb\n")) << output.toStdString();
    // The manifest lies beside the output and takes its name from it, out.txt giving
    // out_manifest.txt. value(3) is the fourth line, and it gives an empty array if the file is
    // shorter, so the comparison fails without an index error.
    EXPECT_EQ(TempDir::read(dir.file("out_manifest.txt")).split('\n').value(3), "Files: b.txt");
}

} // namespace
} // namespace vantrel
