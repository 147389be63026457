/*
 * Decides whether a conversion may start and words the texts shown around it. Nothing here keeps
 * state, and a refusal is returned as a value, not thrown, so the caller can put each of the three
 * texts where it belongs. Validation looks at the output name as it was typed; the extension is
 * added by a separate call, which belongs after it.
 */
#include "text_to_pdf/pdf_request.h"

#include "common/output_file.h"

#include <QFileInfo>

namespace vantrel {

namespace {

// Compares endings on a lower-cased copy, so "Notes.TXT" passes. The list has to agree with the
// branches in preprocess_file, which answers any other ending with an "[Unsupported file type:
// ...]" paragraph.
bool supported_input(const QString& path) {
    const QString lower = path.toLower();
    for (const char* ending : {".txt", ".md", ".py", ".json", ".csv", ".docx"})
        if (lower.endsWith(QLatin1String(ending)))
            return true;
    return false;
}

} // namespace

std::optional<RequestError> validate_pdf_request(const QStringList& input_paths,
                                                 const QString& output_path) {
    if (input_paths.isEmpty()) {
        const QString message = QStringLiteral("Please select at least one input file!");
        return RequestError{message, QStringLiteral("Error: ") + message,
                            QStringLiteral("No input files selected")};
    }
    for (const QString& path : input_paths) {
        // Existence comes before the ending, so a missing "a.exe" is reported as missing, not as
        // an invalid type.
        if (!QFileInfo::exists(path)) {
            const QString message = QStringLiteral("Input file does not exist: %1").arg(path);
            return RequestError{message, QStringLiteral("Error: ") + message, message};
        }
        if (!supported_input(path))
            return RequestError{
                QStringLiteral("Input file must be .txt, .md, .py, .json, .csv, or .docx: %1")
                    .arg(path),
                QStringLiteral("Error: Invalid file type: %1").arg(path),
                QStringLiteral("Invalid file type: %1").arg(path)};
    }
    if (output_path.isEmpty()) {
        const QString message = QStringLiteral("Please specify an output PDF file!");
        return RequestError{message, QStringLiteral("Error: ") + message,
                            QStringLiteral("No output file specified")};
    }
    // "/dev/null" would become "/dev/null.pdf", "docs/" "docs/.pdf".
    if (const QString problem = output_name_problem(output_path); !problem.isEmpty())
        return RequestError{problem, QStringLiteral("Error: ") + problem,
                            QStringLiteral("Invalid output file: %1").arg(problem)};
    return std::nullopt;
}

// Another ending is kept, not replaced: "report" gives "report.pdf" and "notes.txt" gives
// "notes.txt.pdf", while "Report.PDF" comes back unchanged.
QString with_pdf_extension(const QString& path) {
    return path.toLower().endsWith(QLatin1String(".pdf")) ? path : path + QStringLiteral(".pdf");
}

QString conversion_summary(qsizetype count, const QString& output_path) {
    return QStringLiteral("Converted %1 file(s) to %2").arg(count).arg(output_path);
}

QString conversion_errors_summary(const QStringList& failed_inputs) {
    return QStringLiteral("Converted with %1 errors").arg(failed_inputs.size());
}

} // namespace vantrel
