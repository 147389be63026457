/*
 * Joins a list of input files into one text or PDF output and writes a manifest beside it.
 * copy_files_to_text settles the paths, leaves out inputs that are the job's own output, and hands
 * the rest to a Writer or to the PDF form. The text form and the manifest are first written
 * completely and put in place by commit at the end, so a cancel or an error before that point
 * leaves the old text output alone. An input that can't be read costs only itself: its failure
 * goes into the output, the log and the summary. Failures of the job as a whole arrive as
 * exceptions and become a log line and a summary in the result.
 */
#include "files_to_text/combined_output_writer.h"

#include "common/conversion_warning.h"
#include "common/native_file.h"

#include "files_to_text/input_readers.h"
#include "files_to_text/output_stream.h"
#include "files_to_text/pdf_form.h"
#include "files_to_text/plain_text_copy.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringBuilder>

#include <cerrno>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace vantrel {

namespace {

// 100 MiB (100 * 1024 * 1024). Inputs adding up to more than this only add a warning to the log;
// the job goes on.
constexpr qint64 LARGE_JOB_BYTES = 104857600;

struct CallFailure {
    QString log_line;
    QString summary;
};

// The two permission errors share one fixed text without the path; any other code passes on the
// exception's own message. The log line and the summary are the same in both cases.
CallFailure failure_for(const FileError& e) {
    if (e.code() == EACCES || e.code() == EPERM) {
        const QString text = QStringLiteral("Error: No permission to write to output file");
        return {text, text};
    }
    const QString text = QStringLiteral("Error: Failed to write output file: %1")
                             .arg(QString::fromLocal8Bit(e.what()));
    return {text, text};
}

// Four digits is a minimum width: 7 gives "0007", while 12345 keeps all five digits.
QString marker_number(int number) {
    return QStringLiteral("%1").arg(number, 4, 10, QLatin1Char('0'));
}

// Creates `folder` and its missing parents; throws FileError like the system call.
void make_folders(const QString& folder) {
    if (QFileInfo(folder).isDir())
        return;
    // Parents are made first, since mkdir creates one level only. The recursion stops at a folder
    // that exists or at a path that is its own parent, such as "/" or ".".
    const QString parent = QFileInfo(folder).path();
    if (parent != folder)
        make_folders(parent);
    // EEXIST is let through because something else may have made the folder since the check above.
    // It is also what a plain file of that name gives, so the check below turns that case into
    // ENOTDIR.
    if (::mkdir(QFile::encodeName(folder).constData(), 0777) != 0 && errno != EEXIST)
        throw FileError(errno, folder);
    if (!QFileInfo(folder).isDir())
        throw FileError(ENOTDIR, folder);
}

// What one stat call tells about a path. When stat fails, `exists` stays false and the size stays
// 0, so the path matches nothing by identity and adds nothing to the input total.
struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool exists = false;
    qint64 size = 0;
};

FileId file_id(const QString& path) {
    // stat follows symbolic links, so a link to the output has the output's own device and inode.
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {st.st_dev, st.st_ino, true, static_cast<qint64>(st.st_size)};
}

// The clean absolute form of `path`, for comparing names.
QString absolute_name(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// True when the file named `name` (absolute_name, with identity `id`) is the same file
// as the target (by name, or by identity when both exist).
bool same_file(const QString& name, const FileId& id, const QString& target_name,
               const FileId& target_id) {
    // Names are enough when the target does not exist yet. The identity below catches the same
    // file under another name, through a hard or symbolic link. Both sides must exist, or two
    // failed lookups, with zeros in both, would count as equal.
    if (name == target_name)
        return true;
    return target_id.exists && id.exists && id.dev == target_id.dev && id.ino == target_id.ino;
}

// Writes the text form and keeps the job's tally. For the PDF form it only supplies the names and
// holds the progress count, so its skipped lists stay empty there. The result and the progress
// callback are held by reference and must outlive it.
class Writer {
public:
    Writer(const QString& folder_path, const QStringList& files, CopyResult& result,
           const CopyProgress& progress, const std::atomic<bool>* cancel)
        : folder_(folder_path), files_(files), result_(result), progress_(progress),
          cancel_(cancel) {
        const QDir folder(folder_);
        for (const QString& file : files_)
            names_ << relative_name(folder, file);
    }

    // Writes the text form into `out`, which is then closed but not yet committed.
    qint64 write_text_form(OutputStream& out, const QString& type, const QString& timestamp,
                           qint64 input_bytes) {
        out.watch_cancel(cancel_);
        out.write(QStringLiteral("Generated: %1\n").arg(timestamp));
        out.write(QStringLiteral("Total Files: %1\n").arg(files_.size()));
        out.write(QStringLiteral("Files: %1\n").arg(names_.join(QLatin1String(", "))));
        out.write(QStringLiteral("Output Type: .%1\n").arg(type));
        out.write(u"Character Count: ");
        // Asked only when the body goes to disk before the count is known: a character
        // per input byte, plus the markers.
        qint64 expected = out.char_count() + 1 + input_bytes;
        // The BEGIN marker takes 15 + 4 + 2 + 5 = 26 characters besides the name and the END
        // marker 25, so twice 26 is one over. For "a.txt" this adds 62 where the markers take 61.
        // Numbers above 9999 need a digit more in each marker.
        for (const QString& name : names_)
            expected += 2 * (name.size() + 26);
        out.begin_count_field([expected] { return expected; });
        out.write(u"\n\n");

        for (int i = 0; i < files_.size(); ++i) {
            // Looked at before each input; the stream was given the same flag above. The exception
            // passes through to copy_files_to_text, which reports how many inputs were done.
            // Skipped inputs count as done too.
            check_cancel();
            write_input(out, i);
            done_ = i + 1;
            if (progress_)
                progress_(i + 1, static_cast<int>(files_.size()));
        }
        out.finish_with_count();
        return out.char_count();
    }

    void check_cancel() const {
        // A null flag means that the job can't be cancelled.
        if (cancel_ && cancel_->load())
            throw JobCancelled();
    }
    // Inputs handled so far.
    int done() const { return done_; }
    // The PDF form does not run write_text_form, so its progress callback sets the count that a
    // cancel message reports.
    void set_done(int done) { done_ = done; }

    const QStringList& names() const { return names_; }
    const QStringList& skipped() const { return skipped_; }
    const QStringList& skipped_names() const { return skipped_names_; }

private:
    // Writes one input: BEGIN marker, content, then the END marker or an error line. Failures that
    // belong to the input are collected in `failure`, and the job moves on to the next one.
    // Exceptions not caught here end the whole job.
    void write_input(OutputStream& out, int index) {
        const QString& file_path = files_[index];
        // Names in log lines are shown escaped, like those in the output.
        const QString shown_path = printable_path(file_path);
        const QString& name = names_[index];
        const QString number = marker_number(index + 1);
        QStringList& log = result_.log_messages;
        // Joined rather than formatted: five lines an input, and a name holding "%2"
        // stays as it is.
        for (const QStringView piece :
             {QStringView(u"=== BEGIN FILE "), QStringView(number), QStringView(u": "),
              QStringView(name), QStringView(u" ===\n")})
            out.write(piece);
        log << (QLatin1String("Writing header for: ") % shown_path);

        // Stays empty on success; both the special readers and copy_plain_text report through it.
        QString failure;
        if (const SpecialKind* kind = special_kind_for(file_path)) {
            log << QStringLiteral("Processing %1: %2").arg(QLatin1String(kind->name), shown_path);
            try {
                // The content's size is the growth of the running count: from 300 to 450 means 150
                // characters. The line break that may be added further down is not included.
                const qint64 start = out.char_count();
                const auto emit = [&out](QStringView piece) { out.write(piece); };
                // A streamed reader never holds a large value whole as text.
                if (kind->stream)
                    kind->stream(file_path, emit);
                else
                    emit(kind->read(file_path));
                log << QStringLiteral("Wrote %1 content for: %2 (size: %3 characters)")
                           .arg(QLatin1String(kind->name), shown_path)
                           .arg(out.char_count() - start);
            } catch (const ReaderError& e) {
                // Pieces that a streamed reader emitted before it failed stay in the output, with
                // the error line after them.
                failure = QLatin1String(kind->failure_prefix) + QString::fromUtf8(e.what());
            } catch (const std::bad_alloc&) {
                // Caught here so that an input too big for memory is skipped like an unreadable
                // one. Left to the caller, it would end the job as a critical error.
                failure =
                    QStringLiteral("Unexpected error processing %1: out of memory").arg(shown_path);
            }
        } else {
            failure = copy_plain_text(file_path, shown_path, out, log);
        }

        // Content without a final line break gets one, so that no marker or error line
        // shares a line with it.
        if (!out.at_line_start())
            out.write(u"\n");
        if (failure.isEmpty()) {
            for (const QStringView piece :
                 {QStringView(u"=== END FILE "), QStringView(number), QStringView(u": "),
                  QStringView(name), QStringView(u" ===\n\n")})
                out.write(piece);
            log << (QLatin1String("Writing footer for: ") % shown_path)
                << (QLatin1String("Successfully copied: ") % shown_path);
        } else {
            // The error line takes the place of the END marker, so a BEGIN without its END marks a
            // skipped input. The two skipped lists grow together.
            log << failure;
            out.write(QStringLiteral("[Error: %1]\n").arg(failure));
            skipped_ << file_path;
            skipped_names_ << name;
        }
    }

    QString folder_;
    // `files_` and `names_` run in parallel: names_[i] is the shown name of files_[i], and i + 1
    // is its marker number.
    QStringList files_;
    QStringList names_;
    QStringList skipped_;
    QStringList skipped_names_;
    CopyResult& result_;
    const CopyProgress& progress_;
    const std::atomic<bool>* cancel_;
    int done_ = 0;
};

// The manifest, written and closed but not yet in place: see OutputStream::commit.
std::unique_ptr<OutputStream> write_manifest(const QString& path, const QString& output_name,
                                             const QString& timestamp, const QStringList& names,
                                             qint64 total) {
    const QString text = QStringLiteral("Manifest for %1\nGenerated: %2\nTotal Files: %3\n"
                                        "Files: %4\nCharacter Count: %5\n")
                             .arg(printable_path(output_name), timestamp)
                             .arg(names.size())
                             .arg(names.join(QLatin1String(", ")))
                             .arg(total);
    // Derived from the output's name: a link there is replaced, never written through.
    auto out = std::make_unique<OutputStream>(path, OutputKind::derived);
    const QByteArray utf8 = text.toUtf8();
    // Written as is: the manifest keeps its LF line breaks.
    out->write_utf8(utf8.constData(), utf8.size());
    // Closed here but committed by the caller, which puts the text output in place first.
    out->close();
    return out;
}

} // namespace

QString relative_name(const QString& folder_path, const QString& file_path) {
    return relative_name(QDir(folder_path), file_path);
}

QString relative_name(const QDir& folder, const QString& file_path) {
    // Bytes of a file name that are not UTF-8 are shown as \xNN.
    return printable_path(folder.relativeFilePath(file_path));
}

// Replaces the last extension instead of adding one: "out/notes.v2" with type "TXT" gives
// "out/notes.txt".
QString derive_output_path(const QString& output_file, const QString& output_file_type) {
    return output_base(output_file) + QLatin1Char('.') + output_file_type.toLower();
}

QString output_base(const QString& output_path) {
    const qsizetype slash = output_path.lastIndexOf(QLatin1Char('/'));
    const qsizetype name_start = slash + 1;
    qsizetype first_non_dot = name_start;
    // Leading dots belong to the name and start no extension: ".config" stays whole, while
    // ".config.txt" gives ".config".
    while (first_non_dot < output_path.size() && output_path[first_non_dot] == QLatin1Char('.'))
        ++first_non_dot;
    const qsizetype dot = output_path.lastIndexOf(QLatin1Char('.'));
    // Also true when there is no dot at all (-1) or when the last one sits in a folder name, as in
    // "dir.d/name".
    if (dot < first_non_dot)
        return output_path;
    return output_path.left(dot);
}

CopyResult copy_files_to_text(const QString& folder_path, const QString& output_file,
                              bool overwrite, const QStringList& files_to_process,
                              const QString& output_file_type, const QStringList& header_patterns,
                              const QStringList& bullet_patterns, const CopyProgress& progress,
                              const std::atomic<bool>* cancel) {
    CopyResult result;
    QStringList& log = result.log_messages;
    // Ends a run that failed: keeps the log gathered so far, lists no output files and returns a
    // copy of the result. Whatever else the result should carry has to be set before the call.
    const auto fail = [&](const QString& log_line, const QString& summary) {
        log << log_line;
        result.summary = summary;
        result.output_files.clear();
        return result;
    };

    if (!QFileInfo::exists(folder_path))
        return fail(
            QStringLiteral("Error: Folder '%1' does not exist").arg(printable_path(folder_path)),
            QStringLiteral("Error: Folder does not exist"));
    const QString output_path = derive_output_path(output_file, output_file_type);
    const QString shown_output = printable_path(output_path);
    // Declared outside the try block so that the cancel handler can still read the counts. It is
    // empty until the inputs have been sorted out.
    std::optional<Writer> writer;
    try {
        // "DIR/" would become "DIR/.txt", "/dev/full" "/dev/full.txt".
        if (const QString problem = output_name_problem(output_file); !problem.isEmpty())
            throw FileError(EINVAL, output_file, problem);
        const QString output_folder = QFileInfo(output_path).path();
        make_folders(output_folder);
        // Without overwrite the manifest is kept as well: it is replaced by every run.
        const QString manifest_path = output_base(output_path) + QStringLiteral("_manifest.txt");
        // The manifest's name leaves out the output's extension: "report.txt" and "report.pdf"
        // share "report_manifest.txt". A run can therefore stop at a manifest although its own
        // output does not exist yet.
        for (const QString& kept : {output_path, manifest_path})
            if (QFileInfo::exists(kept) && !overwrite)
                return fail(QStringLiteral("Error: Output file '%1' exists. Enable overwrite.")
                                .arg(printable_path(kept)),
                            QStringLiteral("Error: Output file exists"));

        // A previous output or manifest among the inputs would feed the job its own
        // output (and each run the last one); such entries are left out.
        const FileId output_id = file_id(output_path);
        const FileId manifest_id = file_id(manifest_path);
        const QString output_name = absolute_name(output_path);
        const QString manifest_name = absolute_name(manifest_path);
        // One stat per input answers both the identity and the size.
        QStringList files;
        qint64 input_bytes = 0;
        for (const QString& file : files_to_process) {
            // A missing input is not dropped here. It counts with size 0 and fails later, when it
            // is read.
            const FileId id = file_id(file);
            const QString name = absolute_name(file);
            if (same_file(name, id, output_name, output_id) ||
                same_file(name, id, manifest_name, manifest_id)) {
                log << QStringLiteral("Leaving out this job's own output: %1")
                           .arg(printable_path(file));
            } else {
                files << file;
                input_bytes += id.size;
            }
        }
        // Also reached when every input given was the job's own output.
        if (files.isEmpty())
            return fail(
                QStringLiteral("No matching files found in '%1'").arg(printable_path(folder_path)),
                QStringLiteral("No matching files found"));

        // Built from the filtered list, so marker numbers, totals and progress don't count the
        // entries left out.
        writer.emplace(folder_path, files, result, progress, cancel);
        log << QStringLiteral("Files to process: %1")
                   .arg(writer->names().join(QLatin1String(", ")));
        const QString timestamp =
            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (input_bytes > LARGE_JOB_BYTES)
            log << QStringLiteral(
                "Warning: Total file size large; splitting not implemented, proceeding.");

        qint64 total = 0;
        // Stays null for the PDF form, which saves its output itself; the commit step below tells
        // the two forms apart by this.
        std::unique_ptr<OutputStream> text_output;
        if (output_file_type == QLatin1String("pdf")) {
            const PdfFormResult pdf =
                write_pdf_form(output_path, timestamp, files, writer->names(), header_patterns,
                               bullet_patterns, cancel, [&](int done) {
                                   writer->set_done(done);
                                   if (progress)
                                       progress(done, static_cast<int>(files.size()));
                               });
            total = pdf.char_count;
            log << pdf.notes;
            // The log goes to standard error too: the command needs no line of its own.
            result.warning = pdf.missing_characters;
            if (!result.warning.isEmpty())
                log << warning_line(result.warning);
        } else {
            text_output = std::make_unique<OutputStream>(output_path);
            total = writer->write_text_form(*text_output, output_file_type, timestamp, input_bytes);
        }

        // Needs the final character count, so it comes after the body. It is prepared before the
        // text output is committed: if writing it fails, the previous text output is still in
        // place.
        const std::unique_ptr<OutputStream> manifest = write_manifest(
            manifest_path, QFileInfo(output_path).fileName(), timestamp, writer->names(), total);
        // The last moment a Cancel keeps everything as it was; the PDF form made its
        // last check before its save.
        if (text_output) {
            writer->check_cancel();
            text_output->commit();
        }
        manifest->commit();
        // Files are listed only once both are in place.
        result.output_files << output_path;
        log << QStringLiteral("Completed output: %1 (%2 characters)").arg(shown_output).arg(total);
        result.output_files << manifest_path;
        log << QStringLiteral("Wrote manifest file: %1").arg(printable_path(manifest_path));
        // Read back from the disk in bytes, so it differs from the character count as soon as the
        // text holds characters outside ASCII.
        log << QStringLiteral("Verified output file size: %1 (%2 bytes)")
                   .arg(shown_output)
                   .arg(QFileInfo(output_path).size());

        QString summary = QStringLiteral("All files processed. Output: %1")
                              .arg(printable_path(QFileInfo(output_path).fileName()));
        if (!writer->skipped().isEmpty())
            summary += QStringLiteral("\nSkipped %1 file(s): %2")
                           .arg(writer->skipped().size())
                           .arg(writer->skipped_names().join(QLatin1String(", ")));
        result.summary = summary;
        log << QStringLiteral("Final summary: %1").arg(summary);
        return result;
    } catch (const JobCancelled&) {
        // Set before fail is called, because fail returns a copy of the result.
        result.cancelled = true;
        const int done = writer ? writer->done() : 0;
        const int total = writer ? static_cast<int>(writer->names().size()) : 0;
        return fail(QStringLiteral("Cancelled after %1 of %2 files; nothing was written to %3")
                        .arg(done)
                        .arg(total)
                        .arg(shown_output),
                    QStringLiteral("Conversion cancelled"));
    } catch (const FileError& e) {
        const CallFailure f = failure_for(e);
        return fail(f.log_line, f.summary);
    } catch (const std::exception& e) {
        const QString error = QString::fromUtf8(e.what());
        return fail(QStringLiteral("Critical error: %1").arg(error),
                    QStringLiteral("An error occurred: %1").arg(error));
    }
}

} // namespace vantrel
