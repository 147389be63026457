#include "files_to_text/input_readers.h"
#include "files_to_text/qstring_printer.h"
#include "support/temp_dir.h"

#include <QDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>

namespace vantrel {
namespace {

using testing::TempDir;

// A database connection for building test inputs.
class Db {
public:
    explicit Db(const QString& path) { sqlite3_open(QFile::encodeName(path).constData(), &db_); }
    ~Db() { sqlite3_close(db_); }
    void exec(const char* sql) {
        char* error = nullptr;
        ASSERT_EQ(sqlite3_exec(db_, sql, nullptr, nullptr, &error), SQLITE_OK) << error;
    }
    void insert_blob_and_text(const char* sql, const QByteArray& blob, const QByteArray& text) {
        sqlite3_stmt* stmt = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr), SQLITE_OK);
        sqlite3_bind_blob(stmt, 1, blob.constData(), static_cast<int>(blob.size()),
                          SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 2, text.constData(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
        sqlite3_finalize(stmt);
    }

private:
    sqlite3* db_ = nullptr;
};

// Every file of the folder with its bytes: what "nothing changed" is checked against.
std::map<QString, QByteArray> snapshot(const QString& folder) {
    std::map<QString, QByteArray> files;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        files[name] = TempDir::read(QDir(folder).filePath(name));
    return files;
}

QString expect_failure(const QString& path) {
    try {
        read_sqlite_input(path);
    } catch (const ReaderError& e) {
        return QString::fromUtf8(e.what());
    }
    ADD_FAILURE() << "no failure for " << path.toStdString();
    return {};
}

TEST(SqliteReader, DumpsTheUsersAndLogExample) {
    TempDir dir;
    const QString path = dir.file("example.db");
    {
        Db db(path);
        db.exec("CREATE TABLE users (id INTEGER, name TEXT, score REAL, photo BLOB);"
                "INSERT INTO users VALUES (1, 'Ann', 9.5, NULL);"
                "CREATE TABLE log (msg TEXT);");
        db.insert_blob_and_text("INSERT INTO users VALUES (2, ?2, NULL, ?1)",
                                QByteArray("\x00\xff"
                                           "A",
                                           3),
                                "O'Neil");
    }
    EXPECT_EQ(read_sqlite_input(path), "\n"
                                       "Table: users\n"
                                       "Columns: id, name, score, photo\n"
                                       "Row: (1, 'Ann', 9.5, None)\n"
                                       "Row: (2, \"O'Neil\", None, b'\\x00\\xffA')\n"
                                       "\n"
                                       "\n"
                                       "Table: log\n"
                                       "Columns: msg\n"
                                       "[No rows in table]\n");
}

TEST(SqliteReader, OddNamesSingleValuesViewsAndAutoincrement) {
    TempDir dir;
    const QString path = dir.file("odd.db");
    {
        Db db(path);
        db.exec("CREATE TABLE \"my \"\"table\"\" \" (x); INSERT INTO \"my \"\"table\"\" \" VALUES "
                "('x');"
                "CREATE TABLE \"select\" (\"from\", n INTEGER PRIMARY KEY AUTOINCREMENT);"
                "INSERT INTO \"select\" VALUES (1e16, NULL);"
                "CREATE VIEW v AS SELECT 1;");
    }
    EXPECT_EQ(read_sqlite_input(path), "\n"
                                       "Table: my \"table\" \n"
                                       "Columns: x\n"
                                       "Row: ('x',)\n"
                                       "\n"
                                       "\n"
                                       "Table: select\n"
                                       "Columns: from, n\n"
                                       "Row: (1e+16, 1)\n"
                                       "\n"
                                       "\n"
                                       "Table: sqlite_sequence\n"
                                       "Columns: name, seq\n"
                                       "Row: ('select', 1)\n"
                                       "\n");

    const QString views = dir.file("views.db");
    Db(views).exec("CREATE VIEW only AS SELECT 1;");
    EXPECT_EQ(read_sqlite_input(views), "[No tables found in database]\n");
}

TEST(SqliteReader, FailsOnBadInputAndChangesNothing) {
    TempDir dir;
    const QString not_db = dir.write("notes.db", "this is plain text, not a database\n");
    const QString bad_text = dir.file("latin1.db");
    {
        Db db(bad_text);
        db.exec("CREATE TABLE t (a, b)");
        db.insert_blob_and_text("INSERT INTO t VALUES (?1, ?2)", "ok", "caf\xe9");
    }
    const auto before = snapshot(dir.path());

    EXPECT_TRUE(expect_failure(not_db).contains("not a database"))
        << expect_failure(not_db).toStdString();
    EXPECT_TRUE(expect_failure(bad_text).contains("UTF-8"));
    EXPECT_FALSE(expect_failure(dir.file("gone.db")).isEmpty());
    EXPECT_EQ(snapshot(dir.path()), before); // nothing created, changed or left beside
}

TEST(SqliteReader, ReadsALiveWalDatabaseCompletelyWithoutTouchingIt) {
    TempDir dir;
    const QString path = dir.file("live.db");
    Db writer(path);
    writer.exec("PRAGMA journal_mode=WAL; CREATE TABLE t (v); INSERT INTO t VALUES (1);"
                "INSERT INTO t VALUES ('still in the wal');");
    ASSERT_TRUE(QFileInfo::exists(path + "-wal"));
    const auto before = snapshot(dir.path());

    const QString text = read_sqlite_input(path);
    EXPECT_TRUE(text.contains("Row: ('still in the wal',)")) << text.toStdString();
    EXPECT_EQ(snapshot(dir.path()), before);

    // A database without a journal beside it is opened immutable: nothing appears.
    const QString quiet = dir.file("quiet.db");
    Db(quiet).exec("CREATE TABLE q (v); INSERT INTO q VALUES (2);");
    const auto before_quiet = snapshot(dir.path());
    EXPECT_EQ(read_sqlite_input(quiet), "\nTable: q\nColumns: v\nRow: (2,)\n\n");
    EXPECT_EQ(snapshot(dir.path()), before_quiet);
}

} // namespace
} // namespace vantrel
