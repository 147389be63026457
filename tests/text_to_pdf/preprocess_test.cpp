/*
 * Checks how preprocess_file turns one input file into a list of ContentBlocks, by writing small
 * files into a temporary folder and comparing the whole list. Text, JSON, CSV and Word inputs are
 * covered, and the expected lists open with the file name as a bold h1 unless processing failed.
 * The CSV parser and the Word style rules are also called directly, where a case is easier to
 * state without a file. Failures are expected as data, one error paragraph plus a log record,
 * which LogCapture reads back.
 */
#include "files_to_text/docx_builder.h"
#include "support/temp_dir.h"
#include "text_to_pdf/document_readers.h"
#include "text_to_pdf/log_capture.h"
#include "text_to_pdf/preprocess.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace vantrel;
using vantrel::testing::LogCapture;
using vantrel::testing::TempDir;

namespace vantrel {
// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// ContentBlock; in the unnamed namespace below it would not be found, and failed comparisons would
// print raw bytes.
void PrintTo(const ContentBlock& b, std::ostream* os);
}

namespace {

// The space after the hashes keeps the levels apart: "^# " does not match "## x".
const QStringList HEADERS = {QStringLiteral("^# "), QStringLiteral("^## "),
                             QStringLiteral("^### ")};
// A dash or an asterisk needs no space after it, while a number needs both the dot and a space.
const QStringList BULLETS = {QStringLiteral("^-"), QStringLiteral("^\\*"),
                             QStringLiteral("^\\d+\\. ")};

// Builds an expected block. The text is read as UTF-8 because some expectations hold umlauts; the
// last member stays false.
ContentBlock b(const char* type, const char* text, bool bold = false, int indent = 0) {
    return {QString::fromLatin1(type), QString::fromUtf8(text), bold, indent, false};
}

std::vector<ContentBlock> run(const QString& path, const QStringList& headers = HEADERS) {
    return preprocess_file(path, headers, BULLETS);
}

// A README whose first kilobytes are ASCII and whose later lines are Latin-1.
TEST(Preprocess, TextThatIsNotUtf8IsReadInTheEncodingOfTheWholeFile) {
    TempDir tmp;
    LogCapture log;
    // The 50 lines of 31 bytes put 1550 bytes of plain ASCII before the first Latin-1 byte, so a
    // look at a short prefix would not reveal the encoding. The literal is split after \xdf
    // because the following "e" would otherwise be read as another hex digit.
    const QString readme =
        tmp.write("readme.md", QByteArray("Plain ASCII introduction line.\n").repeated(50) +
                                   "Gr\xfc\xdf"
                                   "e aus \xc6r\xf8 und K\xe4rnten.\n");
    const std::vector<ContentBlock> blocks = run(readme);
    ASSERT_FALSE(blocks.empty());
    EXPECT_TRUE(blocks.back().text.endsWith(QString::fromUtf8("Grüße aus Ærø und Kärnten.")))
        << blocks.back().text.toStdString();
    EXPECT_EQ(log.records().filter("(detected over the whole file)").size(), 1);
}

TEST(Preprocess, TextFilesStartWithTheirNameAndKeepOneSpacerPerRun) {
    TempDir tmp;
    // An empty file still yields its name, without a spacer.
    EXPECT_EQ(run(tmp.write("empty.txt", "")), std::vector{b("h1", "empty.txt", true)});
    // Lines of spaces or tabs count as blank, so the three lines fold into one spacer.
    EXPECT_EQ(run(tmp.write("blank.md", "\n \n\t\n")),
              (std::vector{b("h1", "blank.md", true), b("spacer", "")}));
    // The extension is matched without regard to case. The blank line after "b" leaves a trailing
    // spacer, but the newline that ends a line does not.
    EXPECT_EQ(run(tmp.write("runs.PY", "a\n\n\n\nb\n\n")),
              (std::vector{b("h1", "runs.PY", true), b("paragraph", "a"), b("spacer", ""),
                           b("paragraph", "b"), b("spacer", "")}));
    // Invalid UTF-8 is replaced; a byte-order mark stays part of the first line, so
    // the Markdown rule misses it and the capitals rule takes it.
    EXPECT_EQ(run(tmp.write("bom.txt", "\xef\xbb\xbf# T\nx\xff")),
              (std::vector{b("h1", "bom.txt", true),
                           ContentBlock{"h3", QChar(0xFEFF) + QStringLiteral("# T"), true},
                           b("paragraph", "x\xef\xbf\xbd")}));
}

TEST(Preprocess, JsonIsPrettyPrintedInFileOrder) {
    TempDir tmp;
    // "z" before "a" shows that keys are not sorted. Empty containers stay on one line, the umlaut
    // is not escaped, and the quote is escaped again.
    const QString path = tmp.write(
        "data.json", R"({"z": 1, "a": [true, null], "o": {}, "l": [], "s": "Zürich \"q\""})");
    std::vector<ContentBlock> expected = {b("h1", "data.json", true)};
    for (const char* line : {"{", "  \"z\": 1,", "  \"a\": [", "    true,", "    null", "  ],",
                             "  \"o\": {},", "  \"l\": [],", "  \"s\": \"Zürich \\\"q\\\"\"", "}"})
        expected.push_back(b("code", line, false, 4));
    EXPECT_EQ(run(path), expected);
}

TEST(Preprocess, CsvRecordsBecomeTableRows) {
    // A line break inside a quoted field stays within its row, and an empty record still gives a
    // row.
    const QString fixture = QStringLiteral(VANTREL_FIXTURES_DIR "/text_to_pdf/people.csv");
    EXPECT_EQ(run(fixture), (std::vector{b("h1", "people.csv", true), b("table_row", "name, role"),
                                         b("table_row", "Doe, Jane, says \"hi\"\nand more"),
                                         b("table_row", ""), b("table_row", "plain,  spaced")}));
    // A quote inside an unquoted field is literal, text after a closing quote joins the field, and
    // an unclosed quote runs to the end of the input.
    EXPECT_EQ(parse_csv(QStringLiteral("a\"b,\"c\"d,\"open")),
              (std::vector<QStringList>{{"a\"b", "cd", "open"}}));
}

TEST(Preprocess, WordParagraphsByStyle) {
    auto para = [](const char* style, const char* text, bool bold = false) {
        return DocxParagraph{
            QString::fromLatin1(style), QString::fromUtf8(text), {{QString::fromUtf8(text), bold}}};
    };
    // Style alone does not decide: "Body" in Normal comes out as h3, while "Heading 4" lies below
    // the three levels and becomes a paragraph. Text is trimmed, and a blank paragraph is a spacer
    // whatever its style.
    EXPECT_EQ(
        word_blocks({para("Heading 1", " Intro ", true), para("Normal", "Body"),
                     para("Heading 4", "Deep"), para("Title", "  "), para("Heading 2", "Sub")}),
        (std::vector{b("h1", "Intro", true), b("h3", "Body"), b("paragraph", "Deep"),
                     b("spacer", ""), b("h2", "Sub")}));
    // A document without paragraphs gets a placeholder; one blank paragraph, as in the next check,
    // is enough to avoid it.
    EXPECT_EQ(word_blocks({}), std::vector{b("paragraph", "[Empty Word document]")});
    EXPECT_EQ(word_blocks({para("", " ")}), std::vector{b("spacer", "")});
    // A heading style without a level number is an exception here; it is not taken for body text.
    EXPECT_THROW(word_blocks({para("Heading", "x")}), std::runtime_error);

    TempDir tmp;
    const QString path = tmp.file("doc.docx");
    // One bold run, then two empty paragraphs that fold into a single spacer.
    ASSERT_TRUE(vantrel::testing::write_docx(
        path, R"(<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>Hello</w:t></w:r></w:p><w:p/><w:p/>)"));
    EXPECT_EQ(run(path),
              (std::vector{b("h1", "doc.docx", true), b("h3", "Hello", true), b("spacer", "")}));
}

TEST(Preprocess, FailuresBecomeOneErrorParagraphWithALogRecord) {
    TempDir tmp;
    const QStringList bad_headers = {QStringLiteral("([")};
    const QString txt = tmp.write("notes.txt", "plain line\n");
    // Gives four blocks: the name, "[", "  1" and "]".
    const QString json = tmp.write("ok.json", "[1]");
    const QString csv = tmp.write("ok.csv", "a,b\n");

    LogCapture log;
    const auto failed = run(txt, bad_headers);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].type, QLatin1String("paragraph"));
    EXPECT_TRUE(failed[0].text.startsWith(QLatin1String("[Error processing notes.txt: ")))
        << failed[0].text.toStdString();
    EXPECT_TRUE(failed[0].text.endsWith(QLatin1Char(']')));
    // Only the classifier uses the patterns.
    EXPECT_EQ(run(json, bad_headers).size(), 4u);
    // The name and one table row.
    EXPECT_EQ(run(csv, bad_headers).size(), 2u);
    const QString docx = tmp.file("ok.docx");
    ASSERT_TRUE(vantrel::testing::write_docx(docx, "<w:p><w:r><w:t>Hi</w:t></w:r></w:p>"));
    EXPECT_EQ(run(docx, bad_headers).size(), 2u);

    // The prefix "[Error processing notes.txt: " is 29 characters long; taking 30 off the size
    // also drops the closing bracket. What remains must equal the text in the log.
    const QString error = failed[0].text.mid(29, failed[0].text.size() - 30);
    const QStringList records = log.records();
    EXPECT_TRUE(records.contains(QStringLiteral("INFO - Preprocessing file: ") + txt));
    EXPECT_TRUE(records.contains(QStringLiteral("ERROR - Error preprocessing notes.txt: ") + error))
        << records.join('\n').toStdString();

    // A truncated document, a byte that is not UTF-8, and a file that is no archive. The second
    // shows that JSON does not get the fallback encoding that text files get.
    for (const auto& [name, bytes] : {std::pair{"bad.json", QByteArray("{\"a\": ")},
                                      std::pair{"latin1.json", QByteArray("[\"\xe9\"]")},
                                      std::pair{"broken.docx", QByteArray("not a zip")}}) {
        const auto blocks = run(tmp.write(name, bytes));
        ASSERT_EQ(blocks.size(), 1u) << name;
        EXPECT_TRUE(blocks[0].text.startsWith(QStringLiteral("[Error processing %1: ").arg(name)));
    }
    EXPECT_TRUE(run(tmp.file("missing.md"))[0].text.startsWith(
        QLatin1String("[Error processing missing.md: ")));
    EXPECT_EQ(run(tmp.write("notes.rst", "x")),
              std::vector{b("paragraph", "[Unsupported file type: notes.rst]")});
}

// Nesting is refused beyond the limit with the error paragraph; at the limit it
// is written out with two spaces a level up to a fixed indentation, so that the
// text grows with the size of the file and not with the square of its depth.
TEST(Preprocess, DeeplyNestedJsonIsRefusedOrWrittenWithBoundedIndentation) {
    TempDir tmp;
    const auto nested = [](int depth, const char* inner) {
        return QByteArray(depth, '[') + inner + QByteArray(depth, ']');
    };
    // One level too many, and a depth at which unchecked recursion could exhaust the stack.
    for (const int depth : {MAX_JSON_DEPTH + 1, 100000}) {
        const QString name = QStringLiteral("deep%1.json").arg(depth);
        const auto blocks = run(tmp.write(name, nested(depth, "")));
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(blocks[0].text,
                  QStringLiteral("[Error processing %1: invalid JSON: nested deeper than %2 "
                                 "levels]")
                      .arg(name)
                      .arg(MAX_JSON_DEPTH));
    }

    // The object and its array are the last two levels.
    const int arrays = MAX_JSON_DEPTH - 2;
    const auto blocks = run(tmp.write("limit.json", nested(arrays, "{\"k\": [1, 2]}")));
    // The name, one line for each opening and closing bracket, and six lines for the object: "{",
    // the key with its "[", "1,", "2", "]" and "}".
    ASSERT_EQ(blocks.size(), size_t(1 + 2 * arrays + 6));
    const QString deepest(2 * JSON_INDENT_LEVELS, QLatin1Char(' '));
    EXPECT_EQ(blocks[1].text, "[");
    EXPECT_EQ(blocks[2].text, "  [");
    // Block 1 is at level 0, so block n is at level n - 1, and this is the first line at the full
    // indentation. Deeper lines get no more.
    EXPECT_EQ(blocks[JSON_INDENT_LEVELS + 1].text, deepest + "[");
    EXPECT_EQ(blocks[arrays + 1].text, deepest + "{");
    EXPECT_EQ(blocks[arrays + 2].text, deepest + "\"k\": [");
    EXPECT_EQ(blocks[arrays + 3].text, deepest + "1,");
    EXPECT_EQ(blocks[arrays + 5].text, deepest + "]");
    EXPECT_EQ(blocks[arrays + 6].text, deepest + "}");
    EXPECT_EQ(blocks[arrays + 7].text, deepest + "]");
    EXPECT_EQ(blocks.back().text, "]");
    qsizetype total = 0;
    for (const ContentBlock& block : blocks)
        total += block.text.size();
    // The longest text after the indentation is the six characters of the key line, so ten a line
    // leaves room for the file name too.
    EXPECT_LE(total, (2 * arrays + 6) * (2 * JSON_INDENT_LEVELS + 10));
}

} // namespace
