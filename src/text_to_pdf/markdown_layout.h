#pragma once

#include "text_to_pdf/manual_layout.h"
#include "text_to_pdf/markdown_reader.h"

#include <QString>

#include <vector>

namespace vantrel {

// A line of styled text: its pieces and their text joined.
struct StyledLine {
    std::vector<TextRun> runs;
    QString text;
    double width = 0;
};

// Greedy wrapping of styled spans at `width` points and `size`, each style in its own
// face (`extra_style` added to every span's); "\n" breaks the line. Words wider than
// the width are broken between characters.
std::vector<StyledLine> wrap_spans(const markdown::Spans& spans, double size, double width,
                                   unsigned extra_style = markdown::PLAIN);

// Appends the lines of a Markdown document and its contents entries.
void layout_markdown(const markdown::Document& doc, std::vector<LayoutLine>& lines,
                     std::vector<TocEntry>& toc);

// Reads `path` as Markdown and appends its lines, the file-name heading first; a file
// that cannot be read becomes one error paragraph, as with preprocess_file. Logs what
// was left out. The failure's description goes to `error` when given.
void layout_markdown_file(const QString& path, std::vector<LayoutLine>& lines,
                          std::vector<TocEntry>& toc, QString* error = nullptr);

} // namespace vantrel
