/*
 * Makes a locked temporary folder and clears away abandoned ones. The constructor first sweeps old
 * folders of the same base and prefix, once per process, then creates its own and takes an flock
 * on it. The kernel drops that lock when the process dies, which is how a later sweep tells an
 * abandoned folder from a live one. The destructor deletes the tree and only then releases the
 * lock.
 */
#include "common/scratch_folder.h"

#include "common/native_file.h"

#include <QByteArray>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace vantrel {

namespace {

// A folder younger than this may belong to a run that is still taking its lock.
constexpr time_t SWEEP_AGE_SECONDS = 60;

// Returns 0 whether or not the removal worked, because any other value would stop nftw and leave
// the remaining entries. FTW_DEPTH brings a folder's contents before the folder, which must be
// empty to be removed; FTW_PHYS keeps the walk from following symbolic links out of the tree.
int remove_entry(const char* path, const struct stat*, int, FTW*) {
    ::remove(path);
    return 0;
}

void remove_tree(const QByteArray& path) {
    ::nftw(path.constData(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

// Removes the folders of `prefix` under `base` that no live process holds locked.
void sweep(const QByteArray& base, const QByteArray& prefix) {
    DIR* dir = ::opendir(base.constData());
    if (!dir)
        return;
    const time_t now = ::time(nullptr);
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strncmp(entry->d_name, prefix.constData(), size_t(prefix.size())) != 0)
            continue;
        const QByteArray path = base + '/' + entry->d_name;
        struct stat st {};
        // lstat judges the entry itself, so a symbolic link is skipped, as are other users'
        // folders.
        if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != ::getuid() || now - st.st_mtime < SWEEP_AGE_SECONDS)
            continue;
        const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        // Getting the lock without waiting means that no holder is left. It is kept during the
        // removal, so two processes sweeping at once do not work on the same folder.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            remove_tree(path);
        ::close(fd);
    }
    ::closedir(dir);
}

} // namespace

ScratchFolder::ScratchFolder(const QString& base, const QString& prefix) {
    const QByteArray native_base = native_path(base);
    const QByteArray native_prefix = native_path(prefix);
    {
        static std::mutex mutex;
        static std::set<QByteArray> swept;
        // Held during the sweep too, so a second thread with the same prefix waits until it is
        // done.
        const std::lock_guard lock(mutex);
        if (swept.insert(native_base + '/' + native_prefix).second)
            sweep(native_base, native_prefix);
    }
    // mkdtemp replaces the six X's in this buffer, so `name` holds the real path afterwards.
    QByteArray name = native_base + '/' + native_prefix + "XXXXXX";
    // mkdtemp makes the folder with mode 0700.
    if (!::mkdtemp(name.data())) {
        error_ = os_error_description(errno, path_from_native(name));
        return;
    }
    path_ = path_from_native(name);
    lock_ = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lock_ >= 0 && ::flock(lock_, LOCK_EX | LOCK_NB) != 0) {
        ::close(lock_);
        lock_ = -1;
    }
    // Without a lock another run could sweep the folder away, so it is given up at once. lock_
    // stays -1, which makes isValid() false and leaves the destructor nothing to do.
    if (lock_ < 0) {
        error_ = os_error_description(errno, path_);
        remove_tree(name);
    }
}

ScratchFolder::~ScratchFolder() {
    if (lock_ < 0)
        return;
    remove_tree(native_path(path_));
    ::close(lock_);
}

} // namespace vantrel
