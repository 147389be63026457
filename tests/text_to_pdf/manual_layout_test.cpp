/*
 * Checks the steps that turn content blocks into the lines and page numbers of a laid-out manual.
 * wrap_text breaks text by measured width, layout_blocks uses block types and indents to produce
 * lines and contents entries, number_pages fills in the entries' pages, and contents_lines turns
 * the entries into dotted lines. A line's heading_idx is an index into the entries, and a bookmark
 * name ties a contents line to its heading. Sizes are in points and many expected numbers follow
 * from the glyph widths of the standard fonts, so a change of font or margin moves them.
 */
#include "common/pdf_document.h"
#include "text_to_pdf/manual_layout.h"

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

QStringList wrap(const char* text, double width, const char* font = "Times-Roman",
                 double size = 12) {
    return wrap_text(QString::fromUtf8(text), font, size, width);
}

// Words are added to a line as long as the measured width allows, and the text is split at
// whitespace first.
TEST(WrapText, GreedyByMeasuredWidth) {
    // In Courier every glyph is 600 units: 6 points at 10 pt.
    EXPECT_EQ(wrap("aa bb cc", 30, "Courier", 10), (QStringList{"aa bb", "cc"}));
    // "aa bb" measures exactly 30 points, which still fits a width of 30; with 29.9 each word of
    // 12 points stands alone.
    EXPECT_EQ(wrap("aa bb cc", 29.9, "Courier", 10), (QStringList{"aa", "bb", "cc"}));
    EXPECT_EQ(wrap("  aa \t  bb  ", 1000, "Courier", 10), QStringList{"aa bb"});
    // A line end in the text also ends the line, and an empty line between two others leaves
    // nothing behind.
    EXPECT_EQ(wrap("aa\n\nbb cc\n", 1000, "Courier", 10), (QStringList{"aa", "bb cc"}));
    // A word wider than the line is broken into pieces as wide as the line; words
    // may follow its last piece.
    EXPECT_EQ(wrap("toolongword x", 20, "Courier", 10),
              (QStringList{"too", "lon", "gwo", "rd", "x"}));
    // A word that is too wide does not fill up the line before it: "a" stays alone, "toolo" takes
    // the full 30 points, and the rest, "ng", leaves room for " b".
    EXPECT_EQ(wrap("a toolong b", 30, "Courier", 10), (QStringList{"a", "toolo", "ng b"}));
    // A surrogate pair is never split; below one character's width each line holds one.
    EXPECT_EQ(wrap("ab\U0001F600", 5, "Courier", 10), (QStringList{"a", "b", "\U0001F600"}));
    // Even a negative width must end, with one character on each line, and not loop or drop text.
    EXPECT_EQ(wrap("a b", -5, "Courier", 10), (QStringList{"a", "b"}));
    // Text without words gives no lines at all, rather than one empty line.
    EXPECT_TRUE(wrap("", 100).isEmpty());
    EXPECT_TRUE(wrap(" \n ", 100).isEmpty());
}

// Scripts written without spaces break where a line may break in them; nothing is
// lost, every line fits, no line starts with a mark, and Latin words with hyphens
// still break only at spaces.
TEST(WrapText, ScriptsWithoutSpacesBreakInsideWordsKeepingCharactersWhole) {
    // Neither text contains a space, so joining the lines with nothing between them must give back
    // the input exactly.
    const struct {
        const char* text;
        double width;
    } cases[] = {
        {"ภาษาไทยไม่มีการเว้นวรรคระหว่างคำและต้องตัดบรรทัดที่ขอบเขตของคำเท่านั้น", 80},
        {"中文没有空格，但是每个汉字之间都可以换行。日本語のテキストも同じです。", 60},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const QStringList lines = wrap_text(text, body_font, 12, c.width);
        EXPECT_GT(lines.size(), 2) << c.text;
        EXPECT_EQ(lines.join(QString()), text) << c.text;
        for (const QString& line : lines) {
            EXPECT_LE(pdf::text_width(body_font, 12, line), c.width) << line.toStdString();
            // A combining mark at the start of a line would have been cut off from the letter it
            // belongs to.
            EXPECT_NE(line[0].category(), QChar::Mark_NonSpacing) << line.toStdString();
        }
    }
    // Thai lines end at word ends: a dictionary word is never cut.
    const QStringList thai = wrap("ภาษาไทย ภาษาไทยภาษาไทยภาษาไทย", 60);
    // The word is 7 UTF-16 units long, so a line made only of whole words has 7 units for each
    // occurrence once its spaces are taken off; a cut word breaks the equation.
    for (const QString& line : thai)
        EXPECT_EQ(line.count(QStringLiteral("ภาษาไทย")) * 7, line.size() - line.count(' '))
            << line.toStdString();
    // "aaa well-" would take about 44 of the 60 points, so a break after the hyphen was possible
    // and is deliberately not used.
    EXPECT_EQ(wrap("aaa well-known", 60), (QStringList{"aaa", "well-known"}));
    // An emoji sequence in a word too wide for the line stays whole.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    // The sequence is 8 UTF-16 units, three surrogate pairs and two joiners, so a line whose
    // length is no multiple of 8 has split one.
    for (const QString& line : wrap_text(family.repeated(6), body_font, 12, 20))
        EXPECT_EQ(line.size() % family.size(), 0) << line.size();
}

// A Courier character at 11 points is 6.6 wide: 70 take 462 points and 71 take 468.6, and
// max_width lies between the two.
TEST(WrapText, CourierElevenHoldsSeventyCharacters) {
    const QString fits = QString(34, 'x') + ' ' + QString(35, 'x');     // 70 characters
    const QString too_long = QString(35, 'x') + ' ' + QString(35, 'x'); // 71 characters
    EXPECT_EQ(wrap_text(fits, code_font, 11, max_width).size(), 1);
    EXPECT_EQ(wrap_text(too_long, code_font, 11, max_width).size(), 2);
}

// Here indent comes before bold, the reverse of the order in ContentBlock, so calls must not be
// copied between this helper and a braced ContentBlock.
ContentBlock block(const char* type, const char* text, int indent = 0, bool bold = false,
                   bool ordered = false) {
    return {QString::fromLatin1(type), QString::fromUtf8(text), bold, indent, ordered};
}

struct Laid {
    std::vector<LayoutLine> lines;
    std::vector<TocEntry> toc;
};

// Both vectors start empty, so indices into lines and toc count from the first block passed in.
Laid lay(const std::vector<ContentBlock>& blocks) {
    Laid out;
    layout_blocks(blocks, out.lines, out.toc);
    return out;
}

TEST(LayoutBlocks, FontsAdvancesAndGapLines) {
    const Laid laid = lay({block("h1", "Title", 0, true), block("h2", "Sub"),
                           block("list", "item", 1), block("list", "2. item", 0, false, true),
                           block("code", "x = 1", 4), block("spacer", ""),
                           block("table_row", "a, b", 0, true), block("h4", "Deep", 0, true)});
    struct Expect {
        double indent;
        const char* font;
        double size;
        double height;
        const char* text;
    };
    // Each block is its text line followed by an empty gap line: 8 points after these headings of
    // level 1 and 2, 4 after list items and 2 after the rest. An indent level is 20 points, so
    // code at level 4 starts at 80. "Sub" is in the regular face because its block is not bold;
    // the heading level alone sets only size and height.
    const Expect expected[] = {
        {0, "Times-Bold", 18, 24, "Title"},   {0, "Times-Roman", 12, 8, ""},
        {0, "Times-Roman", 15, 18, "Sub"},    {0, "Times-Roman", 12, 8, ""},
        {20, "Times-Roman", 12, 8, "• item"}, {0, "Times-Roman", 12, 4, ""},
        {0, "Times-Roman", 12, 8, "2. item"}, {0, "Times-Roman", 12, 4, ""},
        {80, "Courier", 11, 10, "x = 1"},     {0, "Times-Roman", 12, 2, ""},
        {0, "Times-Roman", 12, 2, ""}, // the spacer: its gap line only
        {0, "Times-Roman", 12, 12, "a, b"},   {0, "Times-Roman", 12, 2, ""},
        {0, "Times-Bold", 12, 12, "Deep"},    {0, "Times-Roman", 12, 2, ""},
    };
    ASSERT_EQ(laid.lines.size(), std::size(expected));
    for (size_t i = 0; i < laid.lines.size(); ++i) {
        const LayoutLine& l = laid.lines[i];
        EXPECT_EQ(l.indent, expected[i].indent) << i;
        // The font is a C string, so a plain equality check would compare addresses instead of
        // names.
        EXPECT_STREQ(l.font, expected[i].font) << i;
        EXPECT_EQ(l.size, expected[i].size) << i;
        EXPECT_EQ(l.height, expected[i].height) << i;
        EXPECT_EQ(l.text, QString::fromUtf8(expected[i].text)) << i;
    }
    // Only the h1 and the h2 are listed; the h4 is laid out but gets no contents entry. "Sub" is
    // entry 1, and its line is at index 2 because the title and the title's gap come first.
    ASSERT_EQ(laid.toc.size(), 2u);
    EXPECT_EQ(laid.toc[1].text, "Sub");
    EXPECT_EQ(laid.toc[1].level, 2);
    EXPECT_EQ(laid.toc[1].bookmark, "section_1");
    EXPECT_EQ(laid.lines[2].heading_idx, 1);
}

TEST(LayoutBlocks, WrappedHeadingLinksOnlyItsFirstLine) {
    const QString words = QString("word ").repeated(40);
    const Laid laid = lay({block("h1", "first"), {"h1", words, true, 0, false}});
    ASSERT_GE(laid.lines.size(), 5u);
    EXPECT_EQ(laid.lines[2].heading_idx, 1);
    EXPECT_FALSE(laid.lines[3].heading_idx.has_value());
    EXPECT_EQ(laid.lines[3].text.left(4), "word");
}

// At 20 points a level these blocks ask for indents of 480, 800 and 360 points; all three end up
// at max_indent, and their text wraps in the width that is left.
TEST(LayoutBlocks, DeepIndentIsLimitedSoEveryLineStaysOnThePage) {
    const QString deep = QString(60, 'x') + " b c";
    const Laid laid = lay(
        {block("code", "a b c", 24), block("code", deep.toUtf8(), 40), block("list", "item", 18)});
    for (const LayoutLine& line : laid.lines) {
        if (line.text.isEmpty())
            continue;
        // Gap lines were skipped above because they have indent 0 whatever the block's own indent
        // is.
        EXPECT_EQ(line.indent, max_indent);
        EXPECT_LE(margin + line.indent + pdf::text_width(line.font, line.size, line.text),
                  margin + max_width + 1e-9)
            << line.text.toStdString();
    }
    // Index 2 is the first piece of the long word, after "a b c" and its gap. 19 characters take
    // 125.4 points and a twentieth would make it 132.
    EXPECT_EQ(laid.lines[0].text, "a b c");
    // 128 points of Courier 11 hold 19 characters.
    EXPECT_EQ(laid.lines[2].text, QString(19, 'x'));
}

TEST(LayoutBlocks, WrappedListLinesStandALineApartOneLineItemsKeepTheirStep) {
    const QString long_item = QStringLiteral("word ").repeated(120).trimmed();
    const Laid laid = lay({block("list", "short"), block("list", long_item.toUtf8()),
                           block("list", "next", 0, false, true)});
    // short: 8 + gap 4; the long item's lines 12 each but its last 8, then the gap.
    std::vector<double> heights;
    for (const LayoutLine& line : laid.lines)
        heights.push_back(line.height);
    // This also keeps the unsigned subtraction below from wrapping round.
    ASSERT_GE(heights.size(), 8u);
    EXPECT_EQ(heights[0], 8);
    EXPECT_EQ(heights[1], 4);
    const size_t item_lines = heights.size() - 5; // short+gap, gap, next+gap
    ASSERT_GE(item_lines, 2u);
    // The item's lines start at index 2. With 8 of them they are 2 to 9: the loop covers 2 to 8,
    // index 9 is the last line with the short step, 10 the gap and 11 the next item.
    for (size_t i = 2; i + 1 < 2 + item_lines; ++i)
        EXPECT_EQ(heights[i], 12) << i;
    EXPECT_EQ(heights[1 + item_lines], 8);
    EXPECT_EQ(heights[2 + item_lines], 4);
    EXPECT_EQ(heights[3 + item_lines], 8);
}

// A bold W is as wide as the font size, so at 18 points the word needs 90,000 points and must be
// broken many times, both in the text and again in the contents.
TEST(ContentsLines, AHeadingOfOneHugeWordWrapsAndLinksAPieceInsideTheLine) {
    const QString word(5000, 'W');
    const Laid laid = lay({block("h1", word.toUtf8(), 0, true)});
    ASSERT_GT(laid.lines.size(), 10u);
    EXPECT_EQ(laid.lines[0].heading_idx, 0);
    QString joined;
    for (const LayoutLine& line : laid.lines) {
        joined += line.text;
        EXPECT_LE(pdf::text_width(line.font, line.size, line.text), max_width);
    }
    // The gap line adds an empty string, so this holds only if no letter was lost or doubled at a
    // break.
    EXPECT_EQ(joined, word);
    const std::vector<LayoutLine> contents = contents_lines(laid.toc);
    ASSERT_GT(contents.size(), 3u);
    // The contents title and the blank line below it take indices 0 and 1. The link's width is
    // measured in bold because entries of level 1 are set in that face.
    EXPECT_EQ(contents[2].bookmark, "section_0");
    EXPECT_LE(pdf::text_width(bold_font, 12, linked_part(contents[2].text)), max_width);
}

// Index 48 is the 49th line and the last on its page, and index 49 opens the next one. With these
// two entries the text itself begins on page 3.
TEST(NumberPages, FortyNineLinesOfTwelvePerPage) {
    std::vector<LayoutLine> lines(50);
    for (LayoutLine& l : lines)
        l.height = line_height;
    lines[48].heading_idx = 0;
    lines[49].heading_idx = 1;
    std::vector<TocEntry> toc(2);
    number_pages(lines, toc);
    EXPECT_EQ(toc[0].page, 3);
    EXPECT_EQ(toc[1].page, 4);
}

TEST(ContentsLines, DotLeadersFromMeasuredWidths) {
    // "the Manual Contents" measures 8333 units, 99.996 points at 12.
    std::vector<TocEntry> toc = {{"the Manual Contents", 2, "section_0", 12},
                                 {"Top", 1, "section_1", 3},
                                 {QString("Long title ").repeated(10), 3, "section_2", 7}};
    const auto lines = contents_lines(toc);
    EXPECT_EQ(lines[0].text, "Table of Contents");
    EXPECT_STREQ(lines[0].font, "Times-Bold");
    EXPECT_EQ(lines[0].height, 24);
    EXPECT_TRUE(lines[1].text.isEmpty());
    EXPECT_EQ(lines[1].height, 12);

    // A dot and a space are 3 points each and "12" is 12 points, so the line measures 99.996 + 3 +
    // 321 + 3 + 12 = 438.996 points, to which the indent of 15 is added.
    EXPECT_EQ(lines[2].text, "the Manual Contents " + QString(107, '.') + " 12");
    EXPECT_EQ(lines[2].indent, 15);
    EXPECT_STREQ(lines[2].font, "Times-Roman");
    EXPECT_EQ(lines[2].bookmark, "section_0");
    // Each entry is followed by a gap line of 4 points, which puts the next two entries at indices
    // 4 and 6.
    EXPECT_EQ(lines[3].height, 4);

    EXPECT_STREQ(lines[4].font, "Times-Bold");
    const double right = pdf::text_width("Times-Bold", 12, lines[4].text);
    // Dots come in steps of 3 points, so the room left at the right varies by up to a dot's width
    // and is checked as a range.
    EXPECT_GE(max_width - right, 14);
    EXPECT_LE(max_width - right, 17 + 3);

    // A title too wide for dots wraps, its page number on the last line, unlinked.
    EXPECT_EQ(lines[6].indent, 30);
    EXPECT_EQ(lines[6].bookmark, "section_2");
    EXPECT_TRUE(lines[7].text.endsWith("title Long title 7")) << lines[7].text.toStdString();
    EXPECT_FALSE(lines[7].text.contains('.'));
    EXPECT_TRUE(lines[7].bookmark.isEmpty());
}

// Contents lines are wrapped text: words parted by single spaces, whatever the
// spacing of the title, and a title that leaves no room for dots gets none.
TEST(ContentsLines, TitlesComeOutSingleSpaced) {
    // The titles cover no text at all, spaces at either end, a double space, a tab and a line
    // break.
    std::vector<TocEntry> toc;
    for (const QString& title :
         {QString(), QString(" lead"), QString("two  spaces"), QString("tab\there"),
          QString("trail "), QString("plain words"), QString("a\nb")})
        toc.push_back({title, 2, "s", 4});
    // Fits without dots: the next width a dot would need is not there.
    QString tight = "x";
    // The 15 is the indent of a level 2 entry. The title grows by 6 points at a time until it and
    // its page number come within 20 points of the right edge.
    while (pdf::text_width("Times-Roman", 12, tight + " 4") + 20 + 15 < max_width)
        tight += 'x';
    toc.push_back({tight, 2, "s", 4});
    for (const LayoutLine& line : contents_lines(toc)) {
        if (line.text.isEmpty())
            continue;
        // simplified() trims the ends and turns each run of whitespace into one space, so a line
        // that equals its own result was already single-spaced.
        EXPECT_EQ(line.text, QString(line.text).simplified()) << line.text.toStdString();
        EXPECT_FALSE(line.text.contains("  ")) << line.text.toStdString();
    }
}

// The cut needs a space before the dot: the one in "v1.2" stays, while " . x" already ends the
// link. Text without such a pair, like the first line of a wrapped title, is linked whole.
TEST(ContentsLines, LinkCoversTheTitleUpToTheFirstSpaceDot) {
    EXPECT_EQ(linked_part("Intro .... 3"), "Intro");
    EXPECT_EQ(linked_part("v1.2 notes . x .... 3"), "v1.2 notes");
    EXPECT_EQ(linked_part("Wrapped part"), "Wrapped part");
}

} // namespace
