/*
 * Turns a folder, or a list of hand-picked paths, into the sorted list of inputs for a job.
 * get_file_list() checks the folder, builds a Matcher from the chosen types and then tests the
 * picked paths, walks the tree or lists the top folder. The two folder routes add to the same
 * list, filtered count and .gitignore check. They differ on a folder that cannot be opened: walk()
 * logs it and goes on, while list_top() throws. Sorting comes last because readdir() promises no
 * order.
 */
#include "files_to_text/file_collection.h"

#include "common/native_file.h"

#include "files_to_text/combined_output_writer.h"
#include "files_to_text/gitignore_filter.h"
#include "files_to_text/output_stream.h"

#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>

namespace vantrel {

namespace {

// Tests the end of the name, not a parsed extension: type "Txt" is kept as ".txt", so "NOTES.TXT"
// matches and "notestxt" does not.
struct Matcher {
    QStringList extensions; // lower case, with the dot

    explicit Matcher(const QStringList& types) {
        for (const QString& type : types)
            extensions << QLatin1Char('.') + type.toLower();
        if (types.contains(QLatin1String("yaml")))
            extensions << QStringLiteral(".yml");
    }
    bool matches(const QString& name) const {
        const QString lower = name.toLower();
        for (const QString& ext : extensions)
            if (lower.endsWith(ext))
                return true;
        return false;
    }
};

QString join_path(const QString& folder, const QString& name) {
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

enum class EntryKind { File, Folder, Other };

// What an entry is, following a link for the test (a link to a folder is a folder).
EntryKind kind_of(DIR* dir, const dirent* entry, bool* is_link) {
    *is_link = entry->d_type == DT_LNK;
    // The type that readdir() supplies settles plain folders and files without a further system
    // call.
    if (entry->d_type == DT_DIR)
        return EntryKind::Folder;
    if (entry->d_type == DT_REG)
        return EntryKind::File;
    struct stat st {};
    // Some file systems report no type. The entry itself is looked at first, without following it,
    // because the caller must learn that it is a link before the link's target decides the kind.
    if (entry->d_type == DT_UNKNOWN) {
        if (::fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return EntryKind::Other;
        *is_link = S_ISLNK(st.st_mode);
        if (!*is_link)
            return S_ISDIR(st.st_mode)   ? EntryKind::Folder
                   : S_ISREG(st.st_mode) ? EntryKind::File
                                         : EntryKind::Other;
    }
    // Flag 0 makes fstatat() follow the link, so the answer describes the target; a pipe or socket
    // ends up as Other.
    if (*is_link || entry->d_type != DT_UNKNOWN) {
        if (::fstatat(dirfd(dir), entry->d_name, &st, 0) != 0)
            return EntryKind::Other; // a broken link
        return S_ISDIR(st.st_mode)   ? EntryKind::Folder
               : S_ISREG(st.st_mode) ? EntryKind::File
                                     : EntryKind::Other;
    }
    return EntryKind::Other;
}

// stat() follows links, so a picked link to a file passes; a folder, a pipe or a missing path does
// not.
bool is_regular_file(const QString& path) {
    struct stat st {};
    return ::stat(native_path(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// Entries the .gitignore rules leave out, when they are respected. The rules are
// only asked about what the type filter keeps and about folders to enter.
struct GitignoreCheck {
    std::optional<GitignoreFilter> filter;
    int left_out = 0;

    // Counts as it answers, so ask once per entry. A folder left out adds 1 however much it holds,
    // since walk() then does not enter it. Without a filter nothing is left out.
    bool leaves_out(const QString& path, bool is_folder) {
        if (!filter || !filter->left_out(path, is_folder))
            return false;
        // git never lists its own folder; no rule left it out.
        if (!path.endsWith(QLatin1String("/.git")))
            ++left_out;
        return true;
    }
};

// True for "." and ".." alone; ".git" or "..a" go on to the other tests. If "." came through,
// walk() would enter the same folder again and again.
bool skip_name(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Folders that could not be listed: a log line each, and their count.
struct UnreadFolders {
    // Refers to the log of get_file_list(), so these lines land between its own and the list must
    // outlive this object.
    QStringList& log;
    int count = 0;

    void add(const QString& folder, int code) {
        ++count;
        log << QStringLiteral("Could not read folder %1: %2")
                   .arg(printable_path(folder), QString::fromLocal8Bit(std::strerror(code)));
    }
};

// Walks the tree without following links to folders; a folder that cannot be
// listed is passed over with a log line. Every file that is not collected counts as
// filtered out.
void walk(const QString& folder, const Matcher& matcher, QStringList& collected, int& filtered,
          GitignoreCheck& gitignore, UnreadFolders& unread) {
    std::unique_ptr<DIR, DirCloser> dir(::opendir(native_path(folder).constData()));
    if (!dir) {
        // errno is read as the argument, before add() makes calls of its own that could change it.
        unread.add(folder, errno);
        return;
    }
    QStringList subfolders;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (skip_name(entry->d_name))
            continue;
        bool is_link = false;
        const EntryKind kind = kind_of(dir.get(), entry, &is_link);
        const QString name = path_from_native(entry->d_name);
        // A link to a folder is dropped here without being counted, which also keeps a link to a
        // parent folder from making the walk endless. What .gitignore leaves out goes into
        // left_out, not into filtered.
        if (kind == EntryKind::Folder) {
            const QString path = join_path(folder, name);
            if (!is_link && !gitignore.leaves_out(path, true))
                subfolders << path;
        } else if (matcher.matches(name)) {
            const QString path = join_path(folder, name);
            if (!gitignore.leaves_out(path, false))
                collected << path;
        } else {
            ++filtered;
        }
    }
    // Closed before going deeper, which is why the subfolders were gathered first: the walk holds
    // one open folder at a time, whatever the depth of the tree.
    dir.reset();
    for (const QString& sub : subfolders)
        walk(sub, matcher, collected, filtered, gitignore, unread);
}

// Only the entries directly inside the folder; anything but a matching file is
// filtered out, folders included.
void list_top(const QString& folder, const Matcher& matcher, QStringList& collected, int& filtered,
              GitignoreCheck& gitignore) {
    std::unique_ptr<DIR, DirCloser> dir(::opendir(native_path(folder).constData()));
    // This folder is the whole job, so there is nothing to go on with as walk() does.
    if (!dir)
        throw FileError(errno, folder);
    while (const dirent* entry = ::readdir(dir.get())) {
        if (skip_name(entry->d_name))
            continue;
        bool is_link = false;
        const QString name = path_from_native(entry->d_name);
        // is_link is not needed here: a link to a file has kind File and is collected like one.
        if (kind_of(dir.get(), entry, &is_link) == EntryKind::File && matcher.matches(name)) {
            const QString path = join_path(folder, name);
            if (!gitignore.leaves_out(path, false))
                collected << path;
        } else {
            ++filtered;
        }
    }
}

QString names_of(const QString& folder, const QStringList& paths) {
    QStringList names;
    const QDir dir(folder);
    for (const QString& path : paths)
        names << relative_name(dir, path);
    return names.join(QLatin1String(", "));
}

} // namespace

QString with_unread_folders(const QString& summary, int unread_folders) {
    if (unread_folders == 0)
        return summary;
    return summary + QStringLiteral("\nCould not read %1 folder(s)").arg(unread_folders);
}

bool code_point_less(const QString& a, const QString& b) {
    // UTF-16 order differs from code point order only where surrogates meet U+E000..U+FFFF.
    const auto key = [](char16_t u) -> char32_t {
        // Surrogates move up to F800..FFFF and E000..FFFF moves down to D800..F7FF, so the two
        // ranges swap places. For example U+1F600 starts with D83D, which becomes F83D, and U+FF5E
        // becomes F75E: the emoji now sorts after it, as its code point demands, though D83D is
        // below FF5E.
        if (u >= 0xD800 && u <= 0xDFFF)
            return u + 0x2000;
        if (u >= 0xE000)
            return u - 0x800;
        return u;
    };
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (x != y)
            return key(x) < key(y);
    }
    // With no difference in the shared part the shorter one comes first: "a.c" before "a.cpp".
    return a.size() < b.size();
}

FileListOutcome get_file_list(const QString& folder_path, const QStringList& selected_file_types,
                              bool include_subdirs, const QStringList& selected_files,
                              bool respect_gitignore) {
    try {
        // Done in both modes, so the folder path must exist even when the files were picked by
        // hand. An empty path fails here with ENOENT and is reported as a folder that does not
        // exist.
        struct stat folder_stat {};
        if (::stat(native_path(folder_path).constData(), &folder_stat) != 0) {
            // A link loop, a folder that cannot be searched: the system's reason.
            if (errno != ENOENT && errno != ENOTDIR)
                return CollectionFailure{
                    QStringLiteral("Error: %1").arg(os_error_description(errno, folder_path))};
            return CollectionFailure{QStringLiteral("Error: Folder '%1' does not exist")
                                         .arg(printable_path(folder_path))};
        }
        // With picked files the folder only serves to shorten names, so it need not be a folder.
        if (selected_files.isEmpty() && !S_ISDIR(folder_stat.st_mode))
            return CollectionFailure{
                QStringLiteral("Error: Not a folder: '%1'").arg(printable_path(folder_path))};
        const Matcher matcher(selected_file_types);
        QStringList log;
        QStringList collected;
        int filtered = 0;
        UnreadFolders unread{log};

        if (!selected_files.isEmpty()) {
            for (const QString& path : selected_files) {
                if (is_regular_file(path) && matcher.matches(QFileInfo(path).fileName()))
                    collected << path;
                else
                    ++filtered;
            }
            log << QStringLiteral("Using user-selected files: %1")
                       .arg(names_of(folder_path, collected));
        } else {
            // Only folder mode has this message; picked files with no types chosen all count as
            // filtered and end in "No matching files found".
            if (matcher.extensions.isEmpty())
                return CollectionFailure{QStringLiteral("Error: No file types selected")};
            log << QStringLiteral("Selected file types: %1")
                       .arg(selected_file_types.join(QLatin1String(", ")));
            // Unless the rules are to be respected the filter stays empty, and leaves_out() then
            // answers false for each entry.
            GitignoreCheck gitignore;
            if (respect_gitignore)
                gitignore.filter.emplace(folder_path);
            if (include_subdirs)
                walk(folder_path, matcher, collected, filtered, gitignore, unread);
            else
                list_top(folder_path, matcher, collected, filtered, gitignore);
            if (respect_gitignore)
                log << QStringLiteral("Left out by .gitignore: %1").arg(gitignore.left_out);
        }
        if (filtered > 0)
            log << QStringLiteral("Filtered out %1 files not matching types").arg(filtered);
        // Keeps the promise that CollectedFiles holds at least one path.
        if (collected.isEmpty())
            return CollectionFailure{
                QStringLiteral("No matching files found in '%1'").arg(printable_path(folder_path))};

        std::stable_sort(collected.begin(), collected.end(), code_point_less);
        log << QStringLiteral("Collected files: %1").arg(names_of(folder_path, collected));
        return CollectedFiles{collected, log, unread.count};
    } catch (const std::exception& e) {
        return CollectionFailure{QStringLiteral("Error: %1").arg(QString::fromUtf8(e.what()))};
    }
}

} // namespace vantrel
