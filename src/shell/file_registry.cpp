/*
 * Keeps an SQLite table with one row per file path and tells whether a file still matches its row.
 * The queries prepare a statement, bind their values and step it; a failure there becomes a
 * RegistryError carrying the connection's message, which only adding a file turns into a false
 * result. Adding stores a file's size, modification time and digest, and verifying takes the
 * digest, and if need be the time, again to compare. The queries share the one connection that the
 * constructor opens and the destructor closes.
 */
#include "shell/file_registry.h"

#include "common/native_file.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

namespace vantrel {

namespace {

struct StatementDeleter {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// The message belongs to the connection and describes its latest call, so call this right after
// the failure; the exception takes its own copy before any cleanup runs.
[[noreturn]] void fail(sqlite3* db) {
    throw RegistryError(sqlite3_errmsg(db));
}

Statement prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
        fail(db);
    return Statement(stmt);
}

// Parameter indexes start at 1. SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed
// because `utf8` is gone before the statement is stepped.
void bind_text(sqlite3* db, sqlite3_stmt* stmt, int index, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    if (sqlite3_bind_text(stmt, index, utf8.constData(), utf8.size(), SQLITE_TRANSIENT) !=
        SQLITE_OK)
        fail(db);
}

// The text is fetched before its length, since the first call may convert the value to UTF-8 and
// the second then counts those bytes. A NULL column comes out as an empty string, so a caller that
// must tell the two apart checks the column type first.
QString column_text(sqlite3_stmt* stmt, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return QString::fromUtf8(text, sqlite3_column_bytes(stmt, column));
}

// Runs a statement that returns no rows (autocommit: each write is committed at once).
void run(sqlite3* db, sqlite3_stmt* stmt) {
    const int rc = sqlite3_step(stmt);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW)
        fail(db);
}

// stat follows symbolic links, so a link whose target is gone counts as missing.
bool path_exists(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0;
}

} // namespace

double file_mtime_seconds(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        throw std::runtime_error("Cannot read the modification time of " + path.toStdString());
#ifdef _WIN32
    return static_cast<double>(st.st_mtime);
#else
    // For example, 1700000000 s and 500000000 ns give 1700000000.5. A double cannot hold every
    // nanosecond at this size, but the same timestamp gives the same double, which the exact
    // comparison in verify_file relies on.
    return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) * 1e-9;
#endif
}

FileRegistry::FileRegistry(const QString& db_path) {
    const QByteArray path = QFile::encodeName(db_path);
    if (sqlite3_open_v2(path.constData(), &conn_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        // A failed open usually still leaves a handle, which holds the message and must be closed.
        // The text is copied first because closing frees it.
        const std::string message = conn_ ? sqlite3_errmsg(conn_) : "out of memory";
        sqlite3_close(conn_);
        conn_ = nullptr;
        throw RegistryError(message);
    }
    char* error = nullptr;
    const char* create = "CREATE TABLE IF NOT EXISTS files ("
                         "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                         "path TEXT UNIQUE, "
                         "filename TEXT, "
                         "size INTEGER, "
                         "last_modified REAL, "
                         "hash TEXT)";
    if (sqlite3_exec(conn_, create, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : sqlite3_errmsg(conn_);
        sqlite3_free(error);
        // The destructor does not run for an object whose constructor throws, so the connection
        // has to be closed here.
        sqlite3_close(conn_);
        conn_ = nullptr;
        throw RegistryError(message);
    }
}

FileRegistry::~FileRegistry() {
    // SQLite refuses to close a connection with unfinalized statements. Those made here are locals
    // that end with their method; anyone preparing statements through connection() must finalize
    // them first.
    sqlite3_close(conn_);
}

// Reads 64 KiB at a time, so memory use does not grow with the file. An empty file still has a
// digest, that of zero bytes; nullopt means that the file could not be opened as a regular file or
// that a read failed.
std::optional<QString> FileRegistry::compute_file_hash(const QString& path) {
    // Opened without blocking: a named pipe or device has no digest.
    const RegularFile file(path);
    if (file.fd() < 0)
        return std::nullopt;
    QCryptographicHash digest(QCryptographicHash::Sha256);
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(file.fd(), chunk, sizeof chunk);
        // A signal interrupted the read before it delivered data, so it is simply tried again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        digest.addData(QByteArrayView(chunk, got));
    }
    return QString::fromLatin1(digest.result().toHex());
}

// Returns false when the path is missing or the database refuses the row. A file that vanishes
// after the first check throws std::runtime_error instead, because the file is examined outside
// the try block.
bool FileRegistry::add_file_to_db(const QString& path) {
    if (!path_exists(path))
        return false;
    const QFileInfo info(path);
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        throw std::runtime_error("Cannot read the size of " + path.toStdString());
    const auto size = static_cast<sqlite3_int64>(st.st_size);
    const double mtime = file_mtime_seconds(path);
    const std::optional<QString> hash = compute_file_hash(path);
    try {
        // `path` is unique, so adding a known path deletes its old row and inserts one with a new,
        // higher id. The file thereby moves to the end of the order used by get_stored_files.
        Statement stmt = prepare(conn_, "INSERT OR REPLACE INTO files "
                                        "(path, filename, size, last_modified, hash) "
                                        "VALUES (?, ?, ?, ?, ?)");
        bind_text(conn_, stmt.get(), 1, path);
        bind_text(conn_, stmt.get(), 2, info.fileName());
        sqlite3_bind_int64(stmt.get(), 3, size);
        sqlite3_bind_double(stmt.get(), 4, mtime);
        if (hash)
            bind_text(conn_, stmt.get(), 5, *hash);
        else
            sqlite3_bind_null(stmt.get(), 5);
        run(conn_, stmt.get());
    } catch (const RegistryError& e) {
        std::printf("Error adding file to DB: %s\n", e.what());
        std::fflush(stdout);
        return false;
    }
    return true;
}

std::vector<std::pair<QString, QString>> FileRegistry::get_stored_files() {
    Statement stmt = prepare(conn_, "SELECT path, filename FROM files ORDER BY id");
    std::vector<std::pair<QString, QString>> rows;
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW)
        rows.emplace_back(column_text(stmt.get(), 0), column_text(stmt.get(), 1));
    // The loop ends on any result but a row; only SQLITE_DONE means that the list is complete.
    if (rc != SQLITE_DONE)
        fail(conn_);
    return rows;
}

// A file passes if either its digest or its modification time matches. One that was rewritten with
// the same content passes on the digest despite its new time. A path without a row fails.
bool FileRegistry::verify_file(const QString& path) {
    if (!path_exists(path))
        return false;
    Statement stmt = prepare(conn_, "SELECT hash, last_modified FROM files WHERE path = ?");
    bind_text(conn_, stmt.get(), 1, path);
    const int rc = sqlite3_step(stmt.get());
    if (rc == SQLITE_DONE)
        return false;
    if (rc != SQLITE_ROW)
        fail(conn_);
    std::optional<QString> stored_hash;
    if (sqlite3_column_type(stmt.get(), 0) != SQLITE_NULL)
        stored_hash = column_text(stmt.get(), 0);
    const bool has_mtime = sqlite3_column_type(stmt.get(), 1) != SQLITE_NULL;
    const double stored_mtime = sqlite3_column_double(stmt.get(), 1);
    // The values are copied out by now. Ending the statement here keeps the read from staying open
    // while a possibly large file is hashed.
    stmt.reset();

    // Two absent digests also compare equal.
    if (compute_file_hash(path) == stored_hash)
        return true;
    try {
        return has_mtime && file_mtime_seconds(path) == stored_mtime;
    } catch (const std::runtime_error&) {
        return false; // vanished while being checked
    }
}

void FileRegistry::remove_file_from_db(const QString& path) {
    Statement stmt = prepare(conn_, "DELETE FROM files WHERE path = ?");
    bind_text(conn_, stmt.get(), 1, path);
    run(conn_, stmt.get());
}

// Several paths can share a filename; the lowest id wins. With /a/x.txt as id 3 and /b/x.txt as id
// 7 the answer is /a/x.txt, but adding /a/x.txt again gives it a higher id and the answer becomes
// /b/x.txt.
std::optional<QString> FileRegistry::lookup_path_by_filename(const QString& filename) {
    Statement stmt =
        prepare(conn_, "SELECT path FROM files WHERE filename = ? ORDER BY id LIMIT 1");
    bind_text(conn_, stmt.get(), 1, filename);
    const int rc = sqlite3_step(stmt.get());
    if (rc == SQLITE_ROW)
        return column_text(stmt.get(), 0);
    if (rc != SQLITE_DONE)
        fail(conn_);
    return std::nullopt;
}

} // namespace vantrel
