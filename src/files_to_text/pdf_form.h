#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

namespace vantrel {

struct PdfFormResult {
    // Characters of every line drawn, a line break after each counting one; the count
    // field counts as one, as in the text form.
    qint64 char_count = 0;
    // The log line naming the characters no installed font has (drawn as "?"), or empty.
    QString missing_characters;
    // A line for each input read in another encoding than UTF-8.
    QStringList notes;
};

// Draws the PDF form of the combined output and saves it to `output_path`.
// Inputs are read as UTF-8 text (see decode_utf8_or_detected); a failure to read one
// ends the call (FileError), an invalid pattern throws std::runtime_error, a failed
// save FileError, a set `cancel` JobCancelled. Nothing is written before the save.
// `input_done` hears how many inputs have been drawn.
PdfFormResult write_pdf_form(const QString& output_path, const QString& timestamp,
                             const QStringList& files, const QStringList& names,
                             const QStringList& header_patterns, const QStringList& bullet_patterns,
                             const std::atomic<bool>* cancel = nullptr,
                             const std::function<void(int)>& input_done = {});

} // namespace vantrel
