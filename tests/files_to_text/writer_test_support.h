#pragma once

#include "files_to_text/combined_output_writer.h"
#include "support/temp_dir.h"

#include <QRegularExpression>

namespace vantrel::testing {

// The text form with the header's and manifest's time set to a fixed value.
inline QByteArray fixed_time(QByteArray text) {
    static const QRegularExpression stamp(
        QStringLiteral("Generated: \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d"));
    return QString::fromUtf8(text)
        .replace(stamp, QStringLiteral("Generated: 2024-03-05 14:07:09"))
        .toUtf8();
}

// Runs the text form with the usual patterns.
inline CopyResult copy_text(const QString& folder, const QString& output, const QStringList& files,
                            bool overwrite = true, const QString& type = QStringLiteral("txt")) {
    return copy_files_to_text(folder, output, overwrite, files, type, {QStringLiteral("^#\\s")},
                              {QStringLiteral("^\\s*-\\s")});
}

} // namespace vantrel::testing
