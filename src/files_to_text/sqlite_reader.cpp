#include "files_to_text/sqlite_reader.h"

#include "common/native_file.h"
#include "common/scratch_folder.h"
#include "files_to_text/input_readers.h"
#include "files_to_text/row_literal.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <vector>

namespace vantrel {

namespace {

// Longest part of an undecodable text value quoted in the failure.
constexpr qsizetype QUOTED_TEXT_CHARS = 100;
// Bytes of a blob turned into literal text at a time.
constexpr qsizetype BLOB_PIECE_BYTES = 64 * 1024;
// The largest value SQLite may make or read: a generated column or a function
// (zeroblob, printf padding) could otherwise make gigabytes from a small file.
constexpr int MAX_VALUE_BYTES = 64 * 1024 * 1024;
// One database's text: at least 1 GB, else 1000 times the file's size.
constexpr qint64 MIN_TEXT_LIMIT = 1024ll * 1024 * 1024;
constexpr qint64 TEXT_LIMIT_FACTOR = 1000;
// Real super-journals hold a few file names; SQLite checks one name per zero byte.
constexpr qint64 MAX_SUPER_JOURNAL_BYTES = 64 * 1024;
// A journal or WAL file much larger than its database is refused before it is copied.
constexpr qint64 MIN_SIDE_FILE_LIMIT = 256ll * 1024 * 1024;
constexpr qint64 SIDE_FILE_FACTOR = 64;
// Free space left over in the temporary folder after a private copy.
constexpr qint64 FREE_SPACE_MARGIN = 16ll * 1024 * 1024;

[[noreturn]] void fail(const QString& message) {
    throw ReaderError(message.toStdString());
}

// A VFS over the default one for one read, so that nothing outside the private
// folder is created, changed or deleted. A journal names a super-journal by any
// path, and after playing the journal back SQLite reads that file and deletes it
// unless another journal still refers to it; a crafted journal could thus name any
// file. Outside its database and private folder this VFS opens files read-only and
// only as journals, and deletes nothing (reporting success, so the playback, which
// touches only the copy, completes). Special files (named pipes, devices) are never
// opened.
class PrivateVfs {
public:
    PrivateVfs(const QString& database, const QString& folder) {
        real_ = sqlite3_vfs_find(nullptr);
        if (!real_)
            fail(QStringLiteral("SQLite has no file system layer"));
        static std::atomic<unsigned> serial{0};
        name_ = "vantrel-private-" + std::to_string(++serial);
        if (!folder.isEmpty()) {
            char resolved[PATH_MAX];
            if (!::realpath(native_path(folder).constData(), resolved))
                fail(os_error_description(errno, folder));
            folder_ = std::string(resolved) + '/';
        }
        std::string full(static_cast<size_t>(real_->mxPathname) + 1, '\0');
        if (real_->xFullPathname(real_, native_path(database).constData(), real_->mxPathname + 1,
                                 full.data()) != SQLITE_OK)
            fail(QStringLiteral("cannot resolve the path of %1").arg(printable_path(database)));
        file_ = full.c_str();

        vfs_ = *real_;
        vfs_.iVersion = std::min(real_->iVersion, 2);
        vfs_.zName = name_.c_str();
        vfs_.pAppData = this;
        vfs_.pNext = nullptr;
        vfs_.xOpen = open;
        vfs_.xDelete = remove;
        vfs_.xAccess = [](sqlite3_vfs* v, const char* name, int flags, int* result) {
            return real(v)->xAccess(real(v), name, flags, result);
        };
        vfs_.xFullPathname = [](sqlite3_vfs* v, const char* name, int n, char* out) {
            return real(v)->xFullPathname(real(v), name, n, out);
        };
        vfs_.xDlOpen = [](sqlite3_vfs*, const char*) -> void* { return nullptr; };
        vfs_.xDlError = [](sqlite3_vfs*, int n, char* out) {
            if (n > 0)
                out[0] = '\0';
        };
        vfs_.xDlSym = [](sqlite3_vfs*, void*, const char*) -> void (*)(void) { return nullptr; };
        vfs_.xDlClose = [](sqlite3_vfs*, void*) {};
        vfs_.xRandomness = [](sqlite3_vfs* v, int n, char* out) {
            return real(v)->xRandomness(real(v), n, out);
        };
        vfs_.xSleep = [](sqlite3_vfs* v, int us) { return real(v)->xSleep(real(v), us); };
        vfs_.xCurrentTime = [](sqlite3_vfs* v, double* t) {
            return real(v)->xCurrentTime(real(v), t);
        };
        vfs_.xGetLastError = [](sqlite3_vfs* v, int n, char* out) {
            return real(v)->xGetLastError(real(v), n, out);
        };
        vfs_.xCurrentTimeInt64 = [](sqlite3_vfs* v, sqlite3_int64* t) {
            return real(v)->xCurrentTimeInt64(real(v), t);
        };
        if (sqlite3_vfs_register(&vfs_, 0) != SQLITE_OK)
            fail(QStringLiteral("cannot register SQLite's file system layer"));
    }
    ~PrivateVfs() { sqlite3_vfs_unregister(&vfs_); }
    PrivateVfs(const PrivateVfs&) = delete;
    PrivateVfs& operator=(const PrivateVfs&) = delete;

    const char* name() const { return name_.c_str(); }
    // Why a file SQLite asked for was refused, when that failed the read.
    const QString& refused() const { return refused_; }

private:
    static PrivateVfs* self(sqlite3_vfs* v) { return static_cast<PrivateVfs*>(v->pAppData); }
    static sqlite3_vfs* real(sqlite3_vfs* v) { return self(v)->real_; }

    bool allowed(const char* path) const {
        if (!path)
            return false;
        const std::string_view p(path);
        if (p == file_)
            return true;
        // Only files directly inside the private folder, never below or beside it.
        return !folder_.empty() && p.size() > folder_.size() &&
               p.substr(0, folder_.size()) == folder_ &&
               p.find('/', folder_.size()) == std::string_view::npos;
    }

    static int open(sqlite3_vfs* v, sqlite3_filename name, sqlite3_file* file, int flags,
                    int* out_flags) {
        // A nameless temporary file is SQLite's own scratch space, deleted on close.
        if (name) {
            const int journal = SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_SUPER_JOURNAL;
            const int writing = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
            if (!self(v)->allowed(name) && (!(flags & journal) || (flags & writing)))
                return SQLITE_CANTOPEN;
            struct stat st {};
            if (::stat(name, &st) == 0 && !S_ISREG(st.st_mode))
                return SQLITE_CANTOPEN;
            if ((flags & SQLITE_OPEN_SUPER_JOURNAL) && st.st_size > MAX_SUPER_JOURNAL_BYTES) {
                self(v)->refused_ = QStringLiteral("names a super-journal '%1' of %2 bytes "
                                                   "(more than %3 is refused)")
                                        .arg(printable_path(path_from_native(name)))
                                        .arg(qint64(st.st_size))
                                        .arg(MAX_SUPER_JOURNAL_BYTES);
                return SQLITE_CANTOPEN;
            }
        }
        return real(v)->xOpen(real(v), name, file, flags, out_flags);
    }

    static int remove(sqlite3_vfs* v, const char* name, int sync_dir) {
        if (!self(v)->allowed(name))
            return SQLITE_OK;
        return real(v)->xDelete(real(v), name, sync_dir);
    }

    sqlite3_vfs vfs_{};
    sqlite3_vfs* real_ = nullptr;
    std::string name_;
    std::string file_;
    std::string folder_;
    QString refused_;
};

struct Connection {
    sqlite3* db = nullptr;
    ~Connection() { sqlite3_close(db); }
};

struct StatementDeleter {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

[[noreturn]] void fail(sqlite3* db) {
    if (db && sqlite3_errcode(db) == SQLITE_TOOBIG)
        throw ReaderError(QStringLiteral("a value is larger than %1 bytes (%2)")
                              .arg(MAX_VALUE_BYTES)
                              .arg(QString::fromUtf8(sqlite3_errmsg(db)))
                              .toStdString());
    throw ReaderError(db ? sqlite3_errmsg(db) : "out of memory");
}

Statement prepare(sqlite3* db, const QString& sql) {
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, utf8.constData(), static_cast<int>(utf8.size()), &stmt, nullptr) !=
        SQLITE_OK)
        fail(db);
    return Statement(stmt);
}

bool step(sqlite3* db, sqlite3_stmt* stmt) {
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    fail(db);
}

// Text values must be valid UTF-8; anything else fails the whole dump. A byte-order
// mark at the start is part of the value.
QString column_text(sqlite3_stmt* stmt, int column) {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    const int size = sqlite3_column_bytes(stmt, column);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(QByteArrayView(bytes, size));
    if (!decoder.hasError())
        return text;
    // The value may be huge: only its start is quoted (100 characters take at most
    // 400 bytes).
    const int head = std::min(size, int(QUOTED_TEXT_CHARS * 4));
    const QList<uint> chars = QString::fromUtf8(bytes, head).toUcs4();
    const bool cut = chars.size() > QUOTED_TEXT_CHARS || size > head;
    const QString quoted = QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData()),
                                             std::min<qsizetype>(chars.size(), QUOTED_TEXT_CHARS));
    fail(QStringLiteral("Could not decode to UTF-8 column '%1' with text '%2'%3")
             .arg(QString::fromUtf8(sqlite3_column_name(stmt, column)), quoted,
                  cut ? QStringLiteral("... (%1 bytes)").arg(size) : QString()));
}

QString quoted_identifier(const QString& name) {
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

using Emit = std::function<void(QStringView)>;

// One value's literal; without `emit` the value is only checked.
void value_literal(sqlite3_stmt* stmt, int column, const Emit* emit) {
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_NULL:
        if (emit)
            (*emit)(u"None");
        return;
    case SQLITE_INTEGER:
        if (emit)
            (*emit)(QString::number(sqlite3_column_int64(stmt, column)));
        return;
    case SQLITE_FLOAT:
        if (emit)
            (*emit)(real_literal(sqlite3_column_double(stmt, column)));
        return;
    case SQLITE_TEXT: {
        const QString text = column_text(stmt, column);
        if (emit)
            (*emit)(text_literal(text));
        return;
    }
    default: {
        if (!emit)
            return;
        const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt, column));
        const QByteArrayView bytes(data, sqlite3_column_bytes(stmt, column));
        const char quote = blob_quote(bytes);
        QString piece = QStringLiteral("b") + QLatin1Char(quote);
        for (qsizetype at = 0; at < bytes.size(); at += BLOB_PIECE_BYTES) {
            append_blob_bytes(
                piece, bytes.sliced(at, std::min(BLOB_PIECE_BYTES, bytes.size() - at)), quote);
            (*emit)(piece);
            piece.clear();
        }
        piece += QLatin1Char(quote);
        (*emit)(piece);
    }
    }
}

// Counts the text a dump makes (a value's bytes, roughly its literal's size) and
// fails the read once it passes the limit; both passes count alike.
class TextBudget {
public:
    explicit TextBudget(qint64 limit) : limit_(limit) {}
    void spend(qint64 bytes) {
        used_ += bytes;
        if (used_ > limit_)
            fail(QStringLiteral("its text passes %1 bytes (the limit is 1000 times the "
                                "file's size, at least 1 GB)")
                     .arg(limit_));
    }

private:
    qint64 limit_;
    qint64 used_ = 0;
};

void dump(sqlite3* db, const Emit* emit, qint64 text_limit) {
    TextBudget budget(text_limit);
    std::vector<QString> tables;
    {
        const Statement list =
            prepare(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type='table'"));
        while (step(db, list.get()))
            tables.push_back(column_text(list.get(), 0));
    }
    if (tables.empty()) {
        if (emit)
            (*emit)(u"[No tables found in database]\n");
        return;
    }
    for (const QString& table : tables) {
        const QString name = quoted_identifier(table);
        QStringList columns;
        const Statement info = prepare(db, QStringLiteral("PRAGMA table_info(%1)").arg(name));
        while (step(db, info.get()))
            columns << column_text(info.get(), 1);
        if (emit)
            (*emit)(QStringLiteral("\nTable: ") + table + QStringLiteral("\nColumns: ") +
                    columns.join(QLatin1String(", ")) + QLatin1Char('\n'));

        const Statement rows = prepare(db, QStringLiteral("SELECT * FROM %1").arg(name));
        const int count = sqlite3_column_count(rows.get());
        bool any = false;
        while (step(db, rows.get())) {
            any = true;
            if (emit)
                (*emit)(u"Row: (");
            budget.spend(8);
            for (int c = 0; c < count; ++c) {
                if (c > 0 && emit)
                    (*emit)(u", ");
                // Sizes of text and blobs only: asking a number's size would convert it.
                const int type = sqlite3_column_type(rows.get(), c);
                budget.spend(4 + (type == SQLITE_TEXT || type == SQLITE_BLOB
                                      ? sqlite3_column_bytes(rows.get(), c)
                                      : 24));
                value_literal(rows.get(), c, emit);
            }
            if (emit)
                (*emit)(count == 1 ? u",)\n" : u")\n");
        }
        if (emit)
            (*emit)(any ? u"\n" : u"[No rows in table]\n");
    }
}

bool exists(const QString& path) {
    struct stat st {};
    return ::lstat(native_path(path).constData(), &st) == 0;
}

qint64 size_of(const QString& path) {
    struct stat st {};
    return ::stat(native_path(path).constData(), &st) == 0 ? qint64(st.st_size) : 0;
}

// Journal and WAL files are copied with their database: first checked against the
// database's size and the free space, so that a sparse file of gigabytes beside a
// small database neither takes minutes nor fills the disk.
void check_side_files(const QString& path, const QStringList& sides, const QString& folder) {
    const qint64 database = size_of(path);
    const qint64 limit = std::max(MIN_SIDE_FILE_LIMIT, SIDE_FILE_FACTOR * database);
    qint64 needed = database + FREE_SPACE_MARGIN;
    for (const QString& side : sides) {
        const qint64 size = size_of(side);
        if (size > limit)
            fail(QStringLiteral("'%1' is too large beside its database: %2 bytes for a "
                                "database of %3 bytes (limit %4)")
                     .arg(printable_path(side))
                     .arg(size)
                     .arg(database)
                     .arg(limit));
        needed += size;
    }
    struct statvfs fs {};
    if (::statvfs(native_path(folder).constData(), &fs) != 0)
        return;
    const qint64 free = qint64(fs.f_bavail) * qint64(fs.f_frsize);
    if (needed > free)
        fail(QStringLiteral("no space for a private copy of the database and its journal "
                            "in '%1': %2 bytes needed, %3 free")
                 .arg(printable_path(folder))
                 .arg(needed)
                 .arg(free));
}

// Copies a regular file into the private folder (a plain name there); never blocks
// on a special file.
void copy_private(const QString& from, const QString& to) {
    RegularFile source(from);
    if (source.fd() < 0)
        fail(source.error());
    QFile in;
    QFile out(to);
    if (!in.open(source.fd(), QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read %1: %2").arg(printable_path(from), in.errorString()));
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        fail(QStringLiteral("cannot write %1: %2").arg(to, out.errorString()));
    // At most the size the file had when it was opened: one that keeps growing
    // is not followed.
    qint64 left = in.size();
    std::vector<char> buffer(1 << 20);
    while (left > 0) {
        const qint64 n = in.read(buffer.data(), std::min<qint64>(left, qint64(buffer.size())));
        if (n < 0)
            fail(QStringLiteral("cannot read %1: %2").arg(printable_path(from), in.errorString()));
        if (n == 0)
            break;
        left -= n;
        if (out.write(buffer.data(), n) != n)
            fail(QStringLiteral("cannot write %1: %2").arg(to, out.errorString()));
    }
    if (!out.flush())
        fail(QStringLiteral("cannot write %1: %2").arg(to, out.errorString()));
}

// One read of a database, changing nothing outside its private folder. With no
// journal or WAL file beside it the file is opened immutable (no locks, no -shm,
// nothing created); otherwise committed data may sit in those files, so a private
// copy is read, and SQLite may fold the journal into that copy only.
class Reading {
public:
    explicit Reading(const QString& path) : path_(path) {
        {
            RegularFile check(path);
            if (check.fd() < 0)
                fail(check.error());
        }
        const QString wal = path + QStringLiteral("-wal");
        const QString journal = path + QStringLiteral("-journal");
        // Joined by hand: QDir would drop bytes of a name that is not UTF-8.
        QString open_path = path.startsWith(QLatin1Char('/'))
                                ? path
                                : QDir::currentPath() + QLatin1Char('/') + path;
        QString folder;
        const bool immutable = !exists(wal) && !exists(journal);
        if (!immutable) {
            // Private (0700), and removed by the next run if this one is killed.
            copy_.emplace(QDir::tempPath(), QStringLiteral("vantrel-sqlite-"));
            if (!copy_->isValid())
                fail(QStringLiteral("cannot create a private copy: %1").arg(copy_->errorString()));
            folder = copy_->path();
            open_path = QDir(folder).filePath(QStringLiteral("copy.db"));
            QStringList sides;
            for (const QString& side : {wal, journal})
                if (exists(side))
                    sides << side;
            check_side_files(path, sides, folder);
            copy_private(path, open_path);
            for (const QString& side : sides)
                copy_private(side, open_path + side.mid(path.size()));
        }
        vfs_.emplace(open_path, folder);
        const QByteArray uri = "file:" + native_path(open_path).toPercentEncoding("/") +
                               (immutable ? "?immutable=1" : "");
        // The copy is opened read-write so that SQLite can fold its journal into it.
        const int flags =
            SQLITE_OPEN_URI | (immutable ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE);
        if (sqlite3_open_v2(uri.constData(), &conn_.db, flags, vfs_->name()) != SQLITE_OK)
            fail(conn_.db);
        sqlite3_limit(conn_.db, SQLITE_LIMIT_LENGTH, MAX_VALUE_BYTES);
        text_limit_ = std::max(MIN_TEXT_LIMIT, TEXT_LIMIT_FACTOR * size_of(path));
    }

    // Dumps the database; a failure caused by a file the read refused says so.
    void dump_to(const Emit* emit) const {
        try {
            dump(conn_.db, emit, text_limit_);
        } catch (const ReaderError&) {
            if (!vfs_->refused().isEmpty())
                fail(QStringLiteral("the journal of '%1' %2")
                         .arg(printable_path(path_), vfs_->refused()));
            throw;
        }
    }

private:
    // Destroyed in reverse: the connection closes before its VFS and folder go.
    QString path_;
    std::optional<ScratchFolder> copy_;
    std::optional<PrivateVfs> vfs_;
    Connection conn_;
    qint64 text_limit_ = MIN_TEXT_LIMIT;
};

} // namespace

QString read_sqlite_input(const QString& path) {
    const Reading reading(path);
    QString text;
    const Emit append = [&text](QStringView piece) { text += piece; };
    reading.dump_to(&append);
    return text;
}

void stream_sqlite_input(const QString& path, const std::function<void(QStringView)>& emit) {
    const Reading reading(path);
    reading.dump_to(nullptr);
    reading.dump_to(&emit);
}

} // namespace vantrel
