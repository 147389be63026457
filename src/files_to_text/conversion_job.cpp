/*
 * Runs a Files-to-Text job and keeps the state that jobs share: the outputs now in use and a count
 * of jobs. process() passes the collected inputs to the writer, then turns the log it gets back
 * into sink lines and progress. It ends in finish() once the writer has returned uncancelled, and
 * in set_status() after a failed collection, a cancel or an exception. Claiming and releasing the
 * output and keeping the count are left to the caller.
 */
#include "files_to_text/conversion_job.h"

#include "common/conversion_warning.h"
#include "common/native_file.h"
#include "files_to_text/combined_output_writer.h"
#include "files_to_text/file_collection.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <exception>
#include <mutex>
#include <set>

namespace vantrel {

namespace {

std::mutex outputs_mutex;
std::set<QString>& outputs_in_use() {
    static std::set<QString> outputs;
    return outputs;
}

// The path is made absolute but need not exist yet: with /data as the current folder, "out.txt"
// and "/data/out.txt" give one key. A claim and its release must therefore see the same current
// folder.
QString output_key(const QString& path) {
    return QFileInfo(path).absoluteFilePath();
}

} // namespace

bool claim_output(const QString& output_path) {
    std::lock_guard lock(outputs_mutex);
    return outputs_in_use().insert(output_key(output_path)).second;
}

// Call it only after a claim that returned true; after a refused one it would drop the claim of
// the job still writing.
void release_output(const QString& output_path) {
    std::lock_guard lock(outputs_mutex);
    outputs_in_use().erase(output_key(output_path));
}

std::atomic<int>& running_conversion_jobs() {
    static std::atomic<int> count{0};
    return count;
}

void process(const ConversionSettings& s, const std::atomic<bool>& cancel_conversion, JobSink& sink,
             const std::function<void()>& writer_done) {
    // Keeps the catch block from reporting the writer's end a second time when the replay or
    // finish() throws.
    bool writer_finished = false;
    auto mark_writer_done = [&] {
        if (!writer_finished && writer_done)
            writer_done();
        writer_finished = true;
    };
    try {
        // A relative folder would put its own path into every input's name.
        const QString folder =
            s.folder_path.isEmpty()
                ? s.folder_path
                : QDir::cleanPath(QDir::current().absoluteFilePath(s.folder_path));
        // No selection becomes an empty list, which get_file_list() takes as folder mode.
        const FileListOutcome outcome =
            get_file_list(folder, s.selected_file_types, s.include_subdirs,
                          s.selected_files.value_or(QStringList()), s.respect_gitignore);
        if (const auto* failure = std::get_if<CollectionFailure>(&outcome)) {
            mark_writer_done();
            sink.set_status(printable_text(failure->message));
            return;
        }
        const CollectedFiles& collected = std::get<CollectedFiles>(outcome);
        for (const QString& line : collected.log_messages)
            sink.append_log(printable_text(line));

        // At least 1, so the division below does not meet zero; with 4 files each copied line adds
        // 0.25.
        const auto total = std::max<qsizetype>(collected.files.size(), 1);
        // Cancel stops the writer itself, which then leaves every file as it was.
        const CopyResult result = copy_files_to_text(
            folder, s.output_file, s.overwrite, collected.files, s.output_file_type,
            s.header_patterns, s.bullet_patterns, {}, &cancel_conversion);
        mark_writer_done();

        // The replay shows how far the writer got, also when it was cancelled. Once the
        // output is in place a Cancel cannot undo it, so the job then finishes as usual.
        int copied = 0;
        for (const QString& line : result.log_messages) {
            sink.append_log(printable_text(line));
            if (line.contains(QStringLiteral("Successfully copied"))) {
                ++copied;
                sink.set_progress(std::min(static_cast<double>(copied) / total, 1.0));
            }
        }
        // A cancelled job does not reach finish(), so the sink is given no output files.
        if (result.cancelled) {
            sink.append_log(QStringLiteral("Conversion cancelled"));
            sink.set_status(QStringLiteral("Conversion cancelled"));
            return;
        }
        sink.finish(
            summary_with_warning(with_unread_folders(result.summary, collected.unread_folders),
                                 result.warning),
            result.output_files);
    } catch (const std::exception& e) {
        mark_writer_done();
        const QString text = QStringLiteral("Unexpected error during processing: %1")
                                 .arg(QString::fromUtf8(e.what()));
        sink.append_log(text);
        sink.set_status(text);
    }
}

} // namespace vantrel
