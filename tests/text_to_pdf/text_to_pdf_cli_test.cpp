/*
 * Runs the built command-line program as a child process and checks its exit code, both output
 * streams and the files it leaves. The text-to-pdf tests go through vantrel_cli, which captures
 * one finished run as a CliRun. The write-failure test uses a second launcher that caps the size
 * of files the child may write. Both launchers take the program's path from the VANTREL_CLI
 * environment variable, so it has to be set before the tests start.
 */
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QDir>
#include <QProcess>

#include <sys/resource.h>

#include <csignal>

using vantrel::testing::TempDir;

namespace {

struct CliRun {
    // The exit code; the launcher with the size limit puts -1 here for a child that did not exit
    // normally.
    int code;
    QString out;
    QString err;
};

// Puts the text-to-pdf subcommand before the arguments, waits up to 60 seconds, then reads both
// streams in full.
CliRun vantrel_cli(const QStringList& args) {
    QProcess proc;
    proc.start(qEnvironmentVariable("VANTREL_CLI"), QStringList{"text-to-pdf"} + args);
    proc.waitForFinished(60000);
    return {proc.exitCode(), QString::fromUtf8(proc.readAllStandardOutput()),
            QString::fromUtf8(proc.readAllStandardError())};
}

TEST(TextToPdfCli, WritesTheManualAndAppendsPdf) {
    TempDir tmp;
    const QString input = tmp.write("notes.md", "# Notes\nSome text.\n");
    // "out" has no extension, so the output is expected at out.pdf.
    const CliRun run =
        vantrel_cli({input, "--output", tmp.file("out"), "--header-patterns", "^=="});
    EXPECT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, "Converted 1 file(s) to " + tmp.file("out.pdf") + "\n");
    EXPECT_TRUE(QFile::exists(tmp.file("out.pdf")));

    // ".PDF" already counts as the extension, so nothing is appended and the name keeps its case.
    const CliRun upper = vantrel_cli({input, "-o", tmp.file("keep.PDF")});
    EXPECT_EQ(upper.out, "Converted 1 file(s) to " + tmp.file("keep.PDF") + "\n");
    EXPECT_TRUE(upper.err.isEmpty()) << upper.err.toStdString();

    // What no installed font has is named on standard error.
    const CliRun odd =
        vantrel_cli({tmp.write("odd.txt", "odd \xcd\xb8 one\n"), "-o", tmp.file("odd.pdf")});
    EXPECT_EQ(odd.code, 0);
    // The bytes CD B8 decode to U+0378, an unassigned code point. The line is drawn once, so the
    // count is one.
    EXPECT_EQ(odd.err, "Warning: 1 character had no font and was drawn as \"?\": U+0378\n");
}

// Inputs that became error paragraphs are named on standard error; a manual of nothing
// else is a failure.
TEST(TextToPdfCli, NamesEveryInputThatFailedAndFailsWhenNoneConverted) {
    TempDir tmp;
    const QString good = tmp.write("good.md", "# Fine\n");
    const QString bad_json = tmp.write("bad.json", "{oops");
    const QString bad_docx = tmp.write("bad.docx", "not a zip");
    // The exit code is 1 only in the case where no input converted; one good file beside a bad one
    // is enough for 0, although the summary counts the error.
    const struct {
        QStringList inputs;
        int code;
        QString out;
    } cases[] = {
        {{bad_json, bad_docx}, 1, "Converted with 2 errors\n"},
        {{good, bad_json}, 0, "Converted with 1 errors\n"},
        {{good}, 0, "Converted 1 file(s) to " + tmp.file("m.pdf") + "\n"},
    };
    for (const auto& c : cases) {
        const CliRun run = vantrel_cli(c.inputs + QStringList{"-o", tmp.file("m.pdf")});
        EXPECT_EQ(run.code, c.code) << run.err.toStdString();
        EXPECT_EQ(run.out, c.out);
        // The expected names keep the order of the inputs, since the error lines are compared one
        // by one in that order.
        QStringList named;
        for (const QString& input : c.inputs)
            if (input != good)
                named << input;
        // Skipping empty parts drops the piece after the final newline, which would otherwise
        // count as a line.
        const QStringList lines = run.err.split('\n', Qt::SkipEmptyParts);
        // Has to be an ASSERT: the loop below indexes lines by the positions in named.
        ASSERT_EQ(lines.size(), named.size()) << run.err.toStdString();
        for (qsizetype i = 0; i < named.size(); ++i)
            EXPECT_TRUE(lines[i].startsWith("Error: Could not convert " + named[i] + ": "))
                << lines[i].toStdString();
    }
}

// Noncharacters are text a file may hold: the manual is made, headings included.
TEST(TextToPdfCli, NoncharactersDoNotFailTheManual) {
    TempDir tmp;
    // The byte sequences are U+FDEC in the heading, then U+FFFE and U+10FFFF in the body. The
    // heading matters because its text is used for the contents as well.
    const QString input =
        tmp.write("odd.md", "# Title \xef\xb7\xac\n\nbody \xef\xbf\xbe and \xf4\x8f\xbf\xbf\n");
    // Both ways of reading the file have to cope with these characters.
    for (const bool markdown : {false, true}) {
        QStringList args = {input, "-o", tmp.file("odd.pdf")};
        if (markdown)
            args << "--markdown";
        const CliRun run = vantrel_cli(args);
        EXPECT_EQ(run.code, 0) << run.err.toStdString();
        EXPECT_EQ(run.out, "Converted 1 file(s) to " + tmp.file("odd.pdf") + "\n");
    }
}

TEST(TextToPdfCli, MarkdownFlagReadsMarkdownFiles) {
    TempDir tmp;
    const QString input = tmp.write("t.md", "Some **bold** text.\n");
    for (const bool markdown : {false, true}) {
        const QString out = tmp.file(markdown ? "md.pdf" : "plain.pdf");
        QStringList args = {input, "-o", out};
        if (markdown)
            args << "--markdown";
        const CliRun run = vantrel_cli(args);
        EXPECT_EQ(run.code, 0) << run.err.toStdString();
        QProcess text;
        // Needs pdftotext on the path; "-" sends the extracted text to standard output.
        text.start("pdftotext", {out, "-"});
        text.waitForFinished(60000);
        // Without the flag the asterisks are ordinary text and survive into the PDF; with it they
        // are markup and disappear.
        EXPECT_EQ(QString::fromUtf8(text.readAllStandardOutput()).contains("**bold**"), !markdown);
    }
}

TEST(TextToPdfCli, ValidationMessagesInOrderAndPatternErrorsFirst) {
    TempDir tmp;
    const QString good = tmp.write("a.txt", "x");
    const QString rst = tmp.write("b.rst", "x");
    const QString gone = tmp.file("gone.txt");
    struct Case {
        QStringList args;
        QString message;
        // Failed validation or conversion exits with 1; the two pattern cases override this with
        // 2.
        int code = 1;
    };
    // Several cases hold more than one fault, and the expected message shows which check comes
    // first: the last one has a missing input and still reports the pattern. In the header case
    // the pattern is reported as "([", without the spaces around it in the argument, and position
    // 2 is its end.
    const Case cases[] = {
        {{"-o", tmp.file("x.pdf")}, "Please select at least one input file!"},
        // Both checks of one input come before the next input, inputs before output.
        {{good, rst, gone}, "Input file must be .txt, .md, .py, .json, .csv, or .docx: " + rst},
        {{good, gone, rst, "-o", tmp.file("x.pdf")}, "Input file does not exist: " + gone},
        {{good}, "Please specify an output PDF file!"},
        // Not "/dev/null.pdf" beside the device.
        {{good, "-o", "/dev/null"}, "'/dev/null' is a device, not a file that an output can be "},
        {{good, "-o", tmp.file("no/dir/x.pdf")}, "Conversion failed: "},
        // The window puts a bad pattern's error into the manual; the command refuses
        // it up front, naming the field, before it looks at the inputs.
        {{good, "-o", tmp.file("x.pdf"), "--header-patterns", "^# , ([ "},
         "header pattern: invalid regular expression '([': missing terminating ] for character "
         "class at position 2\n",
         2},
        {{gone, "-o", tmp.file("x.pdf"), "--bullet-patterns", "^-,a)"},
         "bullet pattern: invalid regular expression 'a)': unmatched closing parenthesis at "
         "position 1\n",
         2},
    };
    for (const Case& c : cases) {
        const CliRun run = vantrel_cli(c.args);
        EXPECT_EQ(run.code, c.code) << c.message.toStdString();
        // Compared as a prefix, because some messages go on with details that are not spelled out
        // above.
        EXPECT_TRUE(run.err.startsWith("Error: " + c.message)) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
    }
    // No case may leave an output behind, including those that named x.pdf.
    EXPECT_FALSE(QFile::exists(tmp.file("x.pdf")));
}

// Runs `vantrel args` with files limited to `limit` bytes (SIGXFSZ ignored, so a
// write beyond the limit is cut short or fails with EFBIG instead of killing it).
CliRun vantrel_with_file_size_limit(const QStringList& args, rlim_t limit,
                                    const QString& app_data) {
    QProcess proc;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LOCALAPPDATA"), app_data); // a log of its own, below the limit
    proc.setProcessEnvironment(env);
    // Runs in the child between fork and exec. The limit and the ignored signal both survive exec,
    // so they hold for the program while the test process keeps its own settings.
    proc.setChildProcessModifier([limit] {
        std::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit rl = {limit, limit};
        setrlimit(RLIMIT_FSIZE, &rl);
    });
    proc.start(qEnvironmentVariable("VANTREL_CLI"), args);
    proc.waitForFinished(60000);
    // exitCode() means nothing after a crash, so a killed child is reported as -1.
    return {proc.exitStatus() == QProcess::NormalExit ? proc.exitCode() : -1,
            QString::fromUtf8(proc.readAllStandardOutput()),
            QString::fromUtf8(proc.readAllStandardError())};
}

TEST(PdfCommands, AShortWriteFailsAndKeepsTheExistingPdf) {
    TempDir tmp;
    QByteArray text;
    // 400 sections make a PDF well over the 2000-byte limit; the size check at the end confirms
    // it.
    for (int i = 0; i < 400; ++i)
        text += "# Heading " + QByteArray::number(i) + "\nSome text of section " +
                QByteArray::number(i) + ".\n";
    // In a subfolder, so that files-to-text can be given a folder without the two PDFs in it.
    const QString input = tmp.write("in/notes.md", text);
    const QByteArray old_pdf = "%PDF-1.4 an existing, valid document";
    const QString manual = tmp.write("manual.pdf", old_pdf);
    const QString joined = tmp.write("joined.pdf", old_pdf);
    // Two commands that write a PDF, each with its own wording for EFBIG, which is error 27 on
    // Linux.
    const struct {
        QStringList args;
        QString pdf;
        QString error;
    } cases[] = {
        {{"text-to-pdf", input, "-o", manual},
         manual,
         "Error: Conversion failed: Cannot write " + manual + ": File too large\n"},
        {{"files-to-text", tmp.file("in"), "--types", "md", "--to", "pdf", "--output", joined},
         joined,
         "Error: Failed to write output file: [Errno 27] File too large: '" + joined + "'"},
    };
    for (const auto& c : cases) {
        const CliRun run = vantrel_with_file_size_limit(c.args, 2000, tmp.file("appdata"));
        EXPECT_NE(run.code, 0) << run.out.toStdString();
        EXPECT_TRUE(run.err.contains(c.error)) << run.err.toStdString();
        // The old bytes must survive whole: neither a truncated file nor a partly written new one
        // is acceptable.
        EXPECT_EQ(TempDir::read(c.pdf), old_pdf);
        // Without the limit the same command succeeds: the limit was what failed it.
        EXPECT_EQ(vantrel_with_file_size_limit(c.args, RLIM_INFINITY, tmp.file("appdata")).code, 0);
        EXPECT_GT(TempDir::read(c.pdf).size(), 2000);
    }
    // An exact listing, so a leftover temporary file would fail it. The manifest comes from
    // files-to-text; the folders "in" and "appdata" are not listed because of QDir::Files.
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files),
              (QStringList{"joined.pdf", "joined_manifest.txt", "manual.pdf"}));
}

} // namespace
