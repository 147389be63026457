#pragma once

#include "file_editor/text_positions.h"
#include "python_index/python_index.h"

#include <QString>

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
