#pragma once

#include "file_editor/method_editing.h"

#include <QString>

#include <vector>

namespace vantrel {

// Every occurrence of `needle` (literal, case-sensitive), left to right without
// overlaps, as (start, start + length) positions.
std::vector<TextRange> find_all(const QString& text, const QString& needle);

// "Match {index + 1} of {count}"
QString match_label_text(int index, int count);

} // namespace vantrel
