/*
 * Runs the "functions" command of the command-line program in a child process and compares its
 * exit code and both output streams with exact text. The VANTREL_CLI environment variable must
 * hold the path of the executable. For source that does not parse, the plain command still lists
 * spans, while --walk-order reports the error and prints none.
 */
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

namespace vantrel {
namespace {

struct CliRun {
    int exit_code = -1;
    QString out;
    QString err;
};

CliRun run_functions(const QStringList& args) {
    QProcess process;
    process.start(QProcessEnvironment::systemEnvironment().value(QStringLiteral("VANTREL_CLI")),
                  QStringList{QStringLiteral("functions")} + args);
    // Exit code and output are complete only once the child has ended, so this waits up to 60000
    // ms before they are read.
    process.waitForFinished(60000);
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

TEST(FunctionsCommandTest, PrintsSpansAndExitCodes) {
    testing::TempDir dir;
    const QString classy =
        dir.write(QStringLiteral("classy.py"),
                  "class K:\n    def a(self):\n        pass\n\ndef c():\n    pass\n");
    const QString broken =
        dir.write(QStringLiteral("broken.py"), "def f():\n    pass\n    def g(:\n");
    // The length is passed because a plain C string would end at the NUL inside the text.
    const QString nul =
        dir.write(QStringLiteral("nul.py"), QByteArray("def f():\n    x = 1\0\n", 21));
    // An undecodable byte in a comment is replaced and parses; in code it is an error.
    const QString bad_comment =
        dir.write(QStringLiteral("bad_comment.py"), "def f(): # \xff\n    pass\n");
    const QString bad_code = dir.write(QStringLiteral("bad_code.py"), "def f():\n    x = \xff\n");

    struct Case {
        QStringList args;
        int exit_code;
        QString out;
        QString err;
    };
    const Case cases[] = {
        {{classy}, 0, "a (Lines 2-3)\nc (Lines 5-6)\n", ""},
        {{"--walk-order", classy}, 0, "c (Lines 5-6)\na (Lines 2-3)\n", ""},
        {{broken}, 0, "f (Lines 1-3)\n", ""},
        {{"--walk-order", broken}, 1, "", "invalid syntax (<unknown>, line 3)\n"},
        {{nul}, 0, "f (Lines 1-2)\n", ""},
        {{"--walk-order", nul}, 3, "", "source code string cannot contain null bytes\n"},
        {{"--walk-order", bad_comment}, 0, "f (Lines 1-2)\n", ""},
        {{"--walk-order", bad_code},
         1,
         "",
         QStringLiteral("invalid character '\uFFFD' (U+FFFD) (<unknown>, line 2)\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const CliRun run = run_functions(c.args);
        EXPECT_EQ(run.exit_code, c.exit_code);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
    // For an absent file only a non-zero code and empty standard output are required; the message
    // is left open.
    const CliRun missing = run_functions({dir.file(QStringLiteral("absent.py"))});
    EXPECT_NE(missing.exit_code, 0);
    EXPECT_TRUE(missing.out.isEmpty());
}

} // namespace
} // namespace vantrel
