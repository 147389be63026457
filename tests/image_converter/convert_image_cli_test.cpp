#include "image_converter/image_test_support.h"
#include "support/temp_dir.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

using vantrel::testing::half_transparent_pam;
using vantrel::testing::TempDir;

namespace {

struct CliRun {
    int exit_code;
    QString out;
    QString err;
};

CliRun run_cli(const QStringList& args) {
    QProcess p;
    p.start(QProcessEnvironment::systemEnvironment().value("VANTREL_CLI"),
            QStringList{"convert-image"} + args);
    p.waitForFinished(60000);
    return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardOutput()),
            QString::fromLocal8Bit(p.readAllStandardError())};
}

} // namespace

TEST(ConvertImageCommand, ConvertsWithTheForcedPathOrReportsTheCheckThatFailed) {
    TempDir tmp;
    const QString input = tmp.write("in.pam", half_transparent_pam(20, 10));
    const QString stem = tmp.file("shot.jpeg");

    const CliRun ok = run_cli({input, "--output", stem, "--format", "jpg"});
    EXPECT_EQ(ok.exit_code, 0) << ok.err.toStdString();
    EXPECT_EQ(ok.out, "Image converted to " + tmp.file("shot.jpg") + "\n");
    EXPECT_TRUE(TempDir::read(tmp.file("shot.jpg")).startsWith("\xff\xd8\xff"));

    const CliRun png = run_cli({input, "-o", tmp.file("plain")});
    EXPECT_EQ(png.exit_code, 0);
    EXPECT_TRUE(TempDir::read(tmp.file("plain.png")).startsWith("\x89PNG")) << "PNG by default";

    const QString text = tmp.write("notes.gif", "text");
    const std::pair<QStringList, QString> failures[] = {
        {{"-o", stem}, "Please select an input image!\n"},
        {{tmp.file("gone.png"), "-o", stem},
         "Input image does not exist: " + tmp.file("gone.png") + "\n"},
        {{input}, "Please specify an output file!\n"},
        {{text, "-o", tmp.file("x.png")}, "Conversion failed: "},
    };
    for (const auto& [args, expected] : failures) {
        const CliRun r = run_cli(args);
        EXPECT_EQ(r.exit_code, 1) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.startsWith(expected)) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
}
