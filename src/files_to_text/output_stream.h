#pragma once

#include "common/output_file.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace vantrel {

// Thrown inside a job once its cancel flag is seen.
class JobCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

// The combined output while it is written: buffered in one reused buffer, counting
// code points as written, and writing every CR LF or lone CR as LF so that no later
// pass over the whole file is needed for line breaks.
//
// A count field (the header's character count) is filled in without a second pass
// over the file: a body that fits the buffer is written after the count is known;
// a longer one goes to disk behind room for as many digits as the estimate asks for.
// Only a wrong estimate moves the written body once.
//
// Everything goes to a temporary file that replaces the target only at commit():
// a stream destroyed before that leaves the target as it was and nothing beside it.
class OutputStream {
public:
    static constexpr qsizetype DEFAULT_BUFFER = 1 << 20;

    // Starts the temporary file for `path` (see ReplacingFile). Throws FileError.
    explicit OutputStream(const QString& path, OutputKind kind = OutputKind::named,
                          qsizetype buffer_bytes = DEFAULT_BUFFER);
    ~OutputStream();
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;

    // Counts `text` as given (a CR LF is two characters), then writes it.
    void write(QStringView text);
    // Writes valid UTF-8 and counts it as written (a CR LF is one LF).
    void write_utf8(const char* data, qsizetype size);

    // Free room at the end of the buffer for at least `size` bytes (at most the buffer
    // size), to read input into without a copy; commit_utf8 then takes it.
    char* reserve(qsizetype size);
    // Takes `size` bytes of valid UTF-8 already placed at reserve()'s pointer, like
    // write_utf8 but in place.
    void commit_utf8(qsizetype size);

    // Places the count field here: it counts as one character (the "0" it stands for)
    // and is filled in by finish_with_count. `estimate` gives the expected final count
    // when the body must go to disk before the count is known.
    void begin_count_field(std::function<qint64()> estimate);
    // Writes the final count into the field, then flushes and closes. Throws FileError.
    void finish_with_count();
    void close();
    // Closes if needed and puts the written file in the target's place. Throws FileError.
    void commit();
    // The file the output replaces (a named link's regular file).
    const QString& target() const { return file_.target(); }

    // From now on every flush (every buffer-full, about 1 MB) first throws JobCancelled
    // once `cancel` is set.
    void watch_cancel(const std::atomic<bool>* cancel) { cancel_ = cancel; }

    // A point to come back to: what was written after it can be taken back.
    struct Mark {
        qint64 position = 0;
        qint64 chars = 0;
        char last = 0;
    };
    Mark mark() const { return {written_ + used_, chars_, last_}; }
    // Drops everything written after `mark` (within the body after the count field).
    void rewind(const Mark& mark);

    // Whether the last byte written is a line break (or nothing was written).
    bool at_line_start() const { return last_ == 0 || last_ == '\n'; }

    qint64 char_count() const { return chars_; }
    // Whether the body had to be moved because the estimate's digits were wrong.
    bool body_moved() const { return body_moved_; }

private:
    void flush();
    void normalize_and_count(qsizetype start);
    void write_at(const char* data, qint64 size, qint64 offset);
    void move_body(qint64 from, qint64 to, qint64 size);
    qint64 region_base();

    QString path_;
    ReplacingFile file_;
    int fd_ = -1;
    const std::atomic<bool>* cancel_ = nullptr;
    char last_ = 0;
    std::unique_ptr<char[]> buffer_;
    qsizetype capacity_ = 0;
    qsizetype used_ = 0;
    qint64 written_ = 0; // bytes of the current region already on disk
    qint64 chars_ = 0;
    bool pending_cr_ = false;

    // The count field: the header text just before it is kept until the count is known.
    bool has_field_ = false;
    std::function<qint64()> estimate_;
    QByteArray field_prefix_;  // header bytes not yet on disk, ending where the field goes
    qint64 prefix_offset_ = 0; // file offset of field_prefix_
    int reserved_digits_ = 0;  // 0 until the body first goes to disk
    bool body_moved_ = false;
};

} // namespace vantrel
