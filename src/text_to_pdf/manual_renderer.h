#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>

namespace vantrel {

// Writes the PDF manual of `input_paths` to `output_path`: cover, linked contents
// with dot leaders, then every file's content on pages numbered from 3. Throws
// (pdf::PdfError and the like) when the manual cannot be made; nothing is left at
// `output_path` then. `progress`, when given, hears the share of the work done
// (0 to 1) as files are read and laid out and pages drawn; an exception it
// throws ends the rendering before anything is written. With `read_markdown`, ".md"
// files are read as Markdown rather than line by line. `failed_inputs`, when given,
// receives "{path}: {error}" for each input that became an error paragraph.
// Returns the warning naming the characters no installed font has (drawn as "?"),
// or an empty text.
QString render_manual(const QStringList& input_paths, const QStringList& header_patterns,
                      const QStringList& bullet_patterns, const QString& output_path,
                      const std::function<void(double)>& progress = {}, bool read_markdown = false,
                      QStringList* failed_inputs = nullptr);

// "December 04, 2026": the month in full, a two-digit day and the year.
QString format_cover_date(const QDate& date);

} // namespace vantrel
