/*
 * Works out edits of Python source as plain string values, without touching an editor. Code meant
 * for a function goes through dedent_code first; plan_method_replacement then finds the function
 * by name, indents the code like the function's first line and returns the range, both pieces and
 * the whole resulting text. make_edit_record describes an edit by what went out, what came in and
 * where the new text lies afterwards, which is what undoing or repeating it takes. Positions are
 * turned into UTF-16 indices of the text they belong to before any slicing.
 */
#include "file_editor/method_editing.h"

#include <QStringList>

#include <algorithm>

namespace vantrel {

TextRange method_range(const MethodSpan& span) {
    return {{span.start_line, 0}, {span.end_line + 1, 0}};
}

QString method_entry_text(const MethodSpan& span) {
    return QStringLiteral("%1 (Lines %2-%3)")
        .arg(span.name)
        .arg(span.start_line)
        .arg(span.end_line);
}

} // namespace vantrel

namespace vantrel {

namespace {

bool is_line_boundary(char16_t c) {
    // CR and LF each count by themselves here; indent_code_lines is what joins a CR LF pair into
    // one break.
    return c == u'\n' || c == u'\r' || c == 0x0b || c == 0x0c || (c >= 0x1c && c <= 0x1e) ||
           c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool is_space_or_tab_only(QStringView line) {
    for (QChar c : line)
        if (c != u' ' && c != u'\t')
            return false;
    // An empty line gets here too and counts as blank.
    return true;
}

} // namespace

QString strip_python_space(const QString& text) {
    qsizetype start = 0;
    while (start < text.size() && is_python_space(text.at(start).unicode()))
        ++start;
    return rstrip_python_space(text.mid(start));
}

QString rstrip_python_space(const QString& text) {
    qsizetype end = text.size();
    while (end > 0 && is_python_space(text.at(end - 1).unicode()))
        --end;
    return text.left(end);
}

TextPosition position_plus(const QString& text, TextPosition pos, int code_points) {
    const int start = utf16_index(text, pos);
    // The count runs over the text as one sequence, so it can carry the position onto a later
    // line.
    return position_at(text, advance_code_points(text, start, code_points, int(text.size())));
}

QString indent_every_line(const QString& code, int indent) {
    const QString prefix(indent, u' ');
    QString out;
    for (QStringView line : split_python_lines(code)) {
        out += prefix;
        out += line;
        out += u'\n';
    }
    return out;
}

std::optional<int> first_unpaired_surrogate(const QString& text) {
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A proper pair is stepped over as a whole, otherwise its low half would be reported as a
        // lone surrogate on the next turn.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return i;
    }
    return std::nullopt;
}

bool has_mixed_indentation(const QString& code) {
    if (!code.contains(u'\t'))
        return false;
    for (QStringView line : QStringView(code).split(u'\n'))
        if (line.startsWith(u' ') && !is_python_space_only(line.toString()))
            return true;
    return false;
}

QString dedent_code(const QString& code) {
    QString expanded = code;
    // A tab becomes four spaces wherever it stands, not the distance to the next tab stop: a
    // space, a tab and x give five spaces and x.
    expanded.replace(u'\t', QStringLiteral("    "));
    QStringList lines = expanded.split(u'\n');
    // -1 means that no line with content has been seen yet, while 0 is a real margin that later
    // lines cannot raise. Indents of 8, 4 and 12 give a margin of 4 and leave 4, 0 and 8.
    int margin = -1;
    for (QString& line : lines) {
        if (is_space_or_tab_only(line)) {
            line.clear();
            continue;
        }
        int spaces = 0;
        while (spaces < line.size() && line.at(spaces) == u' ')
            ++spaces;
        margin = margin < 0 ? spaces : std::min(margin, spaces);
    }
    if (margin > 0)
        for (QString& line : lines)
            if (!line.isEmpty())
                line.remove(0, margin);
    return lines.join(u'\n');
}

QString indent_code_lines(const QString& code, int indent) {
    // Lines as Python's splitlines(keepends=True) gives them.
    const QString prefix(indent, u' ');
    QString out;
    qsizetype start = 0;
    const qsizetype n = code.size();
    while (start < n) {
        qsizetype end = start;
        while (end < n && !is_line_boundary(code.at(end).unicode()))
            ++end;
        // CR LF is taken as one break, so no empty line appears between the two. A last line
        // without a break leaves end at n.
        if (end < n)
            end += (code.at(end) == u'\r' && end + 1 < n && code.at(end + 1) == u'\n') ? 2 : 1;
        const QString line = code.mid(start, end - start);
        // The break is still part of the line, so the pieces join up again unchanged: "a\n\nb"
        // with an indent of 4 gives "    a\n\n    b".
        out += is_python_space_only(line) ? line : prefix + line;
        start = end;
    }
    return out;
}

std::optional<MethodReplacement> plan_method_replacement(const QString& text, const QString& name,
                                                         const QString& dedented_code) {
    return plan_method_replacement(text, name, dedented_code, parse_methods(text));
}

std::optional<MethodReplacement> plan_method_replacement(const QString& text, const QString& name,
                                                         const QString& dedented_code,
                                                         const std::vector<MethodSpan>& index) {
    // With several functions of the same name, the first in index order is the one replaced.
    for (const MethodSpan& span : index) {
        if (span.name != name)
            continue;
        MethodReplacement r;
        r.range = method_range(span);
        const int from = utf16_index(text, r.range.first);
        const int to = utf16_index(text, r.range.second);
        r.removed = text.mid(from, to - from);
        // The index comes from the caller in this overload, so a start line past the end of the
        // text gives an indent of 0 instead of a lookup of that line.
        const int indent = span.start_line <= line_count(text)
                               ? leading_whitespace_count(line_text(text, span.start_line))
                               : 0;
        // The range took the function's last line break, and this LF takes its place. It is added
        // whatever the code ends with, so code with a final LF of its own is followed by an empty
        // line.
        r.inserted = indent_code_lines(dedented_code, indent) + u'\n';
        r.result = text.left(from) + r.inserted + text.mid(to);
        return r;
    }
    return std::nullopt;
}

EditRecord make_edit_record(const QString& before, const TextRange& range,
                            const QString& inserted) {
    const int from = utf16_index(before, range.first);
    const int to = utf16_index(before, range.second);
    const QString after = before.left(from) + inserted + before.mid(to);
    // Nothing before the edit changes, so the index from is the same place in both texts; the end
    // can only be located in the new one.
    return {position_at(after, from), position_at(after, from + int(inserted.size())),
            before.mid(from, to - from), inserted};
}

} // namespace vantrel
