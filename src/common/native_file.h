#pragma once

#include <QByteArray>
#include <QString>

namespace vantrel {

// File names are bytes; a QString holds them losslessly by keeping each byte that is
// not part of valid UTF-8 as a lone surrogate U+DC80..U+DCFF (as Python's
// "surrogateescape" does). Names that are valid UTF-8 map to their plain text.
QString path_from_native(const QByteArray& bytes);
QByteArray native_path(const QString& path);

// A text for people: each escaped byte of a name in it shown as \xNN.
QString printable_text(const QString& text);
// A name for people: as printable_text, and control characters shown escaped (\n,
// \x1b), so that a name can neither break a line nor drive a terminal.
QString printable_path(const QString& path);

// "a folder", "a device", "a named pipe", "a socket" or "a special file", for a
// st_mode that is no regular file.
QString file_kind(unsigned mode);

// Python-style description of an OS error: "[Errno N] text: 'path'".
QString os_error_description(int code, const QString& path);

// A read-only descriptor of a regular file, opened without ever blocking (a named
// pipe, device or socket is refused before anything is read from it).
class RegularFile {
public:
    // On failure fd() is -1 and error() says why.
    explicit RegularFile(const QString& path);
    ~RegularFile();
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    int fd() const { return fd_; }
    // Hands the descriptor over to the caller.
    int release();
    const QString& error() const { return error_; }
    // errno of the failed open, 0 when the file opened but is no regular file.
    int error_code() const { return code_; }

private:
    int fd_ = -1;
    int code_ = 0;
    QString error_;
};

} // namespace vantrel
