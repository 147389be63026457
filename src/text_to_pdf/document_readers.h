#pragma once

#include "common/docx_document.h"
#include "text_to_pdf/content_block.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace vantrel {

// The deepest nesting of arrays and objects that a JSON file may hold.
inline constexpr int MAX_JSON_DEPTH = 1000;
// Deeper levels are indented as this one.
inline constexpr int JSON_INDENT_LEVELS = 64;

// JSON written out again with two-space indentation, members in file order and
// non-ASCII kept, one "code" block (indent 4) per line. Throws std::runtime_error
// on bytes that are not strict UTF-8, not one JSON value, or nested deeper than
// MAX_JSON_DEPTH.
std::vector<ContentBlock> json_blocks(const QByteArray& bytes);

// The records of comma-separated text with double-quote quoting: a quoted field may
// hold commas, line feeds and doubled quotes; an empty line is a record without fields.
std::vector<QStringList> parse_csv(const QString& text);

// One "table_row" block per CSV record, its fields joined by ", ".
std::vector<ContentBlock> csv_blocks(const QByteArray& bytes);

// The blocks of a Word document's body paragraphs: blank ones become spacers, styles
// "Heading N" give level N, every other style level 3; "h1".."h3" headings, deeper
// levels paragraphs. Bold comes from direct run formatting. Throws std::runtime_error
// for a "Heading" style whose last word is not a whole number.
std::vector<ContentBlock> word_blocks(const std::vector<DocxParagraph>& paragraphs);

// The same, paragraph by paragraph, so that no paragraph needs to be kept.
class WordBlocks {
public:
    void add(const DocxParagraph& paragraph);
    std::vector<ContentBlock> finish();

private:
    std::vector<ContentBlock> blocks_;
};

} // namespace vantrel
