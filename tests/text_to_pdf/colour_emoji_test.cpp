#include "common/font_faces.h"
#include "common/pdf_document.h"
#include "support/temp_dir.h"
#include "text_to_pdf/pdf_probe.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>

#include <algorithm>
#include <cstdlib>

using namespace vantrel;
using vantrel::testing::run_tool;
using vantrel::testing::TempDir;

namespace {

// Pixels of page 1 (72 dpi) inside a rectangle in PDF points whose colour is far from
// any grey.
int colourful(const QString& pdf, double left, double bottom, double right, double top) {
    TempDir tmp;
    const QString base = tmp.file("page");
    QProcess::execute(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"),
                                                   QStringLiteral("-singlefile"), pdf, base});
    const QByteArray ppm = TempDir::read(base + QStringLiteral(".ppm"));
    // "P6\n612 792\n255\n" then three bytes a pixel.
    const QList<QByteArray> head = ppm.left(32).split('\n');
    if (head.size() < 3 || head[0] != "P6")
        return -1;
    const int width = head[1].split(' ').value(0).toInt();
    const qsizetype offset = head[0].size() + head[1].size() + head[2].size() + 3;
    int count = 0;
    for (int y = static_cast<int>(792 - top); y < static_cast<int>(792 - bottom); ++y)
        for (int x = static_cast<int>(left); x < static_cast<int>(right); ++x) {
            const auto* p = reinterpret_cast<const unsigned char*>(ppm.constData()) + offset +
                            (static_cast<qsizetype>(y) * width + x) * 3;
            if (std::abs(p[0] - p[1]) > 60 || std::abs(p[1] - p[2]) > 60 ||
                std::abs(p[0] - p[2]) > 60)
                ++count;
        }
    return count;
}

struct Images {
    int placed = 0;
    QSet<QString> objects;
};

// The pictures pdfimages lists on pages [first, last] (all when 0).
Images images_of(const QString& pdf, int first = 0, int last = 0) {
    QStringList args = {QStringLiteral("-list"), pdf};
    if (first > 0)
        args = QStringList{QStringLiteral("-f"), QString::number(first), QStringLiteral("-l"),
                           QString::number(last)} +
               args;
    Images out;
    for (const QString& row :
         run_tool(QStringLiteral("pdfimages"), args).split(QLatin1Char('\n')).mid(2)) {
        const QStringList fields = row.simplified().split(QLatin1Char(' '));
        if (fields.value(2) == QLatin1String("image")) {
            ++out.placed;
            out.objects.insert(fields.value(10));
        }
    }
    return out;
}

} // namespace

// Emoji sequences are one glyph of the colour face; what is text by default stays in
// the text faces. The colour font is one of the installed packages.
TEST(ShapeLine, EmojiSequencesAreOneColourGlyphAndTextSymbolsStayText) {
    const int colour = pdf::faces::colour_face();
    ASSERT_NE(colour, pdf::faces::NONE) << "no colour emoji font installed";
    const struct {
        const char* text;
        bool in_colour;
    } cases[] = {
        {"\U0001F600", true},                                 // 😀
        {"\U0001F44D\U0001F3FD", true},                       // 👍🏽 skin tone
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467", true}, // 👨‍👩‍👧 family
        {"\U0001F1E9\U0001F1EA", true},                       // 🇩🇪
        {"1\uFE0F\u20E3", true},                              // 1️⃣ keycap
        {"\u2764\uFE0F", true},                               // ❤️ asked for
        {"\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F", true}, // England
        {"\U0001F469\U0001F3FD\u200D\U0001F4BB", true}, // 👩🏽‍💻
        {"\u2764", false},                              // ❤ text by default
        {"\u2714", false},                              // ✔
        {"\U0001F600\uFE0E", false},                    // asked for text
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const pdf::ShapedLine line = pdf::shape_line("Helvetica", text, pdf::Direction::Auto);
        ASSERT_EQ(line.runs.size(), 1u) << c.text;
        EXPECT_EQ(line.runs[0].face == colour, c.in_colour) << c.text;
        if (c.in_colour) {
            EXPECT_EQ(line.runs[0].glyphs.size(), 1u) << c.text;
        }
        EXPECT_TRUE(line.missing.empty()) << c.text;
    }
    // Only emoji come from the colour face: a digit next to one does not.
    const pdf::ShapedLine mixed =
        pdf::shape_line("Helvetica", QStringLiteral("1\U0001F600 2"), pdf::Direction::Auto);
    ASSERT_EQ(mixed.runs.size(), 3u);
    EXPECT_NE(mixed.runs[0].face, colour);
    EXPECT_EQ(mixed.runs[1].face, colour);
    EXPECT_NE(mixed.runs[2].face, colour);
}

// A colour emoji is painted in colour on the text's line, each glyph's picture is in
// the file once however often it is drawn, and copying gives the emoji back.
TEST(PdfDocument, ColourEmojiArePaintedOnceEachAndCopyAsText) {
    ASSERT_NE(pdf::faces::colour_face(), pdf::faces::NONE) << "no colour emoji font installed";
    TempDir tmp;
    const QString path = tmp.file("emoji.pdf");
    const QString line = QStringLiteral("a \U0001F600 b \U0001F44D\U0001F3FD \U0001F600");
    pdf::Document doc;
    doc.add_page();
    doc.draw_text(0, "Helvetica", 24, 72, 700, line);
    doc.draw_text(0, "Helvetica", 24, 72, 600, line);
    // In a right-to-left line too, the emoji's text spans the emoji's width.
    doc.draw_text(0, "Helvetica", 24, 72, 500,
                  QStringLiteral("\u05e9\u05dc\u05d5\u05dd \U0001F600"));
    doc.save(path);
    const auto words = vantrel::testing::pdf_words(path);
    const auto in_rtl = std::find_if(words.begin(), words.end(), [](const auto& w) {
        return w.text == QStringLiteral("\U0001F600") && w.y_min > 792 - 530;
    });
    ASSERT_NE(in_rtl, words.end());
    EXPECT_NEAR(in_rtl->x_max - in_rtl->x_min,
                pdf::text_width("Helvetica", 24, QStringLiteral("\U0001F600")), 1);

    EXPECT_EQ(run_tool(QStringLiteral("pdftotext"), {path, QStringLiteral("-")}).count(line), 2);

    const Images images = images_of(path);
    EXPECT_EQ(images.placed, 7);
    EXPECT_EQ(images.objects.size(), 2);

    // In colour, right of "a ", between the line's ascent and descent.
    const double start = 72 + pdf::text_width("Helvetica", 24, QStringLiteral("a "));
    EXPECT_GT(colourful(path, start, 700 - 7, 612, 700 + 24), 300);
    EXPECT_EQ(colourful(path, 0, 700 + 24, 612, 792), 0);
    EXPECT_EQ(colourful(path, 0, 600 + 24, 612, 700 - 7), 0);
    EXPECT_EQ(colourful(path, 0, 550, start - 1, 792), 0);
}

// A page whose first drawing is a colour emoji: the page's white paper goes under it,
// not over it.
TEST(PdfDocument, AColourEmojiFirstOnAPageIsKept) {
    ASSERT_NE(pdf::faces::colour_face(), pdf::faces::NONE) << "no colour emoji font installed";
    TempDir tmp;
    const QString path = tmp.file("first.pdf");
    pdf::Document doc;
    doc.add_page();
    doc.draw_text(0, "Helvetica", 24, 72, 700, QStringLiteral("\U0001F600 a"));
    doc.save(path);
    EXPECT_GT(colourful(path, 72, 700 - 7, 612, 700 + 24), 300);
}

// More distinct emoji than the writer keeps pictures of in memory: one drawn again
// after that is still written into the file once.
TEST(PdfDocument, AColourEmojiDrawnAgainLaterIsWrittenOnce) {
    ASSERT_NE(pdf::faces::colour_face(), pdf::faces::NONE) << "no colour emoji font installed";
    TempDir tmp;
    const QString path = tmp.file("many.pdf");
    pdf::Document doc;
    doc.draw_text(doc.add_page(), "Helvetica", 12, 72, 700, QStringLiteral("\U0001F600"));
    doc.add_page();
    // Pictographs up to U+1F5FF, 😀 not among them.
    for (char32_t row = 0x1F300; row < 0x1F600; row += 16) {
        QString line;
        for (char32_t cp = row; cp < row + 16; ++cp)
            line += QString::fromUcs4(&cp, 1) + QLatin1Char(' ');
        doc.draw_text(1, "Helvetica", 12, 72, 760 - (row - 0x1F300) / 16 * 15.0, line);
    }
    doc.draw_text(doc.add_page(), "Helvetica", 12, 72, 700, QStringLiteral("\U0001F600"));
    doc.save(path);
    ASSERT_GT(images_of(path, 2, 2).objects.size(), 300);
    const Images last = images_of(path, 3, 3);
    EXPECT_EQ(last.placed, 1);
    EXPECT_EQ(last.objects, images_of(path, 1, 1).objects);
}

// Without a colour font, emoji are drawn as today: in the outline fonts that have
// them, as text, with no pictures.
TEST(TextToPdfCli, WithoutAColourFontEmojiAreDrawnInOutlineFonts) {
    TempDir tmp;
    const QString config = tmp.write("fonts.conf", R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>
  <selectfont><rejectfont><pattern><patelt name="color"><bool>true</bool></patelt></pattern>
  </rejectfont></selectfont>
</fontconfig>
)");
    const QString input = tmp.write("emoji.txt", "a \U0001F600 b \U0001F680\n");
    const QString output = tmp.file("emoji.pdf");
    QProcess proc;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FONTCONFIG_FILE"), config);
    proc.setProcessEnvironment(env);
    proc.start(qEnvironmentVariable("VANTREL_CLI"),
               {QStringLiteral("text-to-pdf"), input, QStringLiteral("--output"), output});
    proc.waitForFinished(60000);
    ASSERT_EQ(proc.exitCode(), 0) << proc.readAllStandardError().toStdString();
    EXPECT_EQ(images_of(output).placed, 0);
    const QString text = run_tool(QStringLiteral("pdftotext"), {output, QStringLiteral("-")});
    EXPECT_TRUE(text.contains(QStringLiteral("\U0001F600")) &&
                text.contains(QStringLiteral("\U0001F680")))
        << text.toStdString();
    const QString fonts = run_tool(QStringLiteral("pdffonts"), {output});
    EXPECT_TRUE(fonts.contains(QStringLiteral("DejaVuSans"))) << fonts.toStdString();
    EXPECT_TRUE(fonts.contains(QStringLiteral("Symbola"))) << fonts.toStdString();
}
