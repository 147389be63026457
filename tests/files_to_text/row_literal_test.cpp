/*
 * Pins down how a real number, a text and a blob are written as row literals. Each test runs a
 * table of inputs through real_literal, text_literal or blob_literal and compares the result with
 * the expected literal. The cases share no state, and a failing one prints its expected literal.
 */
#include "files_to_text/row_literal.h"
#include "files_to_text/qstring_printer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vantrel {
namespace {

// The switch points are pinned from both sides: 0.0001 and 1e15 stay positional, 0.00001 and 1e16
// turn scientific. 0.1 + 0.2 needs 17 digits to read back as the same double.
TEST(RowLiteral, RealUsesShortestDigitsPositionalOrScientific) {
    const struct {
        double value;
        const char* literal;
    } cases[] = {
        {3.0, "3.0"},
        {9.5, "9.5"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {1.5e-05, "1.5e-05"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e+16"},
        {1.2345678901234568e+17, "1.2345678901234568e+17"},
        {123456789012345.6, "123456789012345.6"},
        {0.1 + 0.2, "0.30000000000000004"},
        {-2.5, "-2.5"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1e100, "1e+100"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(real_literal(c.value), QString::fromLatin1(c.literal)) << c.literal;
}

// Single quotes are the default; double quotes are used when the text holds a single quote and no
// double one.
TEST(RowLiteral, TextQuotesAndEscapesLikeThePythonRepr) {
    const struct {
        const char16_t* text;
        const char16_t* literal;
    } cases[] = {
        {u"x", u"'x'"},
        {u"", u"''"},
        {u"O'Neil", u"\"O'Neil\""},
        {u"say \"hi\"", u"'say \"hi\"'"},
        {u"both ' and \"", u"'both \\' and \"'"},
        {u"tab\there\nnl\rcr", u"'tab\\there\\nnl\\rcr'"},
        {u"back\\slash", u"'back\\\\slash'"},
        {u"\x01\x1f\x7f", u"'\\x01\\x1f\\x7f'"},
        {u"caf\u00e9 \u00a0\u00ad", u"'caf\u00e9 \\xa0\\xad'"},          // NBSP and soft hyphen
        {u"\u2028\u200b\ue000\u4e2d", u"'\\u2028\\u200b\\ue000\u4e2d'"}, // Zl, Cf, Co, Han
        {u"\U0001F600\U000E0001", u"'\U0001F600\\U000e0001'"},           // emoji kept, tag char
        // Assigned in Unicode 15.0 (after 14.0): counts as unassigned.
        {u"\U0001FAE8\U00011F00", u"'\\U0001fae8\\U00011f00'"},
        {u"\u0378", u"'\\u0378'"}, // never assigned
    };
    for (const auto& c : cases)
        EXPECT_EQ(text_literal(QString::fromUtf16(c.text)), QString::fromUtf16(c.literal))
            << QString::fromUtf16(c.literal).toStdString();
}

TEST(RowLiteral, BlobWritesBytes) {
    // The first array needs its length, 3, because a C string would end at the zero byte. Its
    // literal is split because A would otherwise be read as part of the \xff escape.
    const struct {
        QByteArray bytes;
        const char* literal;
    } cases[] = {
        {QByteArray("\x00\xff"
                    "A",
                    3),
         "b'\\x00\\xffA'"},
        {"it's", "b\"it's\""},
        {"'\"", "b'\\'\"'"},
        {"\t\n\r\\ ~\x7f\x80", "b'\\t\\n\\r\\\\ ~\\x7f\\x80'"},
        {"", "b''"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(blob_literal(c.bytes), QString::fromLatin1(c.literal)) << c.literal;
}

} // namespace
} // namespace vantrel
