#pragma once

#include <QByteArray>
#include <QString>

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

// The combined output while it is written: buffered, counting code points as
// written, and writing every CR LF or lone CR as LF so that no later pass over
// the whole file is needed for line breaks.
class OutputStream {
public:
    // Creates or empties the file. Throws FileError.
    explicit OutputStream(const QString& path);
    ~OutputStream();
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;

    // Counts `text` as given (a CR LF is two characters), then writes it.
    void write(QStringView text);
    // Writes valid UTF-8 and counts it as written (a CR LF is one LF).
    void write_utf8(const char* data, qsizetype size);

    qint64 char_count() const { return chars_; }
    qint64 byte_offset() const { return written_ + static_cast<qint64>(buffer_.size()); }

    // Replaces the single character at `offset` by `text` (ASCII), moving everything
    // after it, in a fixed-size buffer; then flushes and closes. Throws FileError.
    void finish_with_replacement(qint64 offset, const QByteArray& text);
    void close();

private:
    void flush();

    QString path_;
    int fd_ = -1;
    QByteArray buffer_;
    qint64 written_ = 0;
    qint64 chars_ = 0;
    bool pending_cr_ = false;
};

// Python-style description of an OS error: "[Errno N] text: 'path'".
QString os_error_text(int code, const QString& path);

} // namespace vantrel
