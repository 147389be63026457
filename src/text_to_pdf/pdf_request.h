#pragma once

#include "common/pattern_list.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace vantrel {

// Why a conversion request was refused: the message box text, the status label text
// and the ERROR log record.
struct RequestError {
    QString message;
    QString status;
    QString log_record;
};

// The checks before a manual is made, stopping at the first failure: at least one
// input; for each input in turn, that it exists and has a supported ending; then a
// non-empty output path that can name a file (see output_name_problem).
std::optional<RequestError> validate_pdf_request(const QStringList& input_paths,
                                                 const QString& output_path);

// `path` with ".pdf" appended unless it already ends so, in any letter case.
QString with_pdf_extension(const QString& path);

// "Converted {count} file(s) to {path}".
QString conversion_summary(qsizetype count, const QString& output_path);
// "Converted with {n} errors", for the inputs that became error paragraphs.
QString conversion_errors_summary(const QStringList& failed_inputs);

} // namespace vantrel
