#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace vantrel::markdown {

// Inline styles, combined as bits.
enum Style : unsigned {
    PLAIN = 0,
    BOLD = 1,
    ITALIC = 2,
    CODE = 4,
    STRIKE = 8,
};

// A piece of inline text in one style; `uri` is the web address it links to, if any.
struct Span {
    QString text;
    unsigned style = PLAIN;
    QString uri;

    bool operator==(const Span&) const = default;
};
using Spans = std::vector<Span>;

enum class Kind { Heading, Paragraph, Code, Table, Rule };

// One block of a Markdown document. `nest` names the containers it sits in, outermost
// first: 'q' for a block quote, 'l' for a list item.
struct Block {
    Kind kind = Kind::Paragraph;
    QString nest;
    int level = 0;  // headings: 1 to 6
    QString marker; // the first block of a list item: "•", "1.", "☐", ...
    Spans spans;    // headings and paragraphs
    std::vector<QString> code_lines;
    // Tables: rows of cells; the first `header_rows` rows are the header.
    std::vector<std::vector<Spans>> rows;
    int header_rows = 0;
    std::vector<char> align; // per column: 'l', 'c', 'r' or 0 for the default
};

struct Document {
    std::vector<Block> blocks;
    int html_blocks = 0; // left out, comments included
    int images = 0;      // drawn as their alt text, or left out inside links
};

// Reads CommonMark with tables, strikethrough, task lists and autolinks. Raw HTML is
// left out; entities are decoded. Throws std::runtime_error if the parser gives up.
Document read(const QByteArray& utf8);

// The text of `spans`, styles dropped.
QString plain_text(const Spans& spans);

// "Left out 13 HTML blocks and 9 images from README.md", or empty when nothing was.
QString left_out_message(const Document& doc, const QString& file_name);

} // namespace vantrel::markdown
