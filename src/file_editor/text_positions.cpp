/*
 * Converts between line.column positions, counted in code points, and the UTF-16 indices that
 * QString works with, and answers small questions about lines and white space. Lines break at LF
 * alone, so text that may hold CR has to pass through normalize_line_breaks first for its line
 * numbers to come out right. Both conversions scan from the start of the text, so their cost grows
 * with the distance. Positions out of range are clamped, not reported.
 */
#include "file_editor/text_positions.h"

#include <QChar>

#include <algorithm>

namespace vantrel {

QString TextPosition::to_string() const {
    return QStringLiteral("%1.%2").arg(line).arg(column);
}

int line_count(const QString& text) {
    return int(text.count(QLatin1Char('\n'))) + 1;
}

int code_point_count(const QString& text, int from, int to) {
    int count = 0;
    for (int i = from; i < to; ++i) {
        // Looks for the second half only inside the range: a pair cut by `to`, like a lone
        // surrogate, counts as one.
        if (text.at(i).isHighSurrogate() && i + 1 < to && text.at(i + 1).isLowSurrogate())
            ++i;
        ++count;
    }
    return count;
}

int advance_code_points(const QString& text, int from, int code_points, int limit) {
    int i = from;
    for (int n = 0; n < code_points && i < limit; ++n) {
        if (text.at(i).isHighSurrogate() && i + 1 < limit && text.at(i + 1).isLowSurrogate())
            ++i;
        ++i;
    }
    return i;
}

int utf16_index(const QString& text, TextPosition pos) {
    int start = 0;
    for (int line = 1; line < std::max(pos.line, 1); ++line) {
        const qsizetype lf = text.indexOf(QLatin1Char('\n'), start);
        if (lf < 0)
            return int(text.size());
        start = int(lf) + 1;
    }
    // For "ab\ncd" and 2.1, start is 3 and end is 5, so the result is 4.
    qsizetype end = text.indexOf(QLatin1Char('\n'), start);
    if (end < 0)
        end = text.size();
    return advance_code_points(text, start, std::max(pos.column, 0), int(end));
}

TextPosition position_at(const QString& text, int index) {
    index = std::clamp(index, 0, int(text.size()));
    int line = 1;
    int line_start = 0;
    for (int i = 0; i < index; ++i) {
        if (text.at(i) == QLatin1Char('\n')) {
            ++line;
            line_start = i + 1;
        }
    }
    return {line, code_point_count(text, line_start, index)};
}

bool is_python_space(char32_t c) {
    if (c >= 0x1c && c <= 0x1f)
        return true;
    return QChar::isSpace(c);
}

bool is_python_space_only(const QString& text) {
    for (QChar c : text)
        if (!is_python_space(c.unicode()))
            return false;
    return true;
}

int leading_whitespace_count(const QString& line) {
    int count = 0;
    for (QChar c : line) {
        if (!is_python_space(c.unicode()))
            break;
        ++count;
    }
    return count;
}

QString line_text(const QString& text, int line) {
    const int start = utf16_index(text, {line, 0});
    if (line < 1 || (start == text.size() && line > line_count(text)))
        return {};
    qsizetype end = text.indexOf(QLatin1Char('\n'), start);
    return text.mid(start, (end < 0 ? text.size() : end) - start);
}

QString normalize_line_breaks(const QString& text) {
    if (!text.contains(QLatin1Char('\r')))
        return text;
    QString out = text;
    // Pairs go first; otherwise each CR LF would become two line breaks.
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return out;
}

} // namespace vantrel
