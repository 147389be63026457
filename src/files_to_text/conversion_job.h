#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <optional>

namespace vantrel {

// The settings of one Files-to-Text job, copied from the tab when it starts.
struct ConversionSettings {
    QString folder_path;
    QString output_file;
    bool overwrite = true;
    bool include_subdirs = false;
    bool respect_gitignore = false;
    QString output_file_type = QStringLiteral("txt");
    QStringList selected_file_types;
    std::optional<QStringList> selected_files;
    QStringList header_patterns;
    QStringList bullet_patterns;
};

// Where a job reports; the tab posts each call to the GUI thread in order.
class JobSink {
public:
    virtual ~JobSink() = default;
    virtual void set_status(const QString& text) = 0;
    virtual void append_log(const QString& line) = 0;
    virtual void set_progress(double fraction) = 0;
    virtual void finish(const QString& summary, const QStringList& output_files) = 0;
};

// The job body: collect, write, then replay the writer's log with the cancel check
// before every line. `writer_done` runs right after the writer returns.
void process(const ConversionSettings& settings, const std::atomic<bool>& cancel_conversion,
             JobSink& sink, const std::function<void()>& writer_done = {});

// Output files being written by a running job. A second job for the same output
// is refused rather than letting two writers interleave in one file.
bool claim_output(const QString& output_path);
void release_output(const QString& output_path);

// Jobs whose worker thread has not finished; the program ends at once with them.
std::atomic<int>& running_conversion_jobs();

} // namespace vantrel
