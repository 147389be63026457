#pragma once

#include "file_editor/text_positions.h"
#include "python_index/python_index.h"

#include <QString>

#include <optional>
#include <utility>

namespace vantrel {

// A range of the text: (start position, end position).
using TextRange = std::pair<TextPosition, TextPosition>;

// One entry of the editor's method undo and redo stacks.
struct EditRecord {
    TextPosition start_idx;   // where the edit begins
    TextPosition end_idx;     // just after the inserted text, right after the edit
    QString original_content; // the text the edit removed
    QString new_content;      // the text it inserted
    bool operator==(const EditRecord&) const = default;
};

// A function's lines: "{start_line}.0" to "{end_line + 1}.0".
TextRange method_range(const MethodSpan& span);

// "{name} (Lines {start_line}-{end_line})"
QString method_entry_text(const MethodSpan& span);

} // namespace vantrel

namespace vantrel {

// Leading and trailing white space (as Python's str.strip() sees it) removed.
QString strip_python_space(const QString& text);
QString rstrip_python_space(const QString& text);

// The position `code_points` characters after `pos` (a line break counts one).
TextPosition position_plus(const QString& text, TextPosition pos, int code_points);

// Paste: every line of the (trimmed) code, blank ones included, behind `indent`
// spaces, joined with LF, with a final LF.
QString indent_every_line(const QString& code, int indent);

// A lone surrogate: a code unit that is no character, so the text cannot be UTF-8.
std::optional<int> first_unpaired_surrogate(const QString& text);

// Tabs somewhere, and a line holding more than white space that starts with a space.
bool has_mixed_indentation(const QString& code);

// Tabs become four spaces everywhere; lines of spaces and tabs only become empty;
// the leading spaces all other non-empty lines share are removed.
QString dedent_code(const QString& code);

// Replacement code: `indent` spaces before every line holding a non-white-space
// character; blank lines stay as they are.
QString indent_code_lines(const QString& code, int indent);

// Where a function's new code goes: its range in the current text, what the range
// holds now and what replaces it (the indented code and one LF).
struct MethodReplacement {
    TextRange range;
    QString removed;
    QString inserted;
    // The whole text after the replacement.
    QString result;
};

// The first function called `name` in `text` (indexed afresh), replaced by the
// dedented code at that function's indentation. No value when there is no such
// function.
std::optional<MethodReplacement> plan_method_replacement(const QString& text, const QString& name,
                                                         const QString& dedented_code);
// The same with `index`, the function index of `text` made by the caller.
std::optional<MethodReplacement> plan_method_replacement(const QString& text, const QString& name,
                                                         const QString& dedented_code,
                                                         const std::vector<MethodSpan>& index);

// The record of an edit that put `inserted` over `range` of `before`.
EditRecord make_edit_record(const QString& before, const TextRange& range, const QString& inserted);

} // namespace vantrel
