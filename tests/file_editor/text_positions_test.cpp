/*
 * Pins the conversions between line and column positions and UTF-16 indexes, in both directions,
 * along with the line and white space helpers built around them.
 */
#include "file_editor/text_positions.h"

#include <gtest/gtest.h>

using namespace vantrel;

TEST(TextPositions, AstralCharactersCountOneColumn) {
    const QString text = QStringLiteral("a😀b\n😀x\n");
    EXPECT_EQ(line_count(text), 3);
    EXPECT_EQ(line_count(QString()), 1);
    struct Case {
        TextPosition pos;
        int index;
    };
    // With the emoji at units 1 and 2, column 2 is index 3; line two starts at 5, so its column 1
    // is 7.
    for (const Case& c : {Case{{1, 0}, 0}, Case{{1, 1}, 1}, Case{{1, 2}, 3}, Case{{1, 3}, 4},
                          Case{{2, 1}, 7}, Case{{3, 0}, 9}}) {
        EXPECT_EQ(utf16_index(text, c.pos), c.index) << c.pos.to_string().toStdString();
        EXPECT_EQ(position_at(text, c.index), c.pos) << c.index;
    }
    // Past the end of a line or of the text clamps.
    EXPECT_EQ(utf16_index(text, {1, 99}), 4);
    EXPECT_EQ(utf16_index(text, {7, 0}), text.size());
    EXPECT_EQ(code_point_count(text), 7);
    EXPECT_EQ(TextPosition({12, 4}).to_string(), "12.4");
}

// A line number past the end gives empty text, and white space follows Python's idea of it, so
// \x1c and the no-break space count as indentation.
TEST(TextPositions, LinesWhitespaceAndBreaks) {
    EXPECT_EQ(line_text(QStringLiteral("a\n\tb\n"), 2), "\tb");
    EXPECT_EQ(line_text(QStringLiteral("a\n\tb\n"), 3), "");
    EXPECT_EQ(line_text(QStringLiteral("a"), 4), "");
    EXPECT_EQ(leading_whitespace_count(QStringLiteral("\t  \x1c"
                                                      "x ")),
              4);
    EXPECT_EQ(leading_whitespace_count(QStringLiteral("\u00a0x")), 1);
    EXPECT_TRUE(is_python_space_only(QStringLiteral(" \t\n\u3000")));
    EXPECT_FALSE(is_python_space_only(QStringLiteral(" .")));
    EXPECT_EQ(normalize_line_breaks(QStringLiteral("a\r\nb\rc\n")), "a\nb\nc\n");
}
