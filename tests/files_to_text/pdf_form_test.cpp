/*
 * Tests the PDF form of the combined output by writing a PDF and reading it back with Poppler.
 * Most tests write small inputs to a temporary folder, convert them through copy_pdf(), and
 * compare the text, position, font and page of the lines that drawn_lines() rebuilds from the
 * extracted words. Others look at single words or the text of a whole page where joined lines are
 * not enough. Positions are in points, and the expected ones follow from 72-point margins and a
 * line step of 14.4.
 */
#include "common/pdf_document.h"
#include "files_to_text/qstring_printer.h"
#include "files_to_text/writer_test_support.h"
#include "text_to_pdf/pdf_probe.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace vantrel {
namespace {

using testing::TempDir;

// One drawn line as the extractor sees it: its words joined, where and how it is drawn.
struct DrawnLine {
    // Counted from 0.
    int page = 0;
    QString text;
    // Left edge of the first word; later words only extend the text.
    double left = 0;
    double top = 0; // from the top of the page
    std::string font;
    // Like the font name, taken from the first word, so a change of font within a line does not
    // show.
    double size = 0;
};

// Rebuilds lines from Poppler's word boxes, in the order Poppler gives them. A file that cannot be
// loaded gives an empty list, which callers see as missing lines.
std::vector<DrawnLine> drawn_lines(const QString& path) {
    std::vector<DrawnLine> lines;
    std::unique_ptr<poppler::document> doc(
        poppler::document::load_from_file(QFile::encodeName(path).toStdString()));
    if (!doc)
        return lines;
    for (int p = 0; p < doc->pages(); ++p) {
        std::unique_ptr<poppler::page> page(doc->create_page(p));
        for (const poppler::text_box& box :
             page->text_list(poppler::page::text_list_include_font)) {
            const poppler::byte_array utf8 = box.text().to_utf8();
            const QString word =
                QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
            // A word joins the last line if its top is within 1 point of that line's. The page is
            // compared too, since the last line of one page and the first of the next can have the
            // same top.
            if (!lines.empty() && lines.back().page == p &&
                std::abs(lines.back().top - box.bbox().top()) < 1) {
                lines.back().text += QLatin1Char(' ') + word;
                continue;
            }
            lines.push_back({p, word, box.bbox().left(), box.bbox().top(), box.get_font_name(),
                             box.get_font_size()});
        }
    }
    return lines;
}

// Converts with the type "pdf" and, unless told otherwise, three heading patterns and three bullet
// patterns. The heading patterns end in a space, so "## Sub" matches the second and not the first.
CopyResult copy_pdf(const QString& folder, const QString& output, const QStringList& files,
                    const QStringList& headers = {"^# ", "^## ", "^### "},
                    const QStringList& bullets = {"^-", "^\\*", "^\\d+\\. "}) {
    return copy_files_to_text(folder, output, true, files, "pdf", headers, bullets);
}

TEST(PdfForm, DrawsHeadingsBulletsAndPlainLines) {
    TempDir dir;
    const QString notes = dir.write("notes.md", "# Title\n## Sub\n* point\n- item  \n"
                                                "  indented\n1. first\nplain\r\n");
    const QString output = dir.file("out.pdf");
    // The output is named out.txt, but the PDF is expected at out.pdf.
    const CopyResult r = copy_pdf(dir.path(), dir.file("out.txt"), {notes});
    ASSERT_EQ(r.output_files, QStringList({output, dir.file("out_manifest.txt")}));

    const auto lines = drawn_lines(output);
    // Stops the test here on a mismatch, which keeps expected[i] below within its twelve entries.
    ASSERT_EQ(lines.size(), 12u);
    const struct {
        const char* text;
        const char* font;
        double size;
    } expected[] = {
        {"Generated:", "NimbusSans-Regular", 12},
        {"Total Files: 1", "NimbusSans-Regular", 12},
        {"Character Count: 193", "NimbusSans-Regular", 12},
        {"=== BEGIN FILE 0001: notes.md ===", "NimbusSans-Regular", 12},
        {"# Title", "NimbusSans-Bold", 18},
        {"## Sub", "NimbusSans-Bold", 16},
        {"• * point", "NimbusSans-Regular", 12},
        {"• - item", "NimbusSans-Regular", 12},
        {"indented", "NimbusSans-Regular", 12},
        {"• 1. first", "NimbusSans-Regular", 12},
        {"plain", "NimbusSans-Regular", 12},
        {"=== END FILE 0001: notes.md ===", "NimbusSans-Regular", 12},
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        // Compares only the start, because the first line goes on with the time of the run.
        EXPECT_TRUE(lines[i].text.startsWith(QString::fromUtf8(expected[i].text)))
            << lines[i].text.toStdString();
        EXPECT_NE(lines[i].font.find(expected[i].font), std::string::npos)
            << lines[i].text.toStdString();
        EXPECT_NEAR(lines[i].size, expected[i].size, 0.01) << lines[i].text.toStdString();
    }
    EXPECT_NEAR(lines[0].left, 72, 0.5);
    // Two spaces of Helvetica 12 take about 6.7 points, so the text starts near 78.7 instead of at
    // the margin of 72.
    EXPECT_GT(lines[8].left, 76); // leading spaces are drawn
    // Baselines 14.4 points apart, the section step 36 after the header.
    EXPECT_NEAR(lines[3].top - lines[2].top, 36, 0.5);
    EXPECT_NEAR(lines[11].top - lines[10].top, 14.4, 0.5);

    EXPECT_EQ(r.log_messages[0], "Files to process: notes.md");
    // The count, known before the header is drawn: every drawn line's characters and
    // a line break after each, as the twelve lines above show them.
    EXPECT_EQ(r.log_messages[1], "Completed output: " + output + " (193 characters)");
    EXPECT_TRUE(testing::fixed_time(TempDir::read(dir.file("out_manifest.txt")))
                    .endsWith("Character Count: 193\n"));
}

// A README whose first kilobytes are ASCII and whose later lines are Latin-1.
TEST(PdfForm, TextThatIsNotUtf8IsReadInTheEncodingOfTheWholeFile) {
    TempDir dir;
    // 50 lines of 31 bytes put 1,550 bytes of ASCII before the first other byte. The literal is
    // split after \xdf because the "e" that follows would be read as one more hex digit.
    const QString readme =
        dir.write("README", QByteArray("Plain ASCII introduction line.\n").repeated(50) +
                                "Gr\xfc\xdf"
                                "e aus \xc6r\xf8 und K\xe4rnten.\n");
    const CopyResult r = copy_pdf(dir.path(), dir.file("out.pdf"), {readme});
    ASSERT_FALSE(r.output_files.isEmpty()) << r.summary.toStdString();
    const auto lines = drawn_lines(dir.file("out.pdf"));
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const DrawnLine& l) {
        return l.text == QString::fromUtf8("Grüße aus Ærø und Kärnten.");
    }));
    EXPECT_EQ(r.log_messages.filter("(detected over the whole file)").size(), 1);
}

TEST(PdfForm, BreaksPagesOnlyBelowTheBottomMargin) {
    TempDir dir;
    QByteArray text;
    // 87 lines are just enough to reach a third page: 40 on the first, 46 on the second and 1 on
    // the third.
    for (int i = 1; i <= 87; ++i)
        text += "line " + QByteArray::number(i) + "\n";
    const QString a = dir.write("a.txt", text);
    const QString b = dir.write("b.txt", "");
    copy_pdf(dir.path(), dir.file("o.pdf"), {a, b});
    const auto lines = drawn_lines(dir.file("o.pdf"));

    const auto find = [&](const QString& what) {
        for (const DrawnLine& line : lines)
            if (line.text == what)
                return line;
        ADD_FAILURE() << "not drawn: " << what.toStdString();
        return DrawnLine{};
    };
    EXPECT_EQ(find("line 40").page, 0);
    EXPECT_NEAR(find("line 40").top - find("line 1").top, 39 * 14.4, 0.5);
    EXPECT_EQ(find("line 41").page, 1);
    EXPECT_NEAR(find("line 41").top, find("Generated: " + lines[0].text.mid(11)).top, 0.5);
    EXPECT_EQ(find("line 86").page, 1);
    // 45 steps are exactly 648 points: a line that lands on the bottom margin still belongs to the
    // page.
    EXPECT_NEAR(find("line 86").top - find("line 41").top, 45 * 14.4, 0.5);
    EXPECT_EQ(find("line 87").page, 2);
    // An empty input has no lines: its end marker follows its begin marker.
    EXPECT_NEAR(find("=== END FILE 0002: b.txt ===").top -
                    find("=== BEGIN FILE 0002: b.txt ===").top,
                14.4, 0.5);
}

TEST(PdfForm, AnEmptyHeaderPatternMakesEveryLineALevelOneHeading) {
    TempDir dir;
    const QString a = dir.write("a.txt", "one\ntwo\n");
    copy_pdf(dir.path(), dir.file("o.pdf"), {a}, {""}, {"^-"});
    const auto lines = drawn_lines(dir.file("o.pdf"));
    // Three header lines, two file markers and two lines of text; the text is at indexes 4 and 5.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[4].text, "one");
    EXPECT_NEAR(lines[4].size, 18, 0.01);
    EXPECT_NE(lines[5].font.find("NimbusSans-Bold"), std::string::npos);
}

TEST(PdfForm, TextOutsideWinAnsiIsDrawnAndWhatNoFontHasIsNamedOnce) {
    TempDir dir;
    // U+0378 is an unassigned code point. It occurs twice, which gives the "2 characters (1
    // distinct)" of the warning.
    const QString a =
        dir.write("ru.md", "# Заголовок\n* пункт ✓\nΑθήνα 中文 \U0001F600 \u0378\n\u0378\n");
    const CopyResult r = copy_pdf(dir.path(), dir.file("o.pdf"), {a});
    ASSERT_EQ(r.output_files.size(), 2) << r.summary.toStdString();
    const QString named = "2 characters (1 distinct) had no font and were drawn as \"?\": U+0378";
    EXPECT_EQ(r.warning, named);
    EXPECT_EQ(r.log_messages.filter("had no font"), QStringList{"Warning: " + named});
    std::unique_ptr<poppler::document> doc(
        poppler::document::load_from_file(QFile::encodeName(dir.file("o.pdf")).toStdString()));
    ASSERT_TRUE(doc);
    // Reads the page's own text instead of drawn_lines(), since the comparison below includes the
    // line ends.
    std::unique_ptr<poppler::page> page(doc->create_page(0));
    const poppler::byte_array utf8 = page->text().to_utf8();
    const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    // U+0378 is drawn as "?", yet text extraction must still give the original character.
    for (const char* line : {"# Заголовок\n", "• * пункт ✓\n", "Αθήνα 中文 \U0001F600 \u0378\n"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(line))) << line << "\n" << text.toStdString();
}

TEST(PdfForm, TabsReachTheNextMultipleOfEightColumnsRightToLeftLinesEndAtTheRightMargin) {
    TempDir dir;
    const QString a = dir.write("t.txt", "a\tb\n12345678\tc\n\u05e9\u05dc\u05d5\u05dd "
                                         "\u05e2\u05d5\u05dc\u05dd 42\n");
    const CopyResult r = copy_pdf(dir.path(), dir.file("o.pdf"), {a});
    EXPECT_TRUE(r.log_messages.filter("had no font").isEmpty());
    const auto words = testing::pdf_words(dir.file("o.pdf"));
    // Looks up the first word with exactly this text. A miss fails the test but returns an empty
    // word, so the end iterator is never dereferenced.
    auto word = [&](const QString& text) {
        const auto found = std::find_if(words.begin(), words.end(),
                                        [&](const testing::PdfWord& w) { return w.text == text; });
        EXPECT_NE(found, words.end()) << text.toStdString();
        return found == words.end() ? testing::PdfWord{} : *found;
    };
    // Helvetica widths apply because the embedded Nimbus Sans has the same metrics.
    const auto width = [](const char* text) {
        return pdf::text_width("Helvetica", 12, QString::fromUtf8(text));
    };
    // "a" fills column 0, so the tab is worth 7 spaces and "b" starts at column 8.
    EXPECT_NEAR(word("b").x_min, 72 + width("a       "), 0.5);
    // Eight digits already end on a multiple of eight, so the tab goes on a full 8 columns, to
    // column 16.
    EXPECT_NEAR(word("c").x_min, 72 + width("12345678        "), 0.5);
    // The first word of the Hebrew line is its rightmost; the line ends at 540. (The
    // extractor gives right-to-left letters one by one: shin begins the first word,
    // ayin the second.)
    const auto first = word(QStringLiteral("\u05e9"));
    const auto second = word(QStringLiteral("\u05e2"));
    EXPECT_NEAR(first.x_max, pdf::PAGE_WIDTH - 72, 0.5);
    EXPECT_LT(second.x_max, first.x_min);
    // The number comes last in reading order and so stands furthest left, though its digits still
    // run left to right.
    EXPECT_LT(word("42").x_max, second.x_min);
}

TEST(PdfForm, ALineWiderThanThePageGoesOnOverTheNextLines) {
    TempDir dir;
    // 400 characters in one word, then a long line of words: each continues below.
    const QByteArray word(400, 'x');
    const QByteArray words = QByteArray("word ").repeated(40) + "end";
    const QString a = dir.write("long.txt", word + "\n" + words + "\nafter\n");
    copy_pdf(dir.path(), dir.file("o.pdf"), {a});
    const auto lines = drawn_lines(dir.file("o.pdf"));
    QString xs;
    int x_lines = 0;
    for (const DrawnLine& line : lines) {
        EXPECT_LE(line.left + pdf::text_width("Helvetica", 12, line.text), pdf::PAGE_WIDTH - 72)
            << line.text.toStdString();
        // No other line starts with "x": the markers begin with "=" and the rest are words, so
        // this collects just the pieces of the long word.
        if (line.text.startsWith('x')) {
            xs += line.text;
            ++x_lines;
        }
    }
    EXPECT_EQ(xs, QString::fromLatin1(word));
    // Five lines of 78 hold 390 characters, and the sixth takes the remaining 10.
    EXPECT_EQ(x_lines, 6); // Helvetica 12: 6 points an x, 78 in 468 points
    // The words break after a space, 15 "word " a line; each piece one line step lower.
    const auto first_words = std::find_if(lines.begin(), lines.end(), [](const DrawnLine& l) {
        return l.text.startsWith(QLatin1String("word"));
    });
    ASSERT_LT(std::distance(first_words, lines.end()), 10);
    // Four lines are read from first_words on, so fewer would run past the end of the vector.
    ASSERT_GE(std::distance(first_words, lines.end()), 4);
    // "word " is about 29.3 points wide: 15 take 440, while a sixteenth with its space would reach
    // 469.4, over the 468 available. The extractor gives no space at the end of a line, hence
    // trimmed().
    EXPECT_EQ(first_words->text, QStringLiteral("word ").repeated(15).trimmed());
    EXPECT_NEAR((first_words + 1)->top - first_words->top, 14.4, 0.01);
    EXPECT_NEAR((first_words + 2)->top - (first_words + 1)->top, 14.4, 0.01);
    // 40 words split into 15, 15 and 10, and "end" follows the last ten.
    EXPECT_TRUE((first_words + 2)->text.endsWith(QLatin1String("word end")));
    EXPECT_EQ((first_words + 3)->text, "after");

    // A line far longer than one shaping takes (a minified file, say) loses nothing.
    const QString b = dir.write("long.md", QString(10000, QChar(0x0436)).toUtf8() + "\n");
    copy_pdf(dir.path(), dir.file("o2.pdf"), {b});
    int letters = 0;
    for (const DrawnLine& line : drawn_lines(dir.file("o2.pdf"))) {
        letters += static_cast<int>(line.text.count(QChar(0x0436)));
        EXPECT_LE(line.left + pdf::text_width("Helvetica", 12, line.text), pdf::PAGE_WIDTH - 72)
            << line.text.size();
    }
    // Letters are summed over all lines and pages, so a piece lost or drawn twice at a break
    // changes the total.
    EXPECT_EQ(letters, 10000);
}

TEST(PdfForm, FailuresEndTheCallWithoutWritingAPdf) {
    TempDir dir;
    const QString a = dir.write("a.txt", "x\n");
    // The open parenthesis is never closed, so the heading pattern is not a valid regular
    // expression.
    CopyResult r = copy_pdf(dir.path(), dir.file("o.pdf"), {a}, {"^(# "});
    EXPECT_TRUE(r.summary.startsWith("An error occurred: ")) << r.summary.toStdString();
    // "An error occurred: " has 19 characters; the log repeats the rest behind its own prefix.
    EXPECT_EQ(r.log_messages.last(), "Critical error: " + r.summary.mid(19));
    EXPECT_TRUE(r.output_files.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dir.file("o.pdf")));

    // The missing file comes second, after an input that can be read, and still no PDF may appear.
    r = copy_pdf(dir.path(), dir.file("o.pdf"), {a, dir.file("gone.txt")});
    EXPECT_EQ(r.summary,
              "Error: Failed to write output file: [Errno 2] No such file or directory: '" +
                  dir.file("gone.txt") + "'");
    EXPECT_FALSE(QFileInfo::exists(dir.file("o.pdf")));
}

} // namespace
} // namespace vantrel
