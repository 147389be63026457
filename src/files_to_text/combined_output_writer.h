#pragma once

#include <QDir>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

namespace vantrel {

// The writer's three results.
struct CopyResult {
    QString summary;
    QStringList log_messages;
    QStringList output_files; // output, then manifest; empty after a failure that ends the call
    bool cancelled = false;   // stopped by the cancel flag: nothing was written
    QString warning;          // names the characters the PDF form drew as "?", if any
};

// Called after each input has been handled: (inputs done, inputs in all).
using CopyProgress = std::function<void(int done, int total)>;

// Joins `files_to_process` into one combined output (text form, or PDF form for
// output_file_type "pdf") plus a manifest. Never throws. The output and the manifest
// replace what was there only once both are complete: a failure, or `cancel` set
// before then, leaves every existing file as it was.
CopyResult copy_files_to_text(const QString& folder_path, const QString& output_file,
                              bool overwrite, const QStringList& files_to_process,
                              const QString& output_file_type, const QStringList& header_patterns,
                              const QStringList& bullet_patterns, const CopyProgress& progress = {},
                              const std::atomic<bool>* cancel = nullptr);

// `output_file` with its extension replaced by "." + the type in lower case.
QString derive_output_path(const QString& output_file, const QString& output_file_type);
// The output path without its extension; the manifest is this + "_manifest.txt".
QString output_base(const QString& output_path);

// The relative name of an input as shown in headers, markers and summaries.
QString relative_name(const QString& folder_path, const QString& file_path);
// The same with the folder made once, for many inputs.
QString relative_name(const QDir& folder, const QString& file_path);

} // namespace vantrel
