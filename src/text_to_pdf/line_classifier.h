#pragma once

#include "common/pattern_list.h"
#include "text_to_pdf/content_block.h"

#include <QStringList>

#include <stdexcept>
#include <vector>

namespace vantrel {

// The compile error of a user pattern as the classifier reports it, or an empty
// text when the pattern is valid.
QString pattern_error(const QString& pattern);

// Guesses the structure of free-form text (plain text, Markdown, Python) line by
// line: headings, list items, code lines, paragraphs and spacers, in order. The
// file-name heading is not included. Throws PatternError the first time an invalid
// user pattern is tried, and when a user pattern gives up on a line because it
// needs too much backtracking.
std::vector<ContentBlock> classify_lines(const QString& text, const QStringList& header_patterns,
                                         const QStringList& bullet_patterns);

} // namespace vantrel
