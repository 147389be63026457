#include "image_converter/image_conversion.h"
#include "image_converter/image_preview.h"
#include "image_converter/image_test_support.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <chrono>
#include <thread>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

using namespace vantrel;
using vantrel::testing::grey_png;
using vantrel::testing::half_transparent_png;
using vantrel::testing::pam_image;
using vantrel::testing::pixel_at;
using vantrel::testing::png_image;
using vantrel::testing::Rgba;
using vantrel::testing::TempDir;

namespace {

unsigned byte_at(const QByteArray& b, qsizetype i) {
    return static_cast<unsigned char>(b.at(i));
}

// Whether `bytes` start like a file of `format`.
bool has_signature(const QByteArray& bytes, const QString& format) {
    if (format == "PNG")
        return bytes.startsWith("\x89PNG\r\n\x1a\n");
    if (format == "JPG")
        return bytes.startsWith("\xff\xd8\xff");
    if (format == "ICO")
        return bytes.startsWith(QByteArray("\0\0\1\0", 4));
    if (format == "BMP")
        return bytes.startsWith("BM");
    if (format == "GIF")
        return bytes.startsWith("GIF8");
    if (format == "TIFF")
        return bytes.startsWith(QByteArray("II*\0", 4)) || bytes.startsWith(QByteArray("MM\0*", 4));
    if (format == "WEBP")
        return bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP";
    if (format == "HEIC")
        return bytes.mid(4, 8) == "ftypheic";
    return false;
}

// The colour components of a JPEG's frame header (1 grey, 3 RGB, 4 CMYK).
int jpeg_components(const QByteArray& b) {
    for (qsizetype i = 2; i + 9 < b.size() && byte_at(b, i) == 0xff;) {
        const unsigned marker = byte_at(b, i + 1);
        if (marker >= 0xc0 && marker <= 0xc2)
            return int(byte_at(b, i + 9));
        i += 2 + (byte_at(b, i + 2) << 8 | byte_at(b, i + 3));
    }
    return -1;
}

// The (width, height) of each image in an icon file's directory.
std::vector<std::pair<int, int>> icon_sizes(const QByteArray& b) {
    std::vector<std::pair<int, int>> sizes;
    const int count = int(byte_at(b, 4) | byte_at(b, 5) << 8);
    for (int k = 0; k < count && 6 + 16 * k + 1 < b.size(); ++k) {
        const int w = int(byte_at(b, 6 + 16 * k)), h = int(byte_at(b, 7 + 16 * k));
        sizes.emplace_back(w ? w : 256, h ? h : 256);
    }
    return sizes;
}

Thumbnail read_back(const QString& path) {
    const ThumbnailOutcome t = load_thumbnail(path);
    EXPECT_TRUE(t.ok) << t.error.toStdString();
    return t.thumbnail;
}

} // namespace

TEST(ImageOutputPath, ExtensionIsForcedOntoTheLastComponentOnly) {
    struct Case {
        const char* path;
        const char* format;
        const char* expected;
    };
    const Case cases[] = {
        {"/pics/photo.jpeg", "JPG", "/pics/photo.jpg"},
        {"photo.tif", "TIFF", "photo.tiff"},
        {"photo.PNG", "PNG", "photo.PNG"},
        {"/my.pics/out", "PNG", "/my.pics/out.png"},
        {"/home/u/.profile", "PNG", "/home/u/.profile.png"},
        {"/home/u/..x.y", "GIF", "/home/u/..x.gif"},
        {"shot.HEIC", "HEIC", "shot.HEIC"},
        {"shot.heif", "heic", "shot.heic"},
        {"a.b.c", "webp", "a.b.webp"},
        {"photo.", "BMP", "photo.bmp"},
        {"  ", "ICO", "  .ico"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(forced_output_path(c.path, c.format), c.expected) << c.path << " " << c.format;
}

TEST(ImageConversionChecks, RunInOrderAndStopAtTheFirstFailure) {
    TempDir tmp;
    const QString input = tmp.write("in.png", "x");
    const QString gone = tmp.file("gone.png");
    EXPECT_EQ(check_conversion(std::nullopt, "out.png", "PNG").error,
              "Please select an input image!");
    EXPECT_EQ(check_conversion(QString(), "", "PNG").error, "Please select an input image!");
    EXPECT_EQ(check_conversion(gone, "", "PNG").error, "Input image does not exist: " + gone);
    EXPECT_EQ(check_conversion(input, "", "PNG").error, "Please specify an output file!");
    const ConversionCheck blanks = check_conversion(input, " ", "JPG");
    EXPECT_TRUE(blanks.error.isEmpty()) << "blanks count as a given output";
    EXPECT_EQ(blanks.output_path, " .jpg");
}

TEST(ImageConversion, EveryFormatIsWrittenAsAskedWhateverThePathSays) {
    TempDir tmp;
    const QString input = tmp.write("rgba.png", half_transparent_png(40, 30));
    struct Case {
        const char* format;
        bool keeps_alpha;
    };
    const Case cases[] = {{"PNG", true}, {"JPG", false}, {"ICO", true},  {"BMP", true},
                          {"GIF", true}, {"TIFF", true}, {"WEBP", true}, {"HEIC", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        if (QString(c.format) == "HEIC" && !HEIF_ENABLED)
            continue;
        // A name the codec library would otherwise read as a format prefix and a frame range.
        const QString output = tmp.file(QStringLiteral("gif:trap[0].%1.jpg").arg(c.format));
        const auto error = convert_image_file(input, output, c.format);
        ASSERT_FALSE(error) << error->toStdString();
        EXPECT_TRUE(has_signature(TempDir::read(output), c.format));

        const Thumbnail t = read_back(output);
        const bool icon = QString(c.format) == "ICO";
        ASSERT_EQ(t.size, icon ? QSize(100, 100) : QSize(40, 30)) << "icons are stretched square";
        const int w = t.size.width(), y = t.size.height() / 2;
        const Rgba opaque = pixel_at(t.rgba, w, w / 8, y);
        EXPECT_GT(opaque.r, 200);
        EXPECT_LT(opaque.g, 60);
        EXPECT_EQ(opaque.a, 255);
        const Rgba clear = pixel_at(t.rgba, w, w - w / 8, y);
        if (c.keeps_alpha) {
            EXPECT_EQ(clear.a, 0);
        } else {
            EXPECT_EQ(clear.a, 255);
            EXPECT_GT(std::min({clear.r, clear.g, clear.b}), 235) << "transparency becomes white";
        }
    }
}

TEST(ImageConversion, IconHoldsSixSquareSizesEvenFromTinyOrWideImages) {
    TempDir tmp;
    for (const QSize size : {QSize(640, 480), QSize(1, 1)}) {
        SCOPED_TRACE(size.width());
        const QString input =
            tmp.write("in.png", png_image(size.width(), size.height(), [](int x, int) {
                          return Rgba{std::uint8_t(x), 90, 160, 255};
                      }));
        const QString output = tmp.file("out.ico");
        ASSERT_FALSE(convert_image_file(input, output, "ICO"));
        const std::vector<std::pair<int, int>> expected{{16, 16}, {32, 32},   {48, 48},
                                                        {64, 64}, {128, 128}, {256, 256}};
        EXPECT_EQ(icon_sizes(TempDir::read(output)), expected);
    }
}

TEST(ImageConversion, JpegAndHeicAreThreeChannelRgbWhateverTheInput) {
    TempDir tmp;
    const QString cmyk = QStringLiteral(VANTREL_FIXTURES_DIR "/image_converter/cmyk_red.jpg");
    ASSERT_EQ(jpeg_components(TempDir::read(cmyk)), 4);
    const QString grey = tmp.write("grey.png", grey_png(8, 8, 0x80));
    for (const QString& input : {cmyk, grey}) {
        SCOPED_TRACE(input.toStdString());
        const QString output = tmp.file("out.jpg");
        ASSERT_FALSE(convert_image_file(input, output, "JPG"));
        EXPECT_EQ(jpeg_components(TempDir::read(output)), 3);
    }
    // CMYK to PNG: stored as RGB with the right colour.
    const QString png = tmp.file("cmyk.png");
    ASSERT_FALSE(convert_image_file(cmyk, png, "PNG"));
    const Thumbnail t = read_back(png);
    const Rgba p = pixel_at(t.rgba, t.size.width(), 8, 8);
    EXPECT_GT(p.r, 200);
    EXPECT_LT(p.g, 60);
    EXPECT_LT(p.b, 60);
}

TEST(ImageConversion, AnimationGivesItsFirstFrameAndAnExistingFileIsReplaced) {
    TempDir tmp;
    const QString output = tmp.write("out.png", "old content");
    ASSERT_FALSE(convert_image_file(VANTREL_FIXTURES_DIR "/image_converter/animated_red_blue.gif",
                                    output, "PNG"));
    ASSERT_TRUE(has_signature(TempDir::read(output), "PNG"));
    const Thumbnail t = read_back(output);
    const Rgba p = pixel_at(t.rgba, t.size.width(), 4, 4);
    EXPECT_EQ(p.r, 255) << "the first frame is red";
    EXPECT_EQ(p.b, 0);
}

TEST(ImageConversion, BadInputsAndOutputsGiveTheLibrarysCleanTextAndWriteNothing) {
    TempDir tmp;
    const QString good = tmp.write("good.png", half_transparent_png(8, 8));
    const QString jpeg = tmp.file("good.jpg");
    ASSERT_FALSE(convert_image_file(good, jpeg, "JPG"));
    const QString truncated = tmp.write("truncated.png", TempDir::read(good).left(60));
    // Headers and nothing after: the JPEG decoder warns and gives no pixels.
    const QString headers_only = tmp.write("cut.jpg", TempDir::read(jpeg).left(200));
    const QString empty = tmp.write("empty.png", "");
    // A signature and one absurd chunk: the decoder gives up without a word.
    const QString no_image =
        tmp.write("chunk.png", QByteArray("\x89PNG\r\n\x1a\nH1 \0", 12) + QByteArray(74, 'P'));
    // Wider than the codec library's resource policy allows (16000 pixels on Debian).
    const QString huge =
        tmp.write("huge.gif", QByteArray("GIF89a\xff\xff\x01\x00\x00\x00\x00"
                                         ",\x00\x00\x00\x00\xff\xff\x01\x00\x00\x02\x00;",
                                         24));
    const QString a_file = tmp.write("plain", "x");
    struct Case {
        QString input;
        QString output;
        QString expected; // a part of the error text, if it is known
    };
    const Case cases[] = {
        {truncated, tmp.file("o1.png"), truncated},
        {headers_only, tmp.file("o2.webp"), "`" + headers_only + "' holds no image"},
        {empty, tmp.file("o3.png"), "improper image header `" + empty + "'"},
        {no_image, tmp.file("o8.png"), "`" + no_image + "' holds no image that can be read"},
        {huge, tmp.file("o4.png"), huge},
        {tmp.path(), tmp.file("o5.png"), "unable to open image `" + tmp.path() + "'"},
        {good, tmp.file("missing/o6.png"), "No such file or directory"},
        {good, a_file + "/o7.png", "Not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        const QString format = QFileInfo(c.output).suffix().toUpper();
        const auto error = convert_image_file(c.input, c.output, format);
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->contains(c.expected)) << error->toStdString();
        EXPECT_FALSE(error->contains(" @ ")) << "no source location";
        EXPECT_FALSE(error->startsWith("test_image_converter")) << "no program name";
        EXPECT_FALSE(error->contains("vantrel-")) << "the user's path, not a stand-in";
        EXPECT_FALSE(QFileInfo::exists(c.output));
    }
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files).size(), 8) << "no stray temporary files";
}

// Content the codec library would hand to a vector renderer, a script
// interpreter, a text typesetter or a network fetch if it chose the decoder
// from the content; under an image name it must fail before any decoding.
TEST(ImageConversion, OnlyTheEightFormatsAreDecodedWhateverTheNameSays) {
    TempDir tmp;
    const QString secret = tmp.write("secret.png", half_transparent_png(4, 4));
    const QByteArray svg = "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
                           "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"8\" height=\"8\">"
                           "<image xlink:href=\"" +
                           secret.toUtf8() + "\" width=\"8\" height=\"8\"/></svg>\n";
    const std::pair<const char*, QByteArray> inputs[] = {
        {"svg", svg},
        {"mvg", "push graphic-context\nviewbox 0 0 8 8\nimage over 0,0 8,8 '" + secret.toUtf8() +
                    "'\npop graphic-context\n"},
        {"msl", "<?xml version=\"1.0\"?><image><read filename=\"" + secret.toUtf8() +
                    "\"/><write filename=\"" + tmp.file("msl-out.png").toUtf8() + "\"/></image>"},
        {"text", "just some text\n"},
        {"ps", "%!PS-Adobe-3.0\n0 0 moveto (x) show showpage\n"},
        {"pdf", "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n"},
        {"url", "https://example.com/a.png\n"},
        {"pam", pam_image(2, 2,
                          [](int, int) {
                              return Rgba{1, 2, 3, 255};
                          })},
    };
    const QString refusal = "is not a PNG, JPEG, ICO, BMP, GIF, TIFF, WebP or HEIC image";
    const QStringList before = QDir(tmp.path()).entryList(QDir::Files);
    const QStringList temp_before =
        QDir(QDir::tempPath()).entryList({"magick-*"}, QDir::Files | QDir::Hidden);
    for (const auto& [kind, bytes] : inputs) {
        SCOPED_TRACE(kind);
        const QString input = tmp.write(QStringLiteral("%1.png").arg(kind), bytes);
        for (const char* format : {"PNG", "WEBP"}) {
            const QString output =
                tmp.file(QStringLiteral("out-%1.%2").arg(kind, format).toLower());
            const auto error = convert_image_file(input, output, format);
            ASSERT_TRUE(error);
            EXPECT_EQ(*error, "`" + input + "' " + refusal);
            EXPECT_FALSE(QFileInfo::exists(output));
        }
        const ThumbnailOutcome preview = load_thumbnail(input);
        EXPECT_FALSE(preview.ok);
        EXPECT_TRUE(preview.error.contains(refusal)) << preview.error.toStdString();
    }
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files).size(),
              before.size() + qsizetype(std::size(inputs)))
        << "nothing written beside the inputs";
    EXPECT_EQ(QDir(QDir::tempPath()).entryList({"magick-*"}, QDir::Files | QDir::Hidden),
              temp_before)
        << "no temporary file left behind";
}

TEST(ImageConversion, WithoutTheHeifCodecHeicFailsEarlyAndWritesNothing) {
    TempDir tmp;
    const QString input = tmp.write("in.png", half_transparent_png(8, 8));
    QString heic_input;
    if (HEIF_ENABLED) {
        heic_input = tmp.file("real.heic");
        ASSERT_FALSE(convert_image_file(input, heic_input, "HEIC"));
    }
    override_heif_enabled(false);
    QString field;
    const ConversionOutcome outcome = run_image_conversion(input, tmp.file("out.png"), "HEIC",
                                                           [&](const QString& p) { field = p; });
    if (!heic_input.isEmpty()) {
        const ThumbnailOutcome preview = load_thumbnail(heic_input);
        EXPECT_FALSE(preview.ok);
        EXPECT_EQ(preview.error, heif_missing_text());
    }
    override_heif_enabled(std::nullopt);

    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.message, "Conversion failed: " + heif_missing_text());
    EXPECT_TRUE(heif_missing_text().contains("HEIF codec package"));
    EXPECT_EQ(field, tmp.file("out.heic")) << "the path is forced before the image is read";
    EXPECT_FALSE(QFileInfo::exists(field));
}

// A decoder that leaves alpha unset on an opaque image must not make the preview
// see-through: the freed memory the pixels land in is full of non-opaque bytes here.
TEST(ImagePreview, AnImageWithoutAlphaIsOpaqueWhateverItsMemoryHeld) {
    if (!HEIF_ENABLED)
        GTEST_SKIP() << "no HEIC codec";
    TempDir tmp;
    const QString input = tmp.write("red.png", png_image(40, 30, [](int, int) {
                                        return Rgba{220, 20, 20, 255};
                                    }));
    const QString heic = tmp.file("red.heic");
    ASSERT_FALSE(convert_image_file(input, heic, "HEIC"));
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        {
            std::vector<std::unique_ptr<char[]>> dirty;
            for (const std::size_t bytes : {9600, 19200, 38400, 76800}) {
                dirty.emplace_back(new char[bytes]);
                std::memset(dirty.back().get(), 0x11, bytes);
            }
        }
        const Thumbnail t = read_back(heic);
        bool opaque = true;
        for (qsizetype i = 3; i < t.rgba.size(); i += 4)
            opaque = opaque && static_cast<unsigned char>(t.rgba[i]) == 0xff;
        ASSERT_TRUE(opaque);
    }
}

// Closing the window asks a running conversion to stop: whether the stop comes
// before anything is read or while the encoder writes, the old output keeps its
// bytes and no temporary file is left beside it.
TEST(ImageConversion, AStoppedConversionLeavesTheOutputAsItWas) {
    TempDir tmp;
    const QString input = tmp.write(
        "big.png", png_image(3000, 2000, [](int x, int y) {
            return Rgba{std::uint8_t(x * 7), std::uint8_t(y * 3), std::uint8_t(x ^ y), 255};
        }));
    const QString output = tmp.write("old.webp", "the previous output");
    const auto file_count = [&tmp] {
        return QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden).size();
    };
    // The encoder writes into a hidden temporary file in the output's folder.
    const auto writing = [prefix = QFile::encodeName(tmp.path() + "/.")] {
        for (const QString& fd : QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::System)) {
            char target[4096];
            const ssize_t n = readlink(QFile::encodeName("/proc/self/fd/" + fd), target, 4096);
            if (n > 0 && QByteArray(target, n).startsWith(prefix))
                return true;
        }
        return false;
    };
    for (const bool while_writing : {false, true}) {
        SCOPED_TRACE(while_writing);
        std::atomic<bool> stop{!while_writing};
        std::thread stopper([&] {
            while (!stop && !writing())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            stop = true;
        });
        const auto error = convert_image_file(input, output, "WEBP", &stop);
        stop = true;
        stopper.join();
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(TempDir::read(output), "the previous output");
        EXPECT_EQ(file_count(), 2);
    }
}
