#pragma once

#include <QString>

namespace vantrel {

// A position in the editor's text: line from 1, column from 0 in code points.
struct TextPosition {
    int line = 1;
    int column = 0;
    bool operator==(const TextPosition&) const = default;
    // "{line}.{column}"
    QString to_string() const;
};

// Lines counted at LF: the LF count plus one.
int line_count(const QString& text);

// The UTF-16 index of a position. A line past the last one means the end of the
// text; a column past the end of its line means the end of that line.
int utf16_index(const QString& text, TextPosition pos);

// The position of a UTF-16 index (clamped to the text).
TextPosition position_at(const QString& text, int index);

// Code points in text[from, to): surrogate pairs count one.
int code_point_count(const QString& text, int from, int to);
inline int code_point_count(const QString& text) {
    return code_point_count(text, 0, text.size());
}

// The UTF-16 index reached by advancing `code_points` code points from `from`
// without passing `limit`.
int advance_code_points(const QString& text, int from, int code_points, int limit);

// White space as Python's str.isspace() sees it (U+001C..U+001F included).
bool is_python_space(char32_t c);
bool is_python_space_only(const QString& text);

// Leading white-space characters of a line, each counting one.
int leading_whitespace_count(const QString& line);

// Line `line` (from 1) of the text split at LF; empty when past the end.
QString line_text(const QString& text, int line);

// CR LF pairs and lone CR characters become LF.
QString normalize_line_breaks(const QString& text);

} // namespace vantrel
