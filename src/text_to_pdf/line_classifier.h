#pragma once

#include "text_to_pdf/content_block.h"

#include <QStringList>

#include <stdexcept>
#include <vector>

namespace vantrel {

// A user pattern that is not a valid regular expression.
class PatternError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Guesses the structure of free-form text (plain text, Markdown, Python) line by
// line: headings, list items, code lines, paragraphs and spacers, in order. The
// file-name heading is not included. Throws PatternError the first time an invalid
// user pattern is tried.
std::vector<ContentBlock> classify_lines(const QString& text, const QStringList& header_patterns,
                                         const QStringList& bullet_patterns);

} // namespace vantrel
