#pragma once

#include <QString>

#include <stdexcept>

namespace vantrel {

// An operating-system failure on a file, carrying errno for the caller's wording.
class FileError : public std::runtime_error {
public:
    // "[Errno N] text: 'path'".
    FileError(int code, const QString& path);
    // A failure with its own description (a refused output, for example).
    FileError(int code, const QString& path, const QString& description);
    int code() const { return code_; }

private:
    int code_;
};

// The one rule for every file the program writes:
// - a path the user named is followed through a link only to a regular file, which is
//   then replaced with the link kept; a folder, device, pipe or socket, or a link to
//   one or to nothing, is refused;
// - a path the program derives (a manifest, a temporary file) is never followed: a
//   link there is replaced by the new file, anything else but a regular file refused;
// - the new content goes to a temporary file beside the target and replaces it only
//   once every write and the close succeeded.

// A path the user named, or one the program derived from it.
enum class OutputKind { named, derived };

// Where an output is written: `path` itself, or for a named one, the regular file a
// link at `path` leads to. Throws FileError when the rule above refuses it.
QString output_target(const QString& path, OutputKind kind);

// Why `path` cannot name an output file before any extension is put on it: nothing
// after its last "/", or an existing device, pipe or socket. Empty when it can.
QString output_name_problem(const QString& path);

// A file written beside `target` and renamed over it by commit(); destroyed
// uncommitted, it leaves nothing behind. The new file keeps the permission bits of
// the file it replaces.
class ReplacingFile {
public:
    // Writes to output_target(path, kind). Throws FileError.
    ReplacingFile(const QString& path, OutputKind kind);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    int fd() const { return fd_; }
    const QString& target() const { return target_; }

    // Closes the temporary file: a failing close (a delayed write error) throws FileError.
    void close();
    // Closes if needed, then renames the temporary file over the target. Throws FileError.
    void commit();

private:
    QString target_;
    QByteArray temp_;
    int fd_ = -1;
    bool committed_ = false;
};

} // namespace vantrel
