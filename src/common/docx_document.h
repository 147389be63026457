#pragma once

#include <QString>

#include <functional>
#include <stdexcept>
#include <vector>

namespace vantrel {

// One run directly inside a paragraph; `bold` is the run's own formatting only
// (a <w:b/> that is not switched off), never bold inherited from a style.
struct DocxRun {
    QString text;
    bool bold = false;
};

// One paragraph of the document body, in document order. `text` is the text of its
// runs and hyperlinks (tabs and breaks as '\t' and '\n'); `runs` holds the direct
// runs only. `style_name` is the style's display name, empty when none is set.
struct DocxParagraph {
    QString style_name;
    QString text;
    std::vector<DocxRun> runs;
};

class DocxError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads the body paragraphs of a .docx file (paragraphs inside tables, headers,
// footers and text boxes are not part of the body). Throws DocxError for anything
// that is not a readable Word document, including archives that inflate too far.
std::vector<DocxParagraph> read_docx_paragraphs(const QString& path);

// The same paragraphs handed over one at a time, none of them kept.
void for_each_docx_paragraph(const QString& path,
                             const std::function<void(DocxParagraph&&)>& visit);

} // namespace vantrel
