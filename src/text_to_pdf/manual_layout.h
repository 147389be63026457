#pragma once

#include "text_to_pdf/content_block.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace vantrel {

// Page geometry of the manual, in points from the bottom-left corner.
inline constexpr double margin = 72;
inline constexpr double content_top = 680; // first baseline of every page after the cover
inline constexpr double content_bottom =
    102; // a line whose baseline would be at or below opens a page
inline constexpr double max_width = 468;
inline constexpr double line_height = 12;
inline constexpr double h1_height = 24;
inline constexpr double h2_height = 18;
inline constexpr double h3_height = 14;
inline constexpr double para_spacing = 6;
inline constexpr double list_spacing = 4;
// Deeper indents are drawn at this one, so that 128 points (19 Courier-11 characters)
// of the text area remain and every line starts inside the page.
inline constexpr double max_indent = 340;
inline constexpr const char* body_font = "Times-Roman";
inline constexpr const char* bold_font = "Times-Bold";
inline constexpr const char* code_font = "Courier";
inline constexpr const char* footer_font = "Helvetica";
inline constexpr double footer_size = 10;
inline constexpr int FIRST_CONTENT_PAGE = 3;

// A piece of a line in a font of its own, `x` points right of the line's start.
struct TextRun {
    double x = 0;
    double width = 0;
    const char* font = body_font;
    QString text;
    QString uri; // the web address it links to, if any
    bool strike = false;
};

// A straight rule drawn with a line: x from the left margin, dy up from the baseline.
struct RuleMark {
    double x1 = 0, dy1 = 0, x2 = 0, dy2 = 0;
    double width = 0.5;
};

// One line ready to draw. A gap line has empty text and only moves the baseline.
struct LayoutLine {
    double indent = 0;
    const char* font = body_font;
    double size = 12;
    double height = 0; // how far the baseline moves down after this line
    QString text;
    // A line of a paragraph whose first strong character is right to left: set from
    // the right margin, in right-to-left order.
    bool right_to_left = false;
    // Content lines: the contents entry whose heading begins here. Contents lines: the
    // entry they link to, with `bookmark`.
    std::optional<int> heading_idx;
    QString bookmark; // contents lines: the destination linked to, or empty
    // When set, the line is drawn as these pieces instead of `text` (which holds
    // their text, for what reads the lines).
    std::vector<TextRun> runs;
    std::vector<RuleMark> rules;
};

struct TocEntry {
    QString text;
    int level = 1;
    QString bookmark; // "section_{index}"
    int page = 0;     // printed page number; 0 until numbered
};

// Greedy wrapping at `width` points in a standard font: pieces cut at line feeds,
// words split at white space (and, in scripts written without spaces, where a line
// may break), a word wider than the width broken between characters.
QStringList wrap_text(const QString& text, const char* font, double size, double width);

// Appends the lines of `blocks` (one file) and their contents entries.
void layout_blocks(const std::vector<ContentBlock>& blocks, std::vector<LayoutLine>& lines,
                   std::vector<TocEntry>& toc);

// Sets each entry's page from the page breaks the content lines will get.
void number_pages(const std::vector<LayoutLine>& lines, std::vector<TocEntry>& toc);

// "Table of Contents", a blank line, then each entry with dot leaders and its page.
std::vector<LayoutLine> contents_lines(const std::vector<TocEntry>& toc);

// The part of a contents line that its link covers: up to the first " ." if any.
QString linked_part(const QString& text);

} // namespace vantrel
