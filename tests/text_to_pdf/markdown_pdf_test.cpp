/*
 * Renders short Markdown texts to PDF with the Markdown reader switched on, except in the last
 * test, and checks what arrives on the page. Most layout checks compare the x positions of words
 * with each other instead of with fixed margins, so they survive a change of margin. Outline, raw
 * PDF objects and log records cover what the words cannot show. The helpers search from page index
 * 2 on, past the cover and the contents.
 */
#include "common/pattern_list.h"
#include "support/temp_dir.h"
#include "text_to_pdf/log_capture.h"
#include "text_to_pdf/manual_renderer.h"
#include "text_to_pdf/pdf_probe.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <cmath>

using namespace vantrel;
using vantrel::testing::LogCapture;
using vantrel::testing::pdf_words;
using vantrel::testing::PdfWord;
using vantrel::testing::TempDir;

namespace {

// Renders one Markdown text, read as Markdown, and returns the PDF's path.
QString render(TempDir& tmp, const QByteArray& markdown, bool read_markdown = true) {
    // The file name is fixed: it turns up as the first outline entry and in the log message. A
    // second call with the same TempDir would write to the same two paths.
    const QString input = tmp.write("doc.md", markdown);
    const QString out = tmp.file("doc.pdf");
    render_manual({input}, split_patterns(DEFAULT_HEADER_PATTERNS),
                  split_patterns(DEFAULT_BULLET_PATTERNS), out, {}, read_markdown);
    return out;
}

// The first word on the content pages with this text.
const PdfWord* word(const std::vector<PdfWord>& words, const QString& text) {
    // A heading is printed in the contents too, and without the page test that copy would be found
    // first, with the wrong position.
    for (const PdfWord& w : words)
        if (w.page >= 2 && w.text == text)
            return &w;
    return nullptr;
}

// Gives the left edge of the first match. A missing word is recorded as a failure and yields -1,
// so the test goes on without following a null pointer.
double x_of(const std::vector<PdfWord>& words, const QString& text) {
    const PdfWord* w = word(words, text);
    EXPECT_NE(w, nullptr) << text.toStdString();
    return w ? w->x_min : -1;
}

TEST(MarkdownPdf, TableKeepsItsColumns) {
    TempDir tmp;
    const QString out =
        render(tmp, "| Option | Meaning |\n|---|---|\n"
                    "| alpha | first letter |\n"
                    "| betagammadelta | the second one, with words enough to "
                    "wrap inside its cell, which it does because the rest of the page is not wide "
                    "enough for all of them; the last one is narrow |\n");
    const auto words = pdf_words(out);
    // Each column starts at one x, whatever the lengths of the cells before it.
    EXPECT_NEAR(x_of(words, "Option"), x_of(words, "alpha"), 0.5);
    EXPECT_NEAR(x_of(words, "alpha"), x_of(words, "betagammadelta"), 0.5);
    EXPECT_NEAR(x_of(words, "Meaning"), x_of(words, "first"), 0.5);
    EXPECT_NEAR(x_of(words, "first"), x_of(words, "the"), 0.5);
    // Both words start their cells, so this is the distance between the two columns; it has to
    // leave room for the long word in the first one.
    EXPECT_GT(x_of(words, "first"), x_of(words, "betagammadelta") + 40);
    // The long cell wraps within its column: its last word sits lower, at the column.
    const PdfWord* narrow = word(words, "narrow");
    ASSERT_NE(narrow, nullptr);
    // Tops grow down the page, so a larger y_min means a lower line. The margin of 5 points rules
    // out mere differences within one line.
    EXPECT_GT(narrow->y_min, word(words, "the")->y_min + 5);
    // At or right of the column's edge, not exactly on it, because the last word need not be the
    // first of its line.
    EXPECT_GE(narrow->x_min, x_of(words, "first") - 0.5);
    // The pipes are table syntax; finding one would mean that a row was printed as plain text.
    EXPECT_FALSE(vantrel::testing::pdf_page_texts(out).join("").contains("|"));
}

TEST(MarkdownPdf, CodeBlockKeepsIndentationInCourier) {
    TempDir tmp;
    // The two indented names have ten letters each, i being a narrow letter and w a wide one, so a
    // proportional font would give them clearly different widths.
    const QString out = render(tmp, "Text before.\n\n```python\n# not a heading\nif x:\n"
                                    "    iiiiiiiiii = 1\n    wwwwwwwwww = 2\n```\n");
    const auto words = pdf_words(out);
    // Leading spaces kept: four Courier spaces of 6 points at size 10.
    EXPECT_NEAR(x_of(words, "iiiiiiiiii") - x_of(words, "if"), 24, 0.5);
    // Monospaced: narrow and wide letters take the same room.
    const PdfWord* narrow = word(words, "iiiiiiiiii");
    const PdfWord* wide = word(words, "wwwwwwwwww");
    ASSERT_TRUE(narrow && wide);
    // At 6 points a letter both words are 60 points wide.
    EXPECT_NEAR(narrow->x_max - narrow->x_min, wide->x_max - wide->x_min, 0.5);
    // The comment is code: no contents entry for it, the fence not printed.
    for (const auto& e : vantrel::testing::pdf_outline(out))
        EXPECT_NE(e.title, "not a heading");
    // Looks for the fence together with its language name, which would come out as one word if the
    // line were printed.
    EXPECT_EQ(word(words, "```python"), nullptr);
}

TEST(MarkdownPdf, NestedListIndentsAndComesBackOut) {
    TempDir tmp;
    // Two spaces lead to the second level and four to the third. The task item after the blank
    // line belongs to the outer list again.
    const QString out = render(tmp, "- first\n  - inner\n    1. deepest\n- second\n\n"
                                    "- [x] ticked\n\nAfter the list.\n");
    const auto words = pdf_words(out);
    const double first = x_of(words, "first");
    // The positions are those of the item texts, not of their markers, so each deeper level has to
    // move the text itself by more than 10 points.
    EXPECT_GT(x_of(words, "inner"), first + 10);
    EXPECT_GT(x_of(words, "deepest"), x_of(words, "inner") + 10);
    EXPECT_NEAR(x_of(words, "second"), first, 0.5);
    EXPECT_NEAR(x_of(words, "ticked"), first, 0.5);
    EXPECT_LT(x_of(words, "After"), first - 10);
    // Markers hang left of their text.
    EXPECT_LT(x_of(words, "1."), x_of(words, "deepest"));
    // The ticked box replaces the typed "[x]" as the item's marker.
    EXPECT_NE(word(words, "\u2611"), nullptr);
}

TEST(MarkdownPdf, LinksCarryWebAddressesAndBadgesAreLeftOut) {
    TempDir tmp;
    LogCapture log;
    const QString out =
        render(tmp, "<p align=\"center\">\n  <b>Sponsors</b>\n</p>\n\n<!-- hidden -->\n\n"
                    "[![npm](https://img/npm.svg)](https://npm.example/x)\n\n"
                    "Read the [full guide](https://example.org/guide?a=1&b=2) now.\n");
    // The address of a link is not drawn on the page, so the bodies of the PDF objects are joined
    // and searched instead.
    const QString objects = [&] {
        QString all;
        for (const auto& [id, body] : vantrel::testing::pdf_objects(out))
            all += body;
        return all;
    }();
    EXPECT_TRUE(objects.contains("/URI (https://example.org/guide?a=1&b=2)"));
    // The badge's link goes together with its image, leaving no address behind.
    EXPECT_FALSE(objects.contains("npm.example"));
    const QString text = vantrel::testing::pdf_page_texts(out).join("");
    EXPECT_FALSE(text.contains("Sponsors"));
    EXPECT_FALSE(text.contains("hidden"));
    EXPECT_FALSE(text.contains("npm"));
    EXPECT_TRUE(text.contains("Read the full guide now.")) << text.toStdString();
    // The two blocks are the centred paragraph and the comment; the image is the badge.
    EXPECT_TRUE(log.records().contains("INFO - Left out 2 HTML blocks and 1 image from doc.md"));
}

TEST(MarkdownPdf, DeepHeadingsKeepTheirLevelsAndIndentAsLevelThree) {
    TempDir tmp;
    const QString out = render(tmp, "# Top\n## Mid\n### Low\n#### Deeper\n##### Deepest\n");
    const auto outline = vantrel::testing::pdf_outline(out);
    // Title and level are joined into one string, so that a mismatch shows both at once.
    QStringList levels;
    for (const auto& e : outline)
        levels << e.title + QLatin1Char('=') + QString::number(e.level);
    EXPECT_EQ(levels,
              (QStringList{"doc.md=1", "Top=1", "Mid=2", "Low=3", "Deeper=4", "Deepest=5"}));
    const auto words = pdf_words(out);
    // Looks at the contents page alone, unlike word(). The fallback is -1.0 because a lambda with
    // a deduced return type needs the same type, double, from each return.
    const auto contents_x = [&](const QString& t) {
        for (const PdfWord& w : words)
            if (w.page == 1 && w.text == t)
                return w.x_min;
        ADD_FAILURE() << t.toStdString();
        return -1.0;
    };
    // Levels 4 and 5 keep their depth in the outline, but the indent in the contents stops growing
    // at level 3.
    EXPECT_NEAR(contents_x("Deeper"), contents_x("Low"), 0.5);
    EXPECT_NEAR(contents_x("Deepest"), contents_x("Low"), 0.5);
}

// With read_markdown false, the row of dashes is printed as typed; as Markdown it would set up a
// table and vanish.
TEST(MarkdownPdf, UntickedMarkdownStillGoesThroughTheLineClassifier) {
    TempDir tmp;
    const QString out = render(tmp, "| a | b |\n|---|---|\n| 1 | 2 |\n", false);
    EXPECT_TRUE(vantrel::testing::pdf_page_texts(out).join("").contains("|---|---|"));
}

} // namespace
