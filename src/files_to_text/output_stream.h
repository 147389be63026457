#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace vantrel {

// An operating-system failure on a file, carrying errno for the caller's wording.
class FileError : public std::runtime_error {
public:
    FileError(int code, const QString& path);
    int code() const { return code_; }

private:
    int code_;
};

// The combined output while it is written: buffered in one reused buffer, counting
// code points as written, and writing every CR LF or lone CR as LF so that no later
// pass over the whole file is needed for line breaks.
//
// A count field (the header's character count) is filled in without a second pass
// over the file: a body that fits the buffer is written after the count is known;
// a longer one goes to disk behind room for as many digits as the estimate asks for.
// Only a wrong estimate moves the written body once.
class OutputStream {
public:
    static constexpr qsizetype DEFAULT_BUFFER = 1 << 20;

    // Creates or empties the file. Throws FileError.
    explicit OutputStream(const QString& path, qsizetype buffer_bytes = DEFAULT_BUFFER);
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

    qint64 char_count() const { return chars_; }
    // Whether the body had to be moved because the estimate's digits were wrong.
    bool body_moved() const { return body_moved_; }

private:
    void flush();
    void normalize_and_count(qsizetype start);
    void write_at(const char* data, qint64 size, qint64 offset);
    void move_body(qint64 from, qint64 to, qint64 size);
    void restore_plain_header() noexcept;

    QString path_;
    int fd_ = -1;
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
    bool finished_ = false;
    bool body_moved_ = false;
};

} // namespace vantrel
