#include "common/pdf_document.h"
#include "support/temp_dir.h"
#include "text_to_pdf/pdf_probe.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace vantrel;
using vantrel::testing::TempDir;

TEST(ToWinAnsi, KeepsCp1252AndReplacesTheRestOnce) {
    const QString text = QStringLiteral("A\u00e9\u20ac\u2022\u2014\u6f22\t\U0001F600\u0081");
    // é is Latin-1, € • — are CP1252 bytes 0x80 0x95 0x97; the CJK letter, the
    // tab, the emoji (one code point, two UTF-16 units) and U+0081 each become one '?'.
    EXPECT_EQ(pdf::to_win_ansi(text), QByteArray("A\xe9\x80\x95\x97") + QByteArray(4, '?'));
}

TEST(TextWidth, UsesTheStandardFontMetrics) {
    EXPECT_DOUBLE_EQ(pdf::text_width("Courier", 11, QStringLiteral("a")), 6.6);
    EXPECT_DOUBLE_EQ(pdf::text_width("Times-Roman", 12, QStringLiteral(". 0")), 12.0);
    EXPECT_DOUBLE_EQ(pdf::text_width("Times-Bold", 12, QStringLiteral(".")), 3.0);
    EXPECT_DOUBLE_EQ(pdf::text_width("Helvetica", 10, QString()), 0.0);
    // A replaced character measures as the '?' that is drawn.
    EXPECT_DOUBLE_EQ(pdf::text_width("Times-Roman", 12, QStringLiteral("\u6f22")),
                     pdf::text_width("Times-Roman", 12, QStringLiteral("?")));
    EXPECT_THROW(pdf::text_width("Arial", 12, QStringLiteral("x")), pdf::PdfError);
}

TEST(PdfDocument, DrawsTextWhereAskedAndLinksToLaterPages) {
    TempDir tmp;
    const QString path = tmp.file("out.pdf");
    {
        pdf::Document doc;
        EXPECT_EQ(doc.add_page(), 0);
        doc.draw_text(0, "Times-Roman", 12, 72, 700, QStringLiteral("caf\u00e9 \u2013 na\u00efve"));
        doc.draw_centered_text(0, "Helvetica", 10, 306, 36, QStringLiteral("Page 1"));
        // The link is added before its target page exists.
        doc.add_link(0, {72, 688, 200, 700}, 1);
        EXPECT_EQ(doc.add_page(), 1);
        doc.draw_text(1, "Courier", 11, 100, 600, QStringLiteral("x \u6f22 y"));
        EXPECT_EQ(doc.page_count(), 2);
        EXPECT_THROW(doc.draw_text(2, "Courier", 11, 0, 0, QStringLiteral("x")), pdf::PdfError);
        EXPECT_THROW(doc.draw_text(0, "Wingdings", 11, 0, 0, QStringLiteral("x")), pdf::PdfError);
        doc.save(path);
    }
    const QStringList pages = vantrel::testing::pdf_page_texts(path);
    ASSERT_EQ(pages.size(), 2);
    EXPECT_TRUE(pages[0].contains(QStringLiteral("caf\u00e9 \u2013 na\u00efve")))
        << pages[0].toStdString();
    EXPECT_TRUE(pages[1].contains(QStringLiteral("x ? y"))) << pages[1].toStdString();

    const auto words = vantrel::testing::pdf_words(path);
    ASSERT_FALSE(words.empty());
    EXPECT_NEAR(words[0].x_min, 72, 0.5);
    const auto footer = std::find_if(words.begin(), words.end(),
                                     [](const auto& w) { return w.text == QLatin1String("Page"); });
    ASSERT_NE(footer, words.end());
    const double footer_width = pdf::text_width("Helvetica", 10, QStringLiteral("Page 1"));
    EXPECT_NEAR(footer->x_min, 306 - footer_width / 2, 0.5);

    const auto links = vantrel::testing::pdf_links(path);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].page, 0);
    EXPECT_EQ(links[0].target_page, 1);
    EXPECT_TRUE(links[0].fit);
    EXPECT_TRUE(links[0].borderless);
    EXPECT_DOUBLE_EQ(links[0].bottom, 688);
    EXPECT_DOUBLE_EQ(links[0].right, 200);
}

TEST(PdfDocument, AWordWiderThanThePageIsCutAtItsEdge) {
    TempDir tmp;
    const QString path = tmp.file("wide.pdf");
    pdf::Document doc;
    doc.add_page();
    // Far beyond libharu's 65535-byte string limit.
    doc.draw_text(0, "Courier", 10, 72, 700, QString(70000, QLatin1Char('x')));
    doc.save(path);
    const QString text = vantrel::testing::pdf_page_texts(path).value(0).trimmed();
    // Courier 10: 6 points a glyph, 540 points from x = 72 to the edge at 612.
    EXPECT_EQ(text, QString(90, QLatin1Char('x')));
}

TEST(PdfDocument, FailedSaveLeavesNothingAndKeepsAnOldFile) {
    TempDir tmp;
    pdf::Document doc;
    doc.add_page();
    const QString missing_dir = tmp.file("no/such/dir/out.pdf");
    EXPECT_THROW(doc.save(missing_dir), pdf::PdfError);
    EXPECT_FALSE(QFile::exists(missing_dir));

    // A link to a page that never exists makes the save fail before anything is written.
    const QString existing = tmp.write("old.pdf", "old content");
    doc.add_link(0, {0, 0, 10, 10}, 5);
    EXPECT_THROW(doc.save(existing), pdf::PdfError);
    EXPECT_EQ(TempDir::read(existing), QByteArray("old content"));
}
