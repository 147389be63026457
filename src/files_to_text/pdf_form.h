#pragma once

#include <QString>
#include <QStringList>

namespace vantrel {

// Draws the PDF form of the combined output and saves it to `output_path`.
// Inputs are read as UTF-8 text; a failure to read one ends the call (FileError),
// an invalid pattern throws std::runtime_error, a failed save FileError. Nothing is
// written before the save. Returns the log line naming the characters no installed
// font has (drawn as "?"), or an empty text.
QString write_pdf_form(const QString& output_path, const QString& timestamp,
                       const QStringList& files, const QStringList& names,
                       const QStringList& header_patterns, const QStringList& bullet_patterns);

} // namespace vantrel
