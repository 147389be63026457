/*
 * Feeds the database, PDF, pattern and text code with cheap inputs that would cost great amounts
 * of memory, time or output if taken at their word, and checks the exact text or error of each.
 * Fixtures are made with SQL, forged byte by byte, or stretched as sparse files, and the tables of
 * cases pair a path with the expected words. The code under test runs inside run_bounded, where an
 * empty string means success. The database test also compares the folder's file sizes before and
 * after its failing cases.
 */
#include "files_to_text/combined_output_writer.h"
#include "files_to_text/input_readers.h"
#include "files_to_text/pdf_builder.h"
#include "files_to_text/sqlite_reader.h"
#include "support/bounded_child.h"
#include "support/temp_dir.h"
#include "files_to_text/writer_test_support.h"

#include <QDir>
#include <QtEndian>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <map>
#include <thread>
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace vantrel {
namespace {

using testing::run_bounded;
using testing::TempDir;

// The connection is closed before returning, so the database is complete on disk and no longer
// held when a test puts side files next to it.
void make_database(const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << error;
    sqlite3_close(db);
}

// SQLite stores the integers of its journal in big-endian order, whatever the machine uses.
QByteArray be32(quint32 value) {
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// A hot rollback journal of no pages for a database of 4096-byte pages whose
// last record names `super` as its super-journal.
QByteArray hot_journal(const QByteArray& super) {
    const QByteArray magic = QByteArray::fromHex("d9d505f920a163d7");
    // After the magic come the header fields in SQLite's order: a record count of 0, the checksum
    // seed, the database size of 2 pages, the sector size and the page size. The header fills a
    // whole sector, so it is padded to 512 bytes and the record starts there.
    QByteArray journal = magic + be32(0) + be32(0x5eed) + be32(2) + be32(512) + be32(4096);
    journal.resize(512, '\0');
    // The checksum is the plain sum of the name's bytes; "ab" would give 97 + 98 = 195. SQLite
    // ignores a super-journal name whose sum does not match, so a wrong value here would make the
    // case test nothing. The page number that opens the record works out as 262144 + 1 = 262145.
    quint32 sum = 0;
    for (const char c : super)
        sum += quint32(c);
    // The locking page's number marks the super-journal record.
    return journal + be32(0x40000000 / 4096 + 1) + super + be32(quint32(super.size())) + be32(sum) +
           magic;
}

// Every file of the folder with its size: what "nothing outside changed" is checked on.
std::map<QString, qint64> sizes(const QString& folder) {
    std::map<QString, qint64> files;
    // Hidden files are listed too, so a dot file left behind by a reader would also show up in the
    // comparison.
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden))
        files[info.fileName()] = info.size();
    return files;
}

TEST(HostileDatabases, CraftedSideFilesAndValuesFailFastAndTouchNothing) {
    TempDir dir;
    const char* two_tables = "CREATE TABLE t(v); INSERT INTO t VALUES (1); CREATE TABLE u(w);";

    const QString super = dir.file("super");
    // The temporary QFile makes an empty file and closes it at the end of the statement. The
    // truncate then stretches it to 2 << 20 = 2097152 bytes, the size quoted in the expected
    // error, without writing data.
    QFile(super).open(QIODevice::WriteOnly);
    ::truncate(QFile::encodeName(super).constData(), 2 << 20);
    const QString hot = dir.file("hot.db");
    // The database has to be made before its journal is put in place, because SQLite would try to
    // roll back a hot journal it found while opening the file.
    make_database(hot, two_tables);
    dir.write("hot.db-journal", hot_journal(QFile::encodeName(super)));

    const QString sparse_journal = dir.file("journal.db");
    make_database(sparse_journal, two_tables);
    // Stretched to 3ll << 30 = 3221225472 bytes as a sparse file, so it takes almost no disk
    // space. The ll is needed because the value does not fit in an int.
    const QString wide_journal = dir.write("journal.db-journal", "");
    ::truncate(QFile::encodeName(wide_journal).constData(), 3ll << 30);
    const QString sparse_wal = dir.file("wal.db");
    make_database(sparse_wal, two_tables);
    const QString wide_wal = dir.write("wal.db-wal", "");
    ::truncate(QFile::encodeName(wide_wal).constData(), 3ll << 30);

    const QString zeroblob = dir.file("zeroblob.db");
    // A generated column is virtual by default: b is computed when it is read and is not stored.
    // The file stays tiny while one read asks for 200000000 bytes, far above the limit of 67108864
    // for a value.
    make_database(zeroblob, "CREATE TABLE g(a, b AS (zeroblob(200000000))); "
                            "INSERT INTO g(a) VALUES (1);");
    // Twenty values under the value limit make more than a gigabyte of text.
    const QString wide_rows = dir.file("wide_rows.db");
    // Each blob of 60000000 bytes stays under the limit for one value, so only a running total can
    // stop this table: twenty of them hold 1200000000 bytes, which is over 1073741824 even at one
    // character per byte.
    make_database(wide_rows, "CREATE TABLE w(a, b AS (zeroblob(60000000))); "
                             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                             "WHERE i < 20) INSERT INTO w(a) SELECT i FROM n;");
    const QString padded = dir.file("padded.db");
    make_database(padded, "CREATE TABLE p(a, b AS (printf('%.*c', 150000000, 'x'))); "
                          "INSERT INTO p(a) VALUES (1);");

    const QString side_limit = "(limit 268435456)";
    // One size serves both the journal and the WAL case, because both databases are made with the
    // same SQL.
    const QString database_size = QString::number(QFileInfo(sparse_wal).size());
    const struct {
        QString path;
        QString error;
    } cases[] = {
        {hot, "the journal of '" + hot + "' names a super-journal '" + super +
                  "' of 2097152 bytes (more than 65536 is refused)"},
        {sparse_journal, "'" + wide_journal +
                             "' is too large beside its database: 3221225472 bytes for a "
                             "database of " +
                             database_size + " bytes " + side_limit},
        {sparse_wal, "'" + wide_wal +
                         "' is too large beside its database: 3221225472 bytes for a database "
                         "of " +
                         database_size + " bytes " + side_limit},
        {zeroblob, "a value is larger than 67108864 bytes (string or blob too big)"},
        {wide_rows, "its text passes 1073741824 bytes (the limit is 1000 times the file's "
                    "size, at least 1 GB)"},
    };
    // Taken once all the fixtures are in place, so any later difference comes from the readers.
    const auto before = sizes(dir.path());
    for (const auto& c : cases) {
        const auto run = run_bounded("database", 1024, 20, [&]() -> std::string {
            // Streamed, as the writers read databases; nothing is handed over.
            qsizetype emitted = 0;
            try {
                stream_sqlite_input(c.path, [&](QStringView piece) { emitted += piece.size(); });
                return "no failure";
            } catch (const ReaderError& e) {
                // A failure must come before the first piece is passed on, even for wide_rows,
                // where no single value is too large. Otherwise a writer would already hold part
                // of a table when the error arrives.
                if (emitted != 0)
                    return "text handed over before the failure";
                return QString::fromUtf8(e.what()) == c.error ? "" : e.what();
            }
        });
        EXPECT_EQ(run.error, "") << c.path.toStdString();
    }
    // Rolling back the hot journal would remove or empty it, and this comparison would show that.
    EXPECT_EQ(sizes(dir.path()), before);

    // printf gives NULL for a result past the limit, after making only that much.
    const auto run = run_bounded("database padding", 1024, 20, [&]() -> std::string {
        // The row has two values although the column line names only a: the generated column b is
        // read as well, and its NULL is printed as None.
        const QString text = read_sqlite_input(padded);
        return text == "\nTable: p\nColumns: a\nRow: (1, None)\n\n" ? "" : text.toStdString();
    });
    EXPECT_EQ(run.error, "");
}

// A PDF of one empty page whose page tree claims `count` pages and whose
// cross-reference trailer claims `size` objects.
QByteArray lying_pdf(int count, int size) {
    const QList<QByteArray> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                       "<< /Type /Pages /Kids [3 0 R] /Count " +
                                           QByteArray::number(count) + " >>",
                                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"};
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        // The offset is noted before the object is appended, because the cross-reference table
        // must give the byte at which each object starts.
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // The table itself is honest: it has four entries, the free entry 0 and the three objects.
    // Only /Count and /Size lie. Each entry is exactly 20 bytes long, as the format demands, hence
    // the ten-digit padding and the space before the line break.
    pdf += "xref\n0 4\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(size) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

TEST(HostilePdf, OnlyPagesThatLoadCountAndLongEmptyRunsAreOneLine) {
    TempDir dir;
    // The two lying files fall on either side of the limit of 100000 objects. 30000001 is refused
    // outright, while 90001 passes, so that file is opened and only its single real page counts.
    const QString lying = dir.write("count.pdf", lying_pdf(30'000'000, 30'000'001));
    const QString missing = dir.write("missing.pdf", lying_pdf(90'000, 90'001));
    const QString empty12 = dir.file("empty12.pdf");
    ASSERT_TRUE(testing::write_pdf(empty12, std::vector<std::vector<std::string>>(12)));
    const QString mixed = dir.file("mixed.pdf");
    // Pages 2 to 29 stay empty, a run of 28 that has to become one line between the two texts. The
    // short file below has a run of two, which keeps one line for each page.
    std::vector<std::vector<std::string>> pages(30);
    pages[0] = {"first"};
    pages[29] = {"last"};
    ASSERT_TRUE(testing::write_pdf(mixed, pages));
    const QString short_run = dir.file("short.pdf");
    ASSERT_TRUE(testing::write_pdf(short_run, {{"a"}, {}, {}, {"b"}}));

    const struct {
        QString path;
        QString text; // or the failure
    } cases[] = {
        {lying, QStringLiteral("The PDF document claims more than 100000 objects in %1 bytes "
                               "(damaged or crafted)")
                    .arg(QFileInfo(lying).size())},
        {missing, "[No text extracted]\n"},
        {empty12, "[No text extracted from pages 1-12]\n"},
        {mixed, "first\n\n[No text extracted from pages 2-29]\nlast\n\n"},
        {short_run, "a\n\n[No text extracted]\n[No text extracted]\nb\n\n"},
    };
    for (const auto& c : cases) {
        const auto run = run_bounded("pdf pages", 1024, 20, [&]() -> std::string {
            QString text;
            try {
                text = read_pdf_input(c.path);
            } catch (const ReaderError& e) {
                // Text and failure share one variable, so a single column of the table can hold
                // either.
                text = QString::fromUtf8(e.what());
            }
            return text == c.text ? "" : text.left(200).toStdString();
        });
        EXPECT_EQ(run.error, "") << c.path.toStdString();
    }
}

TEST(HostilePatterns, APatternThatGivesUpFailsThePdfFormAtOnce) {
    TempDir dir;
    const QString input = dir.write("slow.txt", "ok\n" + QByteArray(40, 'a') + "!\n");
    const auto run = run_bounded("pattern", 1024, 60, [&]() -> std::string {
        const CopyResult result = copy_files_to_text(dir.path(), dir.file("out.pdf"), true, {input},
                                                     "pdf", {QStringLiteral("^(a+)+$")}, {});
        // Summary and log are searched together, so the test does not depend on which of the two
        // carries the message.
        const QString all = result.summary + '\n' + result.log_messages.join('\n');
        return all.contains("pattern '^(a+)+$' gave up on line 2 of 'slow.txt': it needs too "
                            "much backtracking")
                   ? ""
                   : all.toStdString();
    });
    EXPECT_EQ(run.error, "");
}

TEST(HostileText, AFileThatKeepsGrowingIsReadToItsSizeAtOpen) {
    TempDir dir;
    const QString input = dir.write("grows.txt", QByteArray(32 << 20, 'a'));
    const auto run = run_bounded("growing input", 1024, 30, [&]() -> std::string {
        // As soon as the input is first opened, 64 MB are appended to it: a copy that
        // follows them writes some 96 MB.
        const int appender = ::open(QFile::encodeName(input).constData(), O_WRONLY | O_APPEND);
        // The appender is opened before the watch is added, so its own open raises no event and
        // the first one comes from the copy.
        const int watch = ::inotify_init1(IN_CLOEXEC);
        if (appender < 0 || watch < 0 ||
            ::inotify_add_watch(watch, QFile::encodeName(input).constData(), IN_OPEN) < 0)
            return "no watch";
        // The thread sleeps in read until the input is opened, then appends 64 blocks of 1 MB and
        // stops at the first short write. The buffer has room for one event with a file name.
        std::thread writer([&] {
            char event[sizeof(inotify_event) + 256];
            if (::read(watch, event, sizeof event) <= 0)
                return;
            const QByteArray block(1 << 20, 'b');
            for (int i = 0; i < 64; ++i)
                if (::write(appender, block.constData(), size_t(block.size())) != block.size())
                    break;
        });
        const CopyResult result = testing::copy_text(dir.path(), dir.file("out.txt"), {input});
        // Joining first means that both descriptors are no longer in use when they are closed.
        writer.join();
        ::close(appender);
        ::close(watch);
        // The input held 32 MB when it was opened and would reach 96 MB if followed to the end.
        // The bound of 64 MB lies between the two and leaves room for the headers around the text.
        const qint64 written = QFileInfo(dir.file("out.txt")).size();
        return written < (64 << 20) ? "" : "followed to " + std::to_string(written) + " bytes";
    });
    EXPECT_EQ(run.error, "");
}

} // namespace
} // namespace vantrel
