#include "image_converter/image_test_support.h"
#include "support/bounded_child.h"
#include "support/special_files.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace vantrel {
namespace {

using testing::run_cli_bounded;
using testing::TempDir;

// A greyscale PNG of one shade, deflated row by row so that a huge one costs only
// its compressed size.
QByteArray blank_png(std::uint32_t width, std::uint32_t height) {
    z_stream z{};
    deflateInit(&z, 9);
    QByteArray compressed;
    QByteArray row(qsizetype(width) + 1, '\0');
    char out[1 << 16];
    for (std::uint32_t y = 0; y <= height; ++y) {
        const bool last = y == height;
        z.next_in = reinterpret_cast<Bytef*>(row.data());
        z.avail_in = last ? 0 : uInt(row.size());
        do {
            z.next_out = reinterpret_cast<Bytef*>(out);
            z.avail_out = sizeof out;
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            compressed.append(out, qsizetype(sizeof out - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    using testing::detail::big_endian;
    using testing::detail::png_chunk;
    const QByteArray header =
        big_endian(width) + big_endian(height) + QByteArray("\x08\x00", 2) + QByteArray(3, '\0');
    return QByteArray("\x89PNG\r\n\x1a\n") + png_chunk("IHDR", header) +
           png_chunk("IDAT", compressed) + png_chunk("IEND", {});
}

// An icon whose `count` directory entries all point at the same embedded PNG.
QByteArray icon_of(const QByteArray& png, int count) {
    const auto le16 = [](int v) {
        const char b[] = {char(v & 0xff), char(v >> 8)};
        return QByteArray(b, 2);
    };
    const auto le32 = [](std::uint32_t v) {
        const char b[] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
        return QByteArray(b, 4);
    };
    QByteArray ico = le16(0) + le16(1) + le16(count);
    const std::uint32_t offset = 6 + 16 * std::uint32_t(count);
    for (int i = 0; i < count; ++i)
        ico += QByteArray(4, '\0') + le16(1) + le16(32) + le32(std::uint32_t(png.size())) +
               le32(offset);
    return ico + png;
}

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

TEST(HostileImages, BombsAreRefusedByTheirHeadersWithinBounds) {
    TempDir dir;
    const QString scratch = dir.file("tmp");
    QDir().mkpath(scratch);
    const QString bomb = dir.write("bomb.png", blank_png(16000, 16000));
    const QString icon = dir.write("many.ico", icon_of(blank_png(4000, 4000), 256));
    const struct {
        QString input;
        QString error;
    } cases[] = {
        {bomb, "'" + bomb + "' is too large: 16000x16000 pixels"},
        {icon, "'" + icon + "' is too large: 256 images of up to 4000x4000 pixels"},
    };
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TMPDIR", scratch);
    env.insert("MAGICK_TEMPORARY_PATH", scratch);
    for (const auto& c : cases) {
        const auto run =
            run_cli_bounded({"convert-image", c.input, "-o", dir.file("out.png")}, 1024, 30, env);
        EXPECT_FALSE(run.timed_out) << c.input.toStdString();
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_TRUE(run.err.startsWith("Conversion failed: " + c.error +
                                       " (limit 180000000 "
                                       "pixels, 65000 a side)"))
            << run.err.toStdString();
        EXPECT_EQ(entries(scratch), QStringList{}) << "image cache left in the temporary folder";
        EXPECT_FALSE(QFileInfo::exists(dir.file("out.png")));
    }
}

TEST(HostileImages, SpecialFilesAreRefusedAndAFileCutWhileReadNeverKillsTheProcess) {
    TempDir dir;
    const auto inputs = testing::special_inputs(dir, ".png");
    ASSERT_FALSE(inputs.empty());
    for (const auto& [input, kind] : inputs) {
        const auto run =
            run_cli_bounded({"convert-image", input, "-o", dir.file("out.jpg")}, 1024, 20);
        EXPECT_FALSE(run.timed_out) << input.toStdString();
        EXPECT_EQ(run.err,
                  "Conversion failed: '" + input + "' is " + kind + ", not a regular file\n");
    }

    // Cut short and restored over and over while the converter reads it.
    const QByteArray png = testing::grey_png(1500, 1500, 90);
    const QString path = dir.write("cut.png", png);
    std::atomic<bool> stop{false};
    std::thread cutter([&] {
        while (!stop) {
            ::truncate(QFile::encodeName(path).constData(), 64);
            ::truncate(QFile::encodeName(path).constData(), png.size());
        }
    });
    for (int i = 0; i < 6; ++i) {
        const auto run =
            run_cli_bounded({"convert-image", path, "-o", dir.file("cut.jpg")}, 2048, 30);
        EXPECT_TRUE(run.exit_code == 0 || run.exit_code == 1) << run.err.toStdString();
    }
    stop = true;
    cutter.join();
}

} // namespace
} // namespace vantrel
