#pragma once

#include <QString>
#include <QStringList>

#include <variant>

namespace vantrel {

// A successful collection: a non-empty, sorted list of full paths and its log lines.
struct CollectedFiles {
    QStringList files;
    QStringList log_messages;
    int unread_folders = 0; // folders that could not be listed, each with a log line
};

// A failed collection: only its message. It is a different type from the file list,
// so a failure can never be handed on as a file to combine.
struct CollectionFailure {
    QString message;
};

using FileListOutcome = std::variant<CollectedFiles, CollectionFailure>;

// Collects the inputs of a job: the files of the chosen types in `folder_path`
// (and below it with `include_subdirs`), or, when `selected_files` is not empty,
// those of the selected paths that are files of the chosen types. With
// `respect_gitignore` the folder mode leaves out what git ignores there (hand-picked
// files are taken as picked). Never throws.
FileListOutcome get_file_list(const QString& folder_path, const QStringList& selected_file_types,
                              bool include_subdirs, const QStringList& selected_files = {},
                              bool respect_gitignore = false);

// `summary` with a last line counting the folders that could not be read, if any.
QString with_unread_folders(const QString& summary, int unread_folders);

// Plain text order of paths: code point by code point, case-sensitive.
bool code_point_less(const QString& a, const QString& b);

} // namespace vantrel
