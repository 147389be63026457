/*
 * Decides where an output may go, writes it to a temporary file in the same folder and swaps it in
 * by rename. ReplacingFile's constructor resolves the target and opens the temporary file; its
 * owner writes through fd(), then calls commit(). Until the rename succeeds the old target keeps
 * its content, and the destructor removes the temporary file.
 */
#include "common/output_file.h"

#include "common/native_file.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel {

namespace {

FileError refused(const QString& path, unsigned mode) {
    // No system call failed here, so a fitting errno value is chosen.
    const int code = S_ISDIR(mode) ? EISDIR : EINVAL;
    return FileError(code, path,
                     QStringLiteral("'%1' is %2, not a regular file")
                         .arg(printable_path(path), file_kind(mode)));
}

QByteArray folder_of(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    // Without a slash, an empty folder would put the temporary name under "/".
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

} // namespace

FileError::FileError(int code, const QString& path)
    : FileError(code, path, os_error_description(code, path)) {}

FileError::FileError(int code, const QString&, const QString& description)
    : std::runtime_error(description.toStdString()), code_(code) {}

QString output_target(const QString& path, OutputKind kind) {
    const QByteArray native = native_path(path);
    struct stat st {};
    // lstat sees a link itself, so a dangling one is not taken for a new file.
    if (::lstat(native.constData(), &st) != 0) {
        if (errno == ENOENT)
            return path; // a new file
        throw FileError(errno, path);
    }
    if (S_ISREG(st.st_mode))
        return path;
    if (!S_ISLNK(st.st_mode))
        throw refused(path, st.st_mode);
    // A derived path is never followed: the link itself is replaced.
    if (kind == OutputKind::derived)
        return path;
    struct stat target {};
    if (::stat(native.constData(), &target) != 0)
        throw FileError(errno, path,
                        QStringLiteral("'%1' is a link to nothing that can be written (%2)")
                            .arg(printable_path(path), os_error_description(errno, path)));
    if (!S_ISREG(target.st_mode))
        throw FileError(S_ISDIR(target.st_mode) ? EISDIR : EINVAL, path,
                        QStringLiteral("'%1' is a link to %2, not to a regular file")
                            .arg(printable_path(path), file_kind(target.st_mode)));
    // A chain of links is resolved to its final file, so the rename replaces that file and the
    // links stay.
    char resolved[PATH_MAX];
    if (!::realpath(native.constData(), resolved))
        throw FileError(errno, path);
    return path_from_native(QByteArray(resolved));
}

QString output_name_problem(const QString& path) {
    if (path.isEmpty() || path.endsWith(QLatin1Char('/')))
        return QStringLiteral("'%1' names a folder, not an output file").arg(printable_path(path));
    // A link is judged by output_target, which names it as one.
    struct stat st {};
    // A folder passes here, since an extension may still change the name; a failed lstat counts as
    // no problem.
    if (::lstat(native_path(path).constData(), &st) == 0 && !S_ISREG(st.st_mode) &&
        !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode))
        return QStringLiteral("'%1' is %2, not a file that an output can be written to")
            .arg(printable_path(path), file_kind(st.st_mode));
    return {};
}

ReplacingFile::ReplacingFile(const QString& path, OutputKind kind)
    : target_(output_target(path, kind)) {
    const QByteArray target = native_path(target_);
    // A short hidden name in the target's folder, so that the rename stays on one file
    // system and a long target name cannot make it too long. O_EXCL never follows a link.
    static std::atomic<unsigned> counter{0};
    const QByteArray folder = folder_of(target);
    // Each try takes the next counter value, so a name already in use (EEXIST) is passed over;
    // another error ends the loop at once, with errno kept for the throw below.
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        temp_ = folder + "/.vantrel-" + QByteArray::number(::getpid()) + '-' +
                QByteArray::number(counter.fetch_add(1)) + ".tmp";
        fd_ = ::open(temp_.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0 && errno != EEXIST)
            break;
    }
    if (fd_ < 0)
        throw FileError(errno, target_);
    // Replacing a file of mode 0600 gives the new one 0600; with no file there, or a link, 0666
    // less the umask stays.
    struct stat existing {};
    if (::lstat(target.constData(), &existing) == 0 && S_ISREG(existing.st_mode))
        ::fchmod(fd_, existing.st_mode & 07777);
}

ReplacingFile::~ReplacingFile() {
    if (fd_ >= 0)
        ::close(fd_);
    if (!committed_)
        ::unlink(temp_.constData());
}

void ReplacingFile::close() {
    if (fd_ < 0)
        return;
    const int fd = fd_;
    // Cleared before the call, so the destructor cannot close the same number again when this
    // close fails.
    fd_ = -1;
    if (::close(fd) != 0)
        throw FileError(errno, target_);
}

void ReplacingFile::commit() {
    // Closed first, so a delayed write error throws while the old target is still in place.
    close();
    if (::rename(temp_.constData(), native_path(target_).constData()) != 0)
        throw FileError(errno, target_);
    committed_ = true;
}

} // namespace vantrel
