/*
 * Tests the Markdown path without making a PDF. read turns text into a Document of blocks, whose
 * text is held as styled spans; wrap_spans breaks spans into lines of font runs; layout_markdown
 * takes a whole Document and fills a list of lines and a list of contents entries. The first tests
 * examine the blocks, the later ones the widths, indents and runs that come out of the layout.
 */
#include "text_to_pdf/markdown_layout.h"
#include "text_to_pdf/markdown_reader.h"

#include <gtest/gtest.h>

using namespace vantrel;
using namespace vantrel::markdown;

namespace {

Document parse(const char* text) {
    return read(QByteArray(text));
}

// Each block as one line: kind, nest, marker and text, e.g. "P l [•] item".
QStringList outline(const Document& doc) {
    QStringList out;
    for (const Block& b : doc.blocks) {
        // Indexed by the value of the enumerator, so the letters have to stand in the order of
        // Kind. A kind added there needs a letter here, or the index runs past the end.
        static const char* kinds[] = {"H", "P", "C", "T", "R"};
        QString line = QLatin1String(kinds[static_cast<int>(b.kind)]);
        if (b.kind == Kind::Heading)
            line += QString::number(b.level);
        if (!b.nest.isEmpty())
            line += QLatin1Char(' ') + b.nest;
        if (!b.marker.isEmpty())
            line += QStringLiteral(" [") + b.marker + QLatin1Char(']');
        // Code has its text in code_lines and not in spans. Joining with "|" makes an empty line
        // visible as "||".
        const QString text =
            b.kind == Kind::Code
                ? QStringList(b.code_lines.begin(), b.code_lines.end()).join(QLatin1Char('|'))
                : plain_text(b.spans);
        if (!text.isEmpty())
            line += QLatin1Char(' ') + text;
        out << line;
    }
    return out;
}

TEST(MarkdownReader, BlocksOfCommonReadmeShapes) {
    struct Case {
        const char* markdown;
        QStringList blocks;
    };
    // The nest string has one letter per enclosing level, outermost first: "l" for a list, "q" for
    // a quote, so a list inside a quote reads "ql". An image outside a link leaves its description
    // as "[image: ...]", while one inside a link disappears. Entities are decoded once: "&amp;lt;"
    // becomes "&lt;" and goes no further, and an unknown name such as "&bogus;" stays as typed.
    const Case cases[] = {
        // Every heading level, in the contents with its own level.
        {"# One\n#### Four\n###### Six *it*\n", {"H1 One", "H4 Four", "H6 Six it"}},
        // Soft breaks join; a hard break stays a break.
        {"one\ntwo  \nthree\n", {"P one two\nthree"}},
        // A comment inside a fence is code, not a heading; spaces and blank lines kept.
        {"```sh\n# install\n    npm i x\n\nend\n```\n", {"C #·install|····npm·i·x||end"}},
        {"    indented\n      more\n", {"C indented|··more"}},
        // Nesting goes in and comes back out; bullets change with depth.
        {"- a\n  - b\n    - c\n- d\n",
         {"P l [\u2022] a", "P ll [\u25E6] b", "P lll [\u25AA] c", "P l [\u2022] d"}},
        {"3. x\n4. y\n", {"P l [3.] x", "P l [4.] y"}},
        {"- [ ] todo\n- [x] done\n", {"P l [\u2610] todo", "P l [\u2611] done"}},
        {"> quoted\n> - item\n", {"P q quoted", "P ql [\u2022] item"}},
        {"a\n\n---\n\nb\n", {"P a", "R", "P b"}},
        // HTML blocks and comments are left out.
        {"<p align=\"center\">\n<img src=\"x.png\">\n</p>\n\n<!-- note -->\n\ntext\n", {"P text"}},
        // Badges inside links are left out; their paragraph with them.
        {"[![build](https://b/x.svg)](https://ci) [![npm](n.svg)](https://npm)\n\nafter\n",
         {"P after"}},
        {"![build status](s.svg) and [docs ![i](i.png)](https://d)\n",
         {"P [image: build status] and docs"}},
        {"&copy; &#169; &#x1F600; &amp;lt; &bogus; AT&amp;T\n",
         {"P \u00A9 \u00A9 \U0001F600 &lt; &bogus; AT&T"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        QStringList expected = c.blocks;
        // Middle dots in the expected blocks stand for spaces, to make indentation countable:
        // "····npm·i·x" is four spaces and then "npm i x".
        expected.replaceInStrings(QStringLiteral("\u00B7"), QStringLiteral(" "));
        EXPECT_EQ(outline(parse(c.markdown)), expected) << c.markdown;
    }
}

TEST(MarkdownReader, InlineStylesAndLinks) {
    const Document doc = parse("**PROTIP** use `npm ci`, *not* ~~npm i~~; see "
                               "[the *guide*](https://x.org/g) or www.example.com or "
                               "<https://a.b/c> or [local](docs/a.md).\n");
    ASSERT_EQ(doc.blocks.size(), 1u);
    const Spans& s = doc.blocks[0].spans;
    // Compares the full text of a span, so a trailing space counts. When nothing matches, it
    // records a failure and returns an empty span, and the remaining checks still run.
    const auto find = [&](const QString& text) {
        for (const Span& span : s)
            if (span.text == text)
                return span;
        ADD_FAILURE() << "no span " << text.toStdString();
        return Span{};
    };
    EXPECT_EQ(find("PROTIP").style, BOLD);
    EXPECT_EQ(find("npm ci").style, CODE);
    EXPECT_EQ(find("not").style, ITALIC);
    EXPECT_EQ(find("npm i").style, STRIKE);
    // The link's label is split where the style changes, into "the " and "guide", and both parts
    // have to carry the address.
    EXPECT_EQ(find("the ").uri, "https://x.org/g");
    EXPECT_EQ(find("guide").style, ITALIC);
    EXPECT_EQ(find("guide").uri, "https://x.org/g");
    EXPECT_EQ(find("www.example.com").uri, "http://www.example.com");
    EXPECT_EQ(find("https://a.b/c").uri, "https://a.b/c");
    // A path inside the repository leads nowhere from a PDF: text only.
    for (const Span& span : s)
        EXPECT_TRUE(!span.text.contains("local") || span.uri.isEmpty());
}

TEST(MarkdownReader, TableRowsCellsHeaderAndAlignment) {
    const Document doc = parse("| Name | Size |\n|:--|--:|\n| **a** | 1 |\n| b | |\n");
    ASSERT_EQ(doc.blocks.size(), 1u);
    const Block& t = doc.blocks[0];
    ASSERT_EQ(t.kind, Kind::Table);
    EXPECT_EQ(t.header_rows, 1);
    // The colons in the row of dashes set the alignment: ":--" gives 'l' and "--:" gives 'r'. That
    // row is not among the rows, so header and two data rows make 3.
    EXPECT_EQ(t.align, (std::vector<char>{'l', 'r'}));
    ASSERT_EQ(t.rows.size(), 3u);
    EXPECT_EQ(plain_text(t.rows[0][1]), "Size");
    EXPECT_EQ(t.rows[1][0].at(0).style, BOLD);
    // The empty last cell still counts, which keeps the row as wide as the header; it simply has
    // no spans.
    EXPECT_EQ(t.rows[2].size(), 2u);
    EXPECT_TRUE(t.rows[2][1].empty());
}

TEST(MarkdownReader, LeftOutCounts) {
    const Document doc = parse("<div>\nx\n</div>\n\n<!-- a -->\n\n![a](a.png) "
                               "[![b](b.svg)](https://b) <img src=\"c.png\">\n");
    EXPECT_EQ(doc.html_blocks, 2);
    // Counts the plain image, the one inside a link and the inline img tag.
    EXPECT_EQ(doc.images, 3);
    EXPECT_EQ(left_out_message(doc, "README.md"),
              "Left out 2 HTML blocks and 3 images from README.md");
    // A count of one takes the singular, and a part with a count of zero is left out of the
    // sentence.
    EXPECT_EQ(left_out_message(parse("![a](a.png)\n"), "x.md"), "Left out 1 image from x.md");
    EXPECT_EQ(left_out_message(parse("<br>\n"), "x.md"), "Left out 1 HTML block from x.md");
    // With nothing left out the message is empty, not a sentence with zeros.
    EXPECT_TRUE(left_out_message(parse("plain\n"), "x.md").isEmpty());
}

TEST(WrapSpans, StylesKeepTheirFacesAndPunctuationStaysWithItsWord) {
    const Spans spans = {{"see ", PLAIN, {}},
                         {"bold", BOLD, {}},
                         {", then ", PLAIN, {}},
                         {"code()", CODE, {}},
                         {" done", PLAIN, {}}};
    // A width of 1000 points holds the whole sentence, so the runs can be checked on a single
    // line.
    const auto one = wrap_spans(spans, 12, 1000);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].text, "see bold, then code() done");
    QStringList faces;
    for (const TextRun& run : one[0].runs)
        faces << QLatin1String(run.font) + QLatin1Char(':') + run.text;
    // Runs lose the spaces at their ends but keep inner ones, as in ", then". The gaps between
    // runs survive in their x positions.
    EXPECT_EQ(faces, (QStringList{"Times-Roman:see", "Times-Bold:bold", "Times-Roman:, then",
                                  "Courier:code()", "Times-Roman:done"}));
    // Runs follow each other left to right without overlapping.
    for (size_t i = 1; i < one[0].runs.size(); ++i)
        EXPECT_GE(one[0].runs[i].x, one[0].runs[i - 1].x + one[0].runs[i - 1].width - 1e-6);

    // Narrow: "bold," never splits at the style change; every line fits.
    const double narrow = one[0].runs[2].x + 10;
    // The width ends 10 points after the start of ", then": enough for the comma, too little for
    // "then". The break therefore belongs after "bold,", and a line starting with a comma would
    // mean a split at the change of style.
    for (const StyledLine& line : wrap_spans(spans, 12, narrow)) {
        EXPECT_FALSE(line.text.startsWith(',')) << line.text.toStdString();
        EXPECT_LE(line.width, narrow + 1e-6);
    }
    // A word wider than the line is broken between characters.
    const auto broken = wrap_spans({{QString(60, 'x'), CODE, {}}}, 10, 100);
    // A Courier letter at size 10 is 6 points wide, so 100 points hold 16 letters and 60 letters
    // need 4 lines.
    EXPECT_GT(broken.size(), 3u);
    for (const StyledLine& line : broken)
        EXPECT_LE(line.width, 100 + 1e-6);
}

} // namespace

namespace {

TEST(MarkdownLayout, DeepNestingStaysInsideThePageWithBoundedRules) {
    QByteArray markdown = QByteArray(2000, '>') + " deep\n\n";
    // Item i is indented by 2 * i spaces, which puts it one level below the item before it.
    for (int i = 0; i < 300; ++i)
        markdown += QByteArray(2 * i, ' ') + "- item\n";
    const Document doc = read(markdown);
    std::vector<LayoutLine> lines;
    std::vector<TocEntry> toc;
    layout_markdown(doc, lines, toc);
    ASSERT_FALSE(lines.empty());
    for (const LayoutLine& line : lines) {
        EXPECT_LE(line.indent, max_indent);
        // The limit follows from the largest indent, so 2000 nested quotes must not produce 2000
        // rules on a line.
        EXPECT_LE(line.rules.size(), size_t(max_indent / 16) + 1);
    }
}

TEST(MarkdownLayout, TableWiderThanThePageIsSplitIntoGroupsLedByTheFirstColumn) {
    QByteArray markdown = "| key |";
    QByteArray rule = "|---|";
    QByteArray row = "| k |";
    // Header, dashes and values grow together, because a table is recognised only if the row of
    // dashes has as many cells as the header.
    for (int c = 1; c < 20; ++c) {
        markdown += " column" + QByteArray::number(c) + " |";
        rule += "---|";
        row += " value" + QByteArray::number(c) + " |";
    }
    std::vector<LayoutLine> lines;
    std::vector<TocEntry> toc;
    layout_markdown(read(markdown + "\n" + rule + "\n" + row + "\n"), lines, toc);
    int keys = 0;
    QStringList seen;
    for (const LayoutLine& line : lines) {
        for (const TextRun& run : line.runs) {
            EXPECT_GE(run.x, 0);
            // The right edge is the line's indent plus the run's offset plus its width; run.x
            // alone does not include the indent.
            EXPECT_LE(line.indent + run.x + run.width, max_width + 1e-6) << run.text.toStdString();
            // Adds 1 for a match and 0 otherwise. More than one "key" at the end means that the
            // table was split and its first column repeated.
            keys += run.text == "key";
            seen << run.text;
        }
    }
    EXPECT_GT(keys, 1);
    // Exactly one of each value: a column must neither get lost between two groups nor be printed
    // in both.
    for (int c = 1; c < 20; ++c)
        EXPECT_EQ(seen.count("value" + QString::number(c)), 1) << c;
}

} // namespace
