/*
 * Checks the text dump of SQLite files and that reading leaves the input's folder as it was. A
 * test builds its database with Db, often takes a snapshot of the folder, reads through
 * read_sqlite_input or stream_sqlite_input, then compares the text or the error message and the
 * folder again. Databases are closed before the read unless an open connection is the point of the
 * test. ScratchTmp redirects TMPDIR for the whole process, so it must be alive during the read
 * whose leftovers are counted.
 */
#include "files_to_text/deadline.h"
#include "files_to_text/input_readers.h"
#include "files_to_text/qstring_printer.h"
#include "files_to_text/reader_failure.h"
#include "files_to_text/sqlite_reader.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QtEndian>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <map>

namespace vantrel {
namespace {

using testing::finishes_in_time;
using testing::make_fifo;
using testing::TempDir;

// A database connection for building test inputs.
class Db {
public:
    explicit Db(const QString& path) { sqlite3_open(QFile::encodeName(path).constData(), &db_); }
    // Closing the last connection normally moves a WAL into the database and removes the -wal
    // file, so the scope of a Db decides which side files the reader meets.
    ~Db() { sqlite3_close(db_); }
    // ASSERT_EQ needs a function returning void and ends only this call; the test that called it
    // goes on.
    void exec(const char* sql) {
        char* error = nullptr;
        ASSERT_EQ(sqlite3_exec(db_, sql, nullptr, nullptr, &error), SQLITE_OK) << error;
    }
    // The blob is always parameter 1 and the text parameter 2. Statements refer to them by number,
    // so they can use them in another order or leave one out.
    void insert_blob_and_text(const char* sql, const QByteArray& blob, const QByteArray& text) {
        sqlite3_stmt* stmt = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr), SQLITE_OK);
        // SQLITE_TRANSIENT makes SQLite copy the bytes during the bind. An empty array is bound as
        // a zero-length blob, not as NULL.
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
    // Without QDir::System the listing leaves out named pipes, so a snapshot never opens one and
    // cannot block on it. Subfolders are not entered.
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        files[name] = TempDir::read(QDir(folder).filePath(name));
    return files;
}

// Returns an empty string, besides recording a test failure, when the read succeeds.
QString expect_failure(const QString& path) {
    return testing::reader_failure([&] { return read_sqlite_input(path); });
}

TEST(SqliteReader, DumpsTheUsersAndLogExample) {
    TempDir dir;
    const QString path = dir.file("example.db");
    {
        Db db(path);
        db.exec("CREATE TABLE users (id INTEGER, name TEXT, score REAL, photo BLOB);"
                "INSERT INTO users VALUES (1, 'Ann', 9.5, NULL);"
                "CREATE TABLE log (msg TEXT);");
        // ?2 puts O'Neil in the name column and ?1 puts the three bytes in photo; the score stays
        // NULL and is dumped as None.
        db.insert_blob_and_text("INSERT INTO users VALUES (2, ?2, NULL, ?1)",
                                QByteArray("\x00\xff"
                                           "A",
                                           3),
                                "O'Neil");
    }
    // Tables come in creation order, users before log. Each opens with a blank line and one with
    // rows also closes with one, which makes two blank lines between them; the table without rows
    // has no closing blank line.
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
        // Doubled quotes stand for one, so the first name is my "table" with a space at its end.
        // The NULL given to the AUTOINCREMENT key becomes 1, which SQLite also records in
        // sqlite_sequence.
        db.exec("CREATE TABLE \"my \"\"table\"\" \" (x); INSERT INTO \"my \"\"table\"\" \" VALUES "
                "('x');"
                "CREATE TABLE \"select\" (\"from\", n INTEGER PRIMARY KEY AUTOINCREMENT);"
                "INSERT INTO \"select\" VALUES (1e16, NULL);"
                "CREATE VIEW v AS SELECT 1;");
    }
    // A row with a single value keeps the comma of a one-element tuple, and the trailing space of
    // the table name is kept too.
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
    // The temporary Db is destroyed at the end of this statement, so the file is closed before it
    // is read.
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
        // The byte e9 is é in Latin-1 but an unfinished sequence in UTF-8. SQLite stores text
        // without checking it, so the reader is the one that has to notice.
        db.insert_blob_and_text("INSERT INTO t VALUES (?1, ?2)", "ok", "caf\xe9");
    }
    const auto before = snapshot(dir.path());

    EXPECT_TRUE(expect_failure(not_db).contains("not a database"))
        << expect_failure(not_db).toStdString();
    EXPECT_TRUE(expect_failure(bad_text).contains("UTF-8"));
    // A missing database must be an error. The snapshot below also shows that it was not created,
    // which a plain sqlite3_open would do.
    EXPECT_FALSE(expect_failure(dir.file("gone.db")).isEmpty());
    EXPECT_EQ(snapshot(dir.path()), before); // nothing created, changed or left beside
}

TEST(SqliteReader, ReadsALiveWalDatabaseCompletelyWithoutTouchingIt) {
    TempDir dir;
    const QString path = dir.file("live.db");
    // This connection stays open to the end of the test; closing it would fold the WAL into the
    // database and leave nothing to test.
    Db writer(path);
    writer.exec("PRAGMA journal_mode=WAL; CREATE TABLE t (v); INSERT INTO t VALUES (1);"
                "INSERT INTO t VALUES ('still in the wal');");
    // Guards the premise: without a -wal file the checks below would pass without proving anything
    // about it.
    ASSERT_TRUE(QFileInfo::exists(path + "-wal"));
    const auto before = snapshot(dir.path());

    const QString text = read_sqlite_input(path);
    EXPECT_TRUE(text.contains("Row: ('still in the wal',)")) << text.toStdString();
    EXPECT_EQ(snapshot(dir.path()), before);

    // A database without a journal beside it is opened immutable: nothing appears.
    const QString quiet = dir.file("quiet.db");
    // In the default journal mode the rollback journal is gone after the commit, so only the
    // database file itself is left for this read.
    Db(quiet).exec("CREATE TABLE q (v); INSERT INTO q VALUES (2);");
    const auto before_quiet = snapshot(dir.path());
    EXPECT_EQ(read_sqlite_input(quiet), "\nTable: q\nColumns: v\nRow: (2,)\n\n");
    EXPECT_EQ(snapshot(dir.path()), before_quiet);
}

// Private copies go to TMPDIR; pointing it at a folder of the test shows what is left.
class ScratchTmp {
public:
    // Members are initialised in declaration order, so dir_ exists and old_ holds the previous
    // value before TMPDIR is changed.
    ScratchTmp() : old_(qgetenv("TMPDIR")) { qputenv("TMPDIR", dir_.path().toUtf8()); }
    // This body runs before dir_ is destroyed, so TMPDIR no longer names the folder by then.
    ~ScratchTmp() { qputenv("TMPDIR", old_); }
    QStringList left_behind() const {
        return QDir(dir_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

private:
    TempDir dir_;
    QByteArray old_;
};

QByteArray big_endian(quint32 value) {
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// A rollback journal SQLite takes as hot, whose super-journal record names `super`.
// Playing it back ends with SQLite deleting that super-journal.
void write_hot_journal(const QString& db_path, const QByteArray& super) {
    const QByteArray magic = QByteArray::fromHex("d9d505f920a163d7");
    // The original size in pages, for example 8192 / 4096 = 2. Since it equals the present size,
    // playback has nothing to cut off.
    const quint32 pages = static_cast<quint32>(QFileInfo(db_path).size() / 4096);
    // The two zeros are the page record count and the checksum seed. With no page records,
    // playback restores no content, and the rows must survive it.
    QByteArray journal = magic + big_endian(0) + big_endian(0) + big_endian(pages) +
                         big_endian(512) + big_endian(4096);
    // The header fills one sector, as its sector size field of 512 says, so the next record starts
    // at offset 512.
    journal.resize(512, '\0');
    quint32 checksum = 0;
    // The bytes are summed as signed values on every platform: e9 adds -23, wrapping modulo 2^32.
    // SQLite ignores a super-journal name whose checksum does not match.
    for (const char c : super)
        checksum += static_cast<quint32>(static_cast<signed char>(c));
    // The record starts with the number of the page SQLite reserves for locking, here 262144 + 1 =
    // 262145. SQLite reads the record from the end of the journal, so length, checksum and magic
    // follow the name.
    journal += big_endian(0x40000000 / 4096 + 1) + super + big_endian(quint32(super.size())) +
               big_endian(checksum) + magic;
    // WriteOnly truncates, so a second call replaces the journal. The file is closed on return,
    // before a test reads the database.
    QFile file(db_path + "-journal");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(journal);
}

TEST(SqliteReader, AHotJournalCannotDeleteOrChangeFilesOutsideThePrivateCopy) {
    TempDir dir;
    // Created after dir, so the test's own folder cannot show up among the leftovers.
    ScratchTmp tmp;
    const QString path = dir.file("x.db");
    Db(path).exec("CREATE TABLE t (v); INSERT INTO t VALUES ('kept');");
    const QString victim = dir.write("victim.txt", "precious");
    write_hot_journal(path, QFile::encodeName(victim));
    // Taken after the journal is written, so the journal itself must survive the read as well as
    // the database and the victim.
    const auto before = snapshot(dir.path());

    EXPECT_EQ(read_sqlite_input(path), "\nTable: t\nColumns: v\nRow: ('kept',)\n\n");
    EXPECT_EQ(TempDir::read(victim), "precious");
    EXPECT_EQ(snapshot(dir.path()), before);
    EXPECT_EQ(tmp.left_behind(), QStringList());

    // A named pipe as the super-journal is never opened, so the read cannot hang.
    const QString fifo = dir.file("super");
    ASSERT_TRUE(make_fifo(fifo));
    write_hot_journal(path, QFile::encodeName(fifo));
    // Unlike the regular file above, a pipe as super-journal must make the read fail, since
    // expect_failure records a test failure if it succeeds.
    EXPECT_TRUE(finishes_in_time([&] { expect_failure(path); }, {fifo}));
    EXPECT_EQ(tmp.left_behind(), QStringList());
}

TEST(SqliteReader, SpecialFilesFailAtOnceAndLeaveNothingBehind) {
    // The database itself or a side file as a named pipe: opening it for reading
    // would wait for a writer forever.
    for (const char* fifo_name : {"x.db-journal", "x.db-wal", "x.db"}) {
        SCOPED_TRACE(fifo_name);
        TempDir dir;
        ScratchTmp tmp;
        const QString path = dir.file("x.db");
        // For x.db the pipe takes the place of the database, so none may be created at that path
        // first.
        if (QString(fifo_name) != "x.db")
            Db(path).exec("CREATE TABLE t (v);");
        const QString fifo = dir.file(fifo_name);
        ASSERT_TRUE(make_fifo(fifo));
        const auto before = snapshot(dir.path());
        QString error;
        EXPECT_TRUE(finishes_in_time([&] { error = expect_failure(path); }, {fifo}));
        EXPECT_TRUE(error.contains("is a named pipe, not a regular file")) << error.toStdString();
        // The message has to name the pipe itself, which for a side file is not the path passed to
        // the reader.
        EXPECT_TRUE(error.contains(fifo)) << error.toStdString();
        EXPECT_EQ(snapshot(dir.path()), before);
        EXPECT_EQ(tmp.left_behind(), QStringList());
    }
}

TEST(SqliteReader, TextValuesKeepALeadingByteOrderMarkAndBadOnesAreQuotedShort) {
    TempDir dir;
    const QString path = dir.file("bom.db");
    {
        Db db(path);
        db.exec("CREATE TABLE t (a, b)");
        // The literal is split because the b of bom is a hex digit and would join the escape
        // before it.
        db.insert_blob_and_text("INSERT INTO t VALUES (?1, ?2)", "",
                                "\xef\xbb\xbf"
                                "bom");
    }
    EXPECT_EQ(read_sqlite_input(path), "\nTable: t\nColumns: a, b\nRow: (b'', '\\ufeffbom')\n\n");

    // A large value that is not UTF-8 is quoted by its first 100 characters only.
    const QString bad = dir.file("bad.db");
    {
        Db db(bad);
        db.exec("CREATE TABLE t (a, b)");
        db.insert_blob_and_text("INSERT INTO t VALUES (?1, ?2)", "",
                                QByteArray(100, 'a') + QByteArray(1 << 20, '\xe9'));
    }
    const QString error = expect_failure(bad);
    EXPECT_TRUE(error.startsWith("Could not decode to UTF-8 column 'b' with text '" +
                                 QString(100, 'a') + "'..."))
        << error.left(300).toStdString();
    // The prefix checked above has 48 + 100 + 4 = 152 characters, so this limit allows a short
    // ending but not the megabyte that follows.
    EXPECT_LT(error.size(), 250);
}

TEST(SqliteReader, StreamedDumpEqualsTheWholeTextAndEmitsNothingOnFailure) {
    TempDir dir;
    const QString path = dir.file("blobs.db");
    QByteArray blob;
    // 7 and 256 share no factor, so the blob runs through all 256 byte values again and again.
    for (int i = 0; i < 200000; ++i)
        blob += static_cast<char>(i * 7);
    {
        Db db(path);
        db.exec("CREATE TABLE t (a, b)");
        db.insert_blob_and_text("INSERT INTO t VALUES (?1, ?2)", blob, "it's");
        db.exec("CREATE TABLE later (v); INSERT INTO later VALUES (2.5);");
    }
    QString streamed;
    int pieces = 0;
    // The view is copied into streamed during the call, so nothing here relies on a piece staying
    // valid afterwards.
    stream_sqlite_input(path, [&](QStringView piece) {
        streamed += piece;
        ++pieces;
    });
    EXPECT_EQ(streamed, read_sqlite_input(path));
    EXPECT_GT(pieces, 4); // the blob came in several pieces

    // A bad value in the last table: the first pass fails before anything is handed out.
    Db(path).insert_blob_and_text("INSERT INTO later VALUES (?2)", "", "caf\xe9");
    pieces = 0;
    // Table t is still intact and comes first, so a reader that wrote while checking would already
    // have handed out pieces of it.
    EXPECT_THROW(stream_sqlite_input(path, [&](QStringView) { ++pieces; }), ReaderError);
    EXPECT_EQ(pieces, 0);
}

} // namespace
} // namespace vantrel
