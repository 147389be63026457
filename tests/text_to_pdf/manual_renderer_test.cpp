/*
 * Renders whole manuals into a temporary directory with render_manual, then reads the finished PDF
 * back as words, links, outline entries and page texts and compares those with the input. Page
 * indexes from the probe start at 0 while printed footers start at 1, so index 0 is the cover, 1
 * the first contents page and, with one contents page, 2 the first content page. Positions are in
 * points; word tops grow down the page, whereas link rectangles are measured upwards. Log records
 * are taken by a capture set up before the render.
 */
#include "common/pdf_document.h"
#include "support/temp_dir.h"
#include "text_to_pdf/log_capture.h"
#include "text_to_pdf/manual_renderer.h"
#include "text_to_pdf/pdf_probe.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include <cmath>
#include <map>

using namespace vantrel;
using vantrel::testing::LogCapture;
using vantrel::testing::PdfWord;
using vantrel::testing::TempDir;

namespace {

// The place in the list gives the heading level, the first pattern being level 1. The space after
// the hashes keeps "^# " from matching a line that starts with "## ".
const QStringList HEADERS = {QStringLiteral("^# "), QStringLiteral("^## "),
                             QStringLiteral("^### ")};
// The dash and star patterns match without a following space, while a number needs both its dot
// and a space, so "1. x" is an item and "1.5" is not.
const QStringList BULLETS = {QStringLiteral("^-"), QStringLiteral("^\\*"),
                             QStringLiteral("^\\d+\\. ")};

// VANTREL_FIXTURES_DIR has to be a string literal, because it is joined to the path by literal
// concatenation at compile time.
QString fixture(const char* name) {
    return QStringLiteral(VANTREL_FIXTURES_DIR "/text_to_pdf/") + QLatin1String(name);
}

// The words of one page, joined by spaces in reading order.
QString page_text(const std::vector<PdfWord>& words, int page) {
    // Line breaks and gaps both become one space, so an expected text may run across lines. The
    // footer comes last in this order, which is why the tests look for " Page N" at the end.
    QStringList out;
    for (const PdfWord& w : words)
        if (w.page == page)
            out << w.text;
    return out.join(' ');
}

// Matches a whole word, including any punctuation attached to it, and takes the first hit on the
// page. The pointer leads into the caller's vector and is valid only as long as that vector is
// neither changed nor destroyed.
const PdfWord* find_word(const std::vector<PdfWord>& words, int page, const QString& text) {
    for (const PdfWord& w : words)
        if (w.page == page && w.text == text)
            return &w;
    return nullptr;
}

// A day below 10 is padded with a zero, so day 4 gives "04", and the month is spelled out in
// English.
TEST(CoverDate, MonthDayWithTwoDigitsYear) {
    EXPECT_EQ(format_cover_date(QDate(2026, 12, 4)), "December 04, 2026");
    EXPECT_EQ(format_cover_date(QDate(2025, 5, 11)), "May 11, 2025");
}

TEST(RenderManual, MixedInputsGiveCoverLinkedContentsAndNumberedPages) {
    TempDir tmp;
    const QString out = tmp.file("manual.pdf");
    const QStringList inputs = {fixture("guide.md"), fixture("settings.json"),
                                fixture("people.csv")};
    LogCapture log;
    render_manual(inputs, HEADERS, BULLETS, out);

    const QStringList records = log.records();
    // Looked up by its text because other records may come before it. The assertion below matters
    // for the slice after it: a missing record gives -1, and mid(cover + 1, 3) would then quietly
    // start at record 0.
    const qsizetype cover = records.indexOf("INFO - Rendering cover page");
    ASSERT_GE(cover, 0) << records.join('\n').toStdString();
    EXPECT_EQ(records.mid(cover + 1, 3), (QStringList{"INFO - Preprocessing file: " + inputs[0],
                                                      "INFO - Preprocessing file: " + inputs[1],
                                                      "INFO - Preprocessing file: " + inputs[2]}));
    EXPECT_EQ(records.last(), "INFO - PDF conversion successful: " + out);

    const auto words = vantrel::testing::pdf_words(out);
    EXPECT_EQ(page_text(words, 0),
              "Vantrel Kelpwise User Manual Version: May 11, 2025 Generated: " +
                  format_cover_date(QDate::currentDate()) + " Page 1");
    const PdfWord* title = find_word(words, 0, "Vantrel");
    ASSERT_TRUE(title);
    // A centred line starts at the middle of the page, 306, less half its width. The width is that
    // of both words together, although only the first word's left edge is looked up.
    EXPECT_NEAR(title->x_min,
                306 - pdf::text_width("Times-Bold", 28, QStringLiteral("Vantrel Kelpwise")) / 2,
                0.5);

    const QString contents = page_text(words, 1);
    EXPECT_TRUE(contents.startsWith("Table of Contents guide.md ")) << contents.toStdString();
    EXPECT_TRUE(contents.endsWith(" Page 2"));
    const QString first_content = page_text(words, 2);
    EXPECT_TRUE(first_content.startsWith("guide.md Getting Started This guide shows"))
        << first_content.toStdString();
    EXPECT_TRUE(first_content.contains("• Check the log afterwards."));
    EXPECT_TRUE(first_content.contains("\"city\": \"Zürich\""));
    EXPECT_TRUE(first_content.contains("Doe, Jane, says \"hi\" and more"));
    EXPECT_TRUE(first_content.endsWith(" Page 3"));

    const PdfWord* heading = find_word(words, 2, "Installation");
    ASSERT_TRUE(heading);
    EXPECT_NEAR(heading->x_min, 72, 0.5);
    const PdfWord* code = find_word(words, 2, "vantrel");
    ASSERT_TRUE(code);
    // The code word stands 80 points inside the 72-point margin, at x = 152.
    EXPECT_NEAR(code->x_min, 72 + 4 * 20, 0.5);

    // Every entry links to the content page; each rectangle starts at the entry's
    // indent, covers its title only and lies below the baseline.
    const auto links = vantrel::testing::pdf_links(out);
    // Stops the test before links[0] and links[2] are read from a list that is too short.
    ASSERT_GE(links.size(), 6u);
    for (const auto& link : links) {
        EXPECT_EQ(link.page, 1);
        EXPECT_EQ(link.target_page, 2);
        EXPECT_TRUE(link.top_of_page);
        EXPECT_TRUE(link.borderless);
        EXPECT_NEAR(link.top - link.bottom, 12, 0.01);
    }
    EXPECT_NEAR(links[0].left, 72, 0.01);
    // The right edge follows the measured width of the title, so the dots and the page number
    // after it are not part of the link.
    EXPECT_NEAR(links[0].right, 72 + pdf::text_width("Times-Bold", 12, QStringLiteral("guide.md")),
                0.01);
    // The top comes to 644 points above the foot of the page; with the height of 12 checked above,
    // the rectangle ends at 632.
    EXPECT_NEAR(links[0].top, 680 - 24 - 12, 0.01);
    // One level below the top adds one step of 15 points, giving x = 87. Index 2 comes after the
    // file name and the first heading.
    EXPECT_NEAR(links[2].left, 72 + 15, 0.01); // "Installation", level 2
}

// The file name takes an entry of its own, so 34 headings make 35 entries. The first contents page
// holds 34 of them, the file name and headings 1 to 33, and heading 34 moves to the next page.
TEST(RenderManual, ThirtyFifthEntryOpensASecondContentsPageStillFootedPageTwo) {
    TempDir tmp;
    QByteArray text;
    for (int i = 1; i <= 34; ++i)
        text += "# Heading " + QByteArray::number(i) + "\n";
    const QString input = tmp.write("many.md", text);
    const QString out = tmp.file("many.pdf");
    render_manual({input}, HEADERS, BULLETS, out);

    const auto words = vantrel::testing::pdf_words(out);
    const QString first = page_text(words, 1);
    const QString second = page_text(words, 2);
    EXPECT_TRUE(first.contains("Heading 33 ")) << first.toStdString();
    EXPECT_FALSE(first.contains("Heading 34 "));
    EXPECT_TRUE(first.endsWith(" Page 2"));
    EXPECT_TRUE(second.startsWith("Heading 34 ")) << second.toStdString();
    // Both contents pages carry the printed number 2, so a longer contents does not shift the
    // numbers of the content.
    EXPECT_TRUE(second.endsWith(" Page 2"));
    // Content is numbered from 3 whatever the length of the contents.
    EXPECT_TRUE(page_text(words, 3).startsWith("many.md Heading 1 "));
    EXPECT_TRUE(page_text(words, 3).endsWith(" Page 3"));
    // 24 + 8 points per heading: page 3 holds the file name and 18 headings.
    EXPECT_TRUE(first.contains(QRegularExpression(R"(Heading 18 \.+ 3 Heading 19 \.+ 4 )")));
    // links[0] belongs to the file name, so links[n] belongs to heading n. With the extra contents
    // page, the index of a content page happens to equal its printed number: heading 18 leads to
    // index 3, printed 3, and heading 19 to index 4, printed 4.
    const auto links = vantrel::testing::pdf_links(out);
    ASSERT_EQ(links.size(), 35u);
    EXPECT_EQ(links[18].target_page, 3);
    EXPECT_EQ(links[19].target_page, 4);
    EXPECT_EQ(links[34].page, 2);
    EXPECT_TRUE(page_text(words, 4).startsWith("Heading 19 "));
    EXPECT_TRUE(page_text(words, 4).endsWith(" Page 4"));
}

TEST(RenderManual, EveryCharacterDrawnNoLineOverAnotherNothingOffThePage) {
    TempDir tmp;
    QByteArray item = "- A bullet that wraps:";
    for (int i = 1; i <= 60; ++i)
        item += " w" + QByteArray::number(i);
    // One word without spaces, far wider than a line, has to be broken between characters. As a
    // heading it is printed in the contents as well as in the content.
    const QByteArray huge(5000, 'W');
    const QString input = tmp.write(
        "scripts.md", "# Введение, Ελληνικά и 中文标题\n"
                      "Обычный абзац. Ελληνικό κείμενο. 汉字测试。 Zażółć ✓ \u0378\n\n" +
                          item + "\n- short one \u0378\n\n" + QByteArray(30, ' ') + "deep code " +
                          QByteArray(200, 'x') + " end\n\n# " + huge + "\n");
    const QString out = tmp.file("scripts.pdf");
    LogCapture log;
    render_manual({input}, HEADERS, BULLETS, out);

    // Joining the pages lets the counts below cover words that are split over a page break. They
    // rely on "W" and "x" occurring nowhere else in the manual, cover included.
    const QString text = vantrel::testing::pdf_page_texts(out).join(QLatin1Char('\n'));
    for (const char* expected :
         {"Введение, Ελληνικά и 中文标题", "Обычный абзац.",
          "Ελληνικό κείμενο. 汉字测试。 Zażółć ✓ \u0378", "• short one \u0378"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected;
    EXPECT_EQ(text.count(QLatin1Char('W')), 2 * 5000); // contents and content, nothing cut
    EXPECT_EQ(text.count(QLatin1Char('x')), 200);
    const QStringList warnings = log.records().filter(QStringLiteral("had no font"));
    // U+0378 is an unassigned code point that stands once in the paragraph and once in the short
    // item, hence 2 characters but 1 distinct. The text read back above still holds the character
    // itself, though a "?" is drawn.
    EXPECT_EQ(warnings,
              QStringList{"WARNING - 2 characters (1 distinct) had no font and were drawn as "
                          "\"?\": U+0378"});

    const auto words = vantrel::testing::pdf_words(out);
    std::map<double, int> item_lines; // top of each line of the wrapped bullet
    for (const PdfWord& w : words) {
        EXPECT_GE(w.x_min, 0) << w.text.toStdString();
        EXPECT_LE(w.x_max, pdf::PAGE_WIDTH) << w.text.toStdString();
        EXPECT_GE(w.y_min, 0) << w.text.toStdString();
        EXPECT_LE(w.y_max, pdf::PAGE_HEIGHT) << w.text.toStdString();
        // Picks out w1 to w60 and skips "wraps:". Tops are rounded to hundredths so that the words
        // of one line share a key, and the map then yields the lines from top to bottom.
        if (w.text.contains(QRegularExpression(QStringLiteral("^w\\d+$"))))
            item_lines[std::round(w.y_min * 100) / 100] = w.page;
    }
    ASSERT_GE(item_lines.size(), 2u);
    // Far enough above the page for the first line to pass the spacing check, as its top is at
    // least 0.
    double previous = -100;
    for (const auto& [top, page] : item_lines) {
        EXPECT_GE(top - previous, 12 - 0.01);
        previous = top;
    }
}

// Right-to-left paragraphs and list items are set from the right margin, bullet on
// the right; the outline mirrors the contents with their levels.
TEST(RenderManual, RightToLeftParagraphsFromTheRightAndAnOutlineOfTheContents) {
    TempDir tmp;
    const QString input =
        tmp.write("rtl.md", "# \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d\n## Second level\n"
                            "- \xd7\x90\xd7\x91\xd7\x92 item\n\nplain left\n### Third\n");
    const QString out = tmp.file("rtl.pdf");
    render_manual({input}, HEADERS, BULLETS, out);
    const auto words = vantrel::testing::pdf_words(out);
    const PdfWord* bullet = find_word(words, 2, QStringLiteral("\u2022"));
    // find_word compares whole words, so this finds the letter only if the probe reports it as a
    // word of its own, apart from the letters that follow it.
    const PdfWord* alef = find_word(words, 2, QStringLiteral("\u05d0"));
    const PdfWord* plain = find_word(words, 2, QStringLiteral("plain"));
    ASSERT_TRUE(bullet && alef && plain);
    EXPECT_NEAR(bullet->x_max, pdf::PAGE_WIDTH - 72, 0.5);
    // The item's text ends to the left of its bullet, the mirror image of a left-to-right item.
    EXPECT_LT(alef->x_max, bullet->x_min);
    EXPECT_NEAR(plain->x_min, 72, 0.5);

    const auto outline = vantrel::testing::pdf_outline(out);
    ASSERT_EQ(outline.size(), 4u);
    EXPECT_EQ(outline[0].title, "rtl.md");
    EXPECT_EQ(outline[1].title, QStringLiteral("\u05e9\u05dc\u05d5\u05dd"));
    EXPECT_EQ(outline[2].title, "Second level");
    EXPECT_EQ(outline[3].title, "Third");
    std::vector<int> levels;
    for (const auto& entry : outline) {
        levels.push_back(entry.level);
        EXPECT_EQ(entry.target_page, 2) << entry.title.toStdString();
    }
    // The file name shares level 1 with the "#" heading below it, so the list starts with two
    // ones.
    EXPECT_EQ(levels, (std::vector<int>{1, 1, 2, 3}));
}

// An ASCII manual of 15 pages breaks its lines and pages exactly where the standard
// fonts' metrics put them: the expected pages were made with those metrics.
TEST(RenderManual, AsciiTextKeepsItsLineAndPageBreaks) {
    TempDir tmp;
    const QString out = tmp.file("ascii.pdf");
    render_manual({fixture("ascii_layout.md")}, HEADERS, BULLETS, out);
    QStringList pages = vantrel::testing::pdf_page_texts(out);
    ASSERT_EQ(pages.size(), 15);
    pages.removeFirst(); // the cover, with today's date
    QStringList got;
    for (const QString& page : pages) {
        QStringList lines;
        // Blank lines are dropped and runs of spaces squeezed to one, so the comparison depends on
        // where lines and pages break and not on the spacing within a line.
        for (const QString& line : page.split(QLatin1Char('\n')))
            if (!line.trimmed().isEmpty())
                lines << line.simplified();
        got << lines.join(QLatin1Char('\n'));
    }
    const QString expected =
        QString::fromUtf8(TempDir::read(fixture("ascii_layout.pages"))).trimmed();
    // The fixture separates pages by a form feed on a line of its own.
    const QStringList want = expected.split(QStringLiteral("\n\f\n"));
    ASSERT_EQ(got.size(), want.size());
    // With the cover removed, index 0 is the second page of the PDF, hence i + 2 in the message.
    for (qsizetype i = 0; i < want.size(); ++i)
        EXPECT_EQ(got[i], want[i]) << "page " << i + 2;
}

// A lone "{" is not valid JSON. The failure does not stop the render: the message takes the place
// of the file's content, and the contents page is still made, with just its title and footer.
TEST(RenderManual, FailedFilesShowTheirErrorAndNoEntry) {
    TempDir tmp;
    const QString bad = tmp.write("bad.json", "{");
    const QString out = tmp.file("errors.pdf");
    render_manual({bad}, HEADERS, BULLETS, out);
    const auto words = vantrel::testing::pdf_words(out);
    EXPECT_EQ(page_text(words, 1), "Table of Contents Page 2");
    EXPECT_TRUE(page_text(words, 2).startsWith("[Error processing bad.json: "));
    EXPECT_TRUE(vantrel::testing::pdf_links(out).empty());
}

// The parent directories do not exist, and the render is expected to throw rather than create
// them.
TEST(RenderManual, UnwritableOutputFailsAndLeavesNoFile) {
    TempDir tmp;
    const QString out = tmp.file("missing/dir/manual.pdf");
    EXPECT_THROW(render_manual({fixture("guide.md")}, HEADERS, BULLETS, out), pdf::PdfError);
    EXPECT_FALSE(QFile::exists(out));
}

} // namespace
