/*
 * Gives the "functions" command input that is huge, deeply nested, in various encodings or not a
 * regular file, each time in a child process run under limits. A run that hangs is reported as
 * timed out, apart from its exit code, so slowness and refusal can be told from each other. The
 * plain command is expected to answer from the line scan where the parser gives up, and
 * --walk-order to fail.
 */
#include "support/bounded_child.h"
#include "support/special_files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using testing::run_cli_bounded;
using testing::TempDir;

TEST(HostilePython, AHugeParameterListFailsTheParseAsTooLargeAndFallsBack) {
    TempDir dir;
    QByteArray source = "def f(a";
    while (source.size() < 6'400'000)
        source += ",a";
    source += "):pass\n";
    const QString path = dir.write("wide.py", source);
    const auto strict = run_cli_bounded({"functions", "--walk-order", path}, 1536, 60);
    EXPECT_FALSE(strict.timed_out);
    EXPECT_EQ(strict.exit_code, 3);
    EXPECT_EQ(strict.err, "too large to index\n");
    const auto editor = run_cli_bounded({"functions", path}, 1536, 60);
    EXPECT_EQ(editor.exit_code, 0) << editor.err.toStdString();
    EXPECT_EQ(editor.out, "f (Lines 1-1)\n");

    // Real code of the same size stays well within the bound.
    const QByteArray module =
        TempDir::read(QStringLiteral(VANTREL_FIXTURES_DIR "/python_index/contextlib.py"));
    // Stops here on an empty fixture, as its size is the divisor below.
    ASSERT_FALSE(module.isEmpty());
    // The division rounds down, so the repeated module is never larger than the generated source.
    const QString real = dir.write("real.py", module.repeated(int(source.size() / module.size())));
    const auto parsed = run_cli_bounded({"functions", "--walk-order", real}, 1536, 120);
    EXPECT_EQ(parsed.exit_code, 0) << parsed.err.toStdString();
}

TEST(HostilePython, TheLineScanIsLinearInDeepNestingOverManyBlankLines) {
    TempDir dir;
    // Too deep for the parser, so every span comes from the line scan.
    constexpr int depth = 3000;
    // A scan that went over the blank lines again for each definition would visit 3000 *
    // 10,000,000 = 30 billion lines and run out of time.
    constexpr int blanks = 10'000'000;
    QByteArray source;
    for (int i = 0; i < depth; ++i)
        source += QByteArray(i, ' ') + "def f" + QByteArray::number(i) + "(x):\n";
    source += QByteArray(blanks, '\n');
    source += "tail = 1\n";
    const QString path = dir.write("deep.py", source);
    const auto run = run_cli_bounded({"functions", path}, 2048, 60);
    ASSERT_FALSE(run.timed_out);
    const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), depth) << run.err.toStdString();
    // Every definition runs over the blank lines to the line before "tail".
    const int last = depth + blanks;
    EXPECT_EQ(lines.first(), QStringLiteral("f0 (Lines 1-%1)").arg(last));
    EXPECT_EQ(lines.last(),
              QStringLiteral("f%1 (Lines %2-%3)").arg(depth - 1).arg(depth).arg(last));
}

TEST(HostilePython, CodingLinesAreHonouredAsPythonReadsThem) {
    TempDir dir;
    // Byte E9 is é in Latin-1 but not valid UTF-8 before "(", so the name is found only where the
    // declaration counts. The other files list nothing and still exit with 0. After the byte-order
    // mark, C3 A9 must be read as one é, where Latin-1 would make two characters of it.
    const struct {
        const char* name;
        QByteArray source;
        QString spans;
    } cases[] = {
        {"first.py", "# -*- coding: latin-1 -*-\ndef caf\xe9():\n    pass\n",
         QString::fromUtf8("caf\u00e9 (Lines 2-3)\n")},
        {"second.py",
         "#!/usr/bin/env python3\n# vim: set fileencoding=iso-8859-1 :\n"
         "def \xe9t\xe9():\n    pass\n",
         QString::fromUtf8("\u00e9t\u00e9 (Lines 3-4)\n")},
        // Only a comment line may stand before the declaration.
        {"late.py", "x = 1\n# coding: latin-1\ndef caf\xe9():\n    pass\n", ""},
        {"none.py", "def caf\xe9():\n    pass\n", ""},
        // A byte-order mark says UTF-8, whatever the line says.
        {"bom.py", "\xef\xbb\xbf# coding: latin-1\ndef caf\xc3\xa9():\n    pass\n",
         QString::fromUtf8("caf\u00e9 (Lines 2-3)\n")},
    };
    for (const auto& c : cases) {
        const auto run = run_cli_bounded({"functions", dir.write(c.name, c.source)}, 2048, 60);
        EXPECT_EQ(run.exit_code, 0) << c.name << run.err.toStdString();
        EXPECT_EQ(run.out, c.spans) << c.name;
    }
}

TEST(HostilePython, PipesAndDevicesAreRefusedAtOnce) {
    TempDir dir;
    const auto inputs = testing::special_inputs(dir, ".py");
    // With an empty list the loop below would pass without running anything.
    ASSERT_FALSE(inputs.empty());
    for (const auto& [path, kind] : inputs) {
        const auto run = run_cli_bounded({"functions", path}, 1024, 20,
                                         QProcessEnvironment::systemEnvironment(), "def f():\n");
        // Opening or reading a pipe that nobody writes to can block, so a refusal that comes too
        // late shows up as a timeout.
        EXPECT_FALSE(run.timed_out) << path.toStdString();
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.err, "Error: cannot read " + path + ": '" + path + "' is " + kind +
                               ", not a regular file\n");
    }
}

} // namespace
} // namespace vantrel
