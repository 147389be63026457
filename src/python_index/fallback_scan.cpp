#include "python_index/python_index.h"

#include <QRegularExpression>

namespace vantrel {
namespace {

// White space as Python's str.isspace() sees it; PCRE2's \s misses U+001C..U+001F.
bool is_python_space(char16_t c) {
    switch (c) {
    case u'\t':
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
    case u'\x1c':
    case u'\x1d':
    case u'\x1e':
    case u'\x1f':
    case u' ':
    case u'\x85':
    case u'\xa0':
    case u'\u1680':
    case u'\u2028':
    case u'\u2029':
    case u'\u202f':
    case u'\u205f':
    case u'\u3000':
        return true;
    default:
        return c >= u'\u2000' && c <= u'\u200a';
    }
}

bool is_line_boundary(char16_t c) {
    switch (c) {
    case u'\n':
    case u'\r':
    case u'\v':
    case u'\f':
    case u'\x1c':
    case u'\x1d':
    case u'\x1e':
    case u'\x85':
    case u'\u2028':
    case u'\u2029':
        return true;
    default:
        return false;
    }
}

qsizetype leading_space(QStringView line) {
    qsizetype n = 0;
    while (n < line.size() && is_python_space(line[n].unicode()))
        ++n;
    return n;
}

const QRegularExpression& def_pattern() {
    static const QRegularExpression pattern = [] {
        const QString ws = QStringLiteral("[\\t\\n\\x0b\\x0c\\r\\x1c-\\x1f \\x{85}\\x{a0}\\x{1680}"
                                          "\\x{2000}-\\x{200a}\\x{2028}\\x{2029}\\x{202f}"
                                          "\\x{205f}\\x{3000}]");
        QRegularExpression re(QStringLiteral("^%1*def%1+(\\w+)%1*\\(.*\\):").arg(ws),
                              QRegularExpression::UseUnicodePropertiesOption);
        re.optimize();
        return re;
    }();
    return pattern;
}

} // namespace

// Lines as Python's str.splitlines() gives them: a break at the very end adds no
// empty line, and CR LF is one break.
std::vector<QStringView> split_python_lines(QStringView text) {
    std::vector<QStringView> lines;
    qsizetype start = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        if (!is_line_boundary(text[i].unicode()))
            continue;
        lines.push_back(text.sliced(start, i - start));
        if (text[i] == u'\r' && i + 1 < size && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < size)
        lines.push_back(text.sliced(start));
    return lines;
}

std::vector<MethodSpan> fallback_parse_methods(const QString& content) {
    const std::vector<QStringView> lines = split_python_lines(content);
    std::vector<qsizetype> indent(lines.size());
    for (size_t i = 0; i < lines.size(); ++i)
        indent[i] = leading_space(lines[i]);

    // For each non-blank line, the next non-blank line at the same or a smaller
    // indentation (lines.size() when there is none), found for all lines at once with
    // a stack: a scan per definition costs the square of the file for deep nesting
    // over many blank lines.
    std::vector<size_t> span_end(lines.size(), lines.size());
    std::vector<size_t> open;
    for (size_t i = lines.size(); i-- > 0;) {
        if (indent[i] == lines[i].size())
            continue;
        while (!open.empty() && indent[open.back()] > indent[i])
            open.pop_back();
        if (!open.empty())
            span_end[i] = open.back();
        open.push_back(i);
    }

    std::vector<MethodSpan> spans;
    const QRegularExpression& pattern = def_pattern();
    for (size_t i = 0; i < lines.size(); ++i) {
        // Cheap test of the pattern's fixed head before the full match.
        if (!lines[i].sliced(indent[i]).startsWith(u"def"))
            continue;
        const QRegularExpressionMatch match = pattern.match(lines[i]);
        if (!match.hasMatch())
            continue;
        // Every line up to the ending one belongs to the definition.
        spans.push_back(
            {match.captured(1), static_cast<int>(i) + 1, static_cast<int>(span_end[i])});
    }
    return spans;
}

} // namespace vantrel
