#include "image_converter/image_test_support.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

using vantrel::testing::half_transparent_png;
using vantrel::testing::TempDir;

namespace {

struct CliRun {
    int exit_code;
    QString out;
    QString err;
};

CliRun run_cli(const QStringList& args,
               const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QProcessEnvironment::systemEnvironment().value("VANTREL_CLI"),
            QStringList{"convert-image"} + args);
    p.waitForFinished(60000);
    return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardOutput()),
            QString::fromLocal8Bit(p.readAllStandardError())};
}

} // namespace

TEST(ConvertImageCommand, ConvertsWithTheForcedPathOrReportsTheCheckThatFailed) {
    TempDir tmp;
    const QString input = tmp.write("in.png", half_transparent_png(20, 10));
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
        {{input, "-o", "/dev/null"}, "'/dev/null' is a device, not a file that an output can be "},
        {{text, "-o", tmp.file("x.png")}, "Conversion failed: "},
    };
    for (const auto& [args, expected] : failures) {
        const CliRun r = run_cli(args);
        EXPECT_EQ(r.exit_code, 1) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.startsWith(expected)) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
}

// The output rule every writer keeps: a named link is followed only to a regular file,
// whose content is replaced with the link kept; a link to a device is refused.
TEST(ConvertImageCommand, FollowsALinkOnlyToARegularFile) {
    TempDir tmp;
    const QString input = tmp.write("in.png", half_transparent_png(20, 10));
    const QString real = tmp.write("real.png", "old");
    const QString via_link = tmp.file("link.png");
    ASSERT_TRUE(QFile::link(real, via_link));
    const CliRun ok = run_cli({input, "-o", via_link});
    EXPECT_EQ(ok.exit_code, 0) << ok.err.toStdString();
    EXPECT_TRUE(QFileInfo(via_link).isSymLink());
    EXPECT_TRUE(TempDir::read(real).startsWith("\x89PNG"));

    const QString to_device = tmp.file("device.png");
    ASSERT_TRUE(QFile::link("/dev/null", to_device));
    const CliRun refused = run_cli({input, "-o", to_device});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_TRUE(refused.err.contains("is a link to a device, not to a regular file"))
        << refused.err.toStdString();
    EXPECT_TRUE(QFileInfo("/dev/null").exists() && !QFileInfo("/dev/null").isFile());
    EXPECT_EQ(QDir(tmp.path())
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList({"device.png", "in.png", "link.png", "real.png"}));
}

// A truncated JPEG still converts, its missing part grey, and says so.
TEST(ConvertImageCommand, ADamagedInputConvertsWithAWarning) {
    TempDir tmp;
    const QString input = tmp.write("in.png", half_transparent_png(300, 300));
    ASSERT_EQ(run_cli({input, "-o", tmp.file("whole.jpg"), "-f", "JPG"}).exit_code, 0);
    const QByteArray jpeg = TempDir::read(tmp.file("whole.jpg"));
    const QString damaged = tmp.write("damaged.jpg", jpeg.left(jpeg.size() / 2));
    const CliRun r = run_cli({damaged, "-o", tmp.file("out.png")});
    EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "Image converted to " + tmp.file("out.png") + "\n");
    EXPECT_TRUE(r.err.startsWith("Warning: '" + damaged + "' is damaged: ")) << r.err.toStdString();
    EXPECT_TRUE(r.err.endsWith("; the missing part is grey\n")) << r.err.toStdString();

    const CliRun whole = run_cli({tmp.file("whole.jpg"), "-o", tmp.file("out2.png")});
    EXPECT_EQ(whole.exit_code, 0);
    EXPECT_TRUE(whole.err.isEmpty()) << whole.err.toStdString();
}

// The codec library's delegates run helper programs through the shell, found on
// PATH: a stand-in for each records being run, so any start shows.
TEST(ConvertImageCommand, ARenamedVectorDrawingStartsNoProgramAndReadsNoOtherFile) {
    TempDir tmp;
    const QString secret = tmp.write("secret.png", half_transparent_png(4, 4));
    const QString log = tmp.file("started.log");
    for (const char* program : {"inkscape", "rsvg-convert", "gs", "gsx", "curl", "wget", "ffmpeg",
                                "potrace", "sh", "bash", "convert", "magick"}) {
        const QString path = tmp.write(QStringLiteral("bin/%1").arg(program),
                                       "#!/bin/sh\necho \"$0 $*\" >> '" + log.toUtf8() + "'\n");
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PATH", tmp.file("bin") + ":" + env.value("PATH"));
    env.insert("MAGICK_TEMPORARY_PATH", tmp.file("magick-tmp"));
    env.insert("TMPDIR", tmp.file("magick-tmp"));
    QDir().mkpath(tmp.file("magick-tmp"));

    const QString svg = tmp.write(
        "drawing.png", "<svg xmlns=\"http://www.w3.org/2000/svg\" "
                       "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"8\" height=\"8\">"
                       "<image xlink:href=\"" +
                           secret.toUtf8() + "\" width=\"8\" height=\"8\"/></svg>\n");
    for (const char* format : {"PNG", "WEBP", "JPG"}) {
        SCOPED_TRACE(format);
        const CliRun r = run_cli({svg, "-o", tmp.file("out"), "-f", format}, env);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, "Conversion failed: `" + svg +
                             "' is not a PNG, JPEG, ICO, BMP, GIF, TIFF, WebP or HEIC image\n");
    }
    EXPECT_FALSE(QFileInfo::exists(log)) << TempDir::read(log).toStdString();
    EXPECT_TRUE(QDir(tmp.file("magick-tmp")).isEmpty()) << "no temporary file left behind";
    EXPECT_FALSE(QFileInfo::exists(tmp.file("out.png")));
}
