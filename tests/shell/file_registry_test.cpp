/*
 * Exercises the registry of files kept in SQLite: hashing, adding, verifying, looking up by base
 * name and removing. Most tests write real files into a temporary directory, register them, then
 * change content or modification time and ask the registry again. Row ids and columns that its
 * methods don't return are read with direct SQL on the registry's own connection. Times are set
 * explicitly, so no result depends on how fast the test runs.
 */
#include "shell/file_registry.h"
#include "support/temp_dir.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <utime.h>

#include <gtest/gtest.h>

using vantrel::FileRegistry;
using vantrel::testing::TempDir;

namespace {

// Sets access and modification time to a whole second; a fraction in the argument is cut off. The
// fatal assertion returns from this helper only, so the calling test goes on after a failure.
void set_mtime(const QString& path, double seconds) {
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(seconds);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// Gives -1 when no row has this path. The path is bound as UTF-8, and SQLITE_TRANSIENT makes
// SQLite take its own copy of the bytes.
long long row_id(FileRegistry& reg, const QString& path) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(reg.connection(), "SELECT id FROM files WHERE path = ?", -1, &stmt, nullptr);
    const QByteArray utf8 = path.toUtf8();
    sqlite3_bind_text(stmt, 1, utf8.constData(), utf8.size(), SQLITE_TRANSIENT);
    long long id = -1;
    if (sqlite3_step(stmt) == SQLITE_ROW)
        id = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return id;
}

// The order of the members matters: the directory must exist before the database is opened in it,
// and the registry is destroyed before the directory.
struct RegistryTest : ::testing::Test {
    TempDir tmp;
    FileRegistry reg{tmp.file("file_manager.db")};
};

} // namespace

TEST_F(RegistryTest, HashesContentInLowercaseHexAndGivesNoValueForFailures) {
    EXPECT_EQ(FileRegistry::compute_file_hash(tmp.write("empty", "")),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(FileRegistry::compute_file_hash(tmp.write("abc", "abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Larger than one 4096-byte chunk.
    const QByteArray big(10000, 'x');
    // 10000 bytes are two full chunks of 4096 and a rest of 1808, so both the loop and the short
    // last read count. Qt's one-shot hash serves as the independent reference.
    EXPECT_EQ(
        FileRegistry::compute_file_hash(tmp.write("big", big)),
        QString::fromLatin1(QCryptographicHash::hash(big, QCryptographicHash::Sha256).toHex()));
    EXPECT_EQ(FileRegistry::compute_file_hash(tmp.file("missing")), std::nullopt);
    // A directory has a path but no content to hash, and gives no value just like a missing file.
    EXPECT_EQ(FileRegistry::compute_file_hash(tmp.path()), std::nullopt);
}

TEST_F(RegistryTest, ReAddingMovesTheRowToTheEndWithAHigherId) {
    const QString a = tmp.write("a.txt", "one");
    const QString b = tmp.write("b.txt", "two");
    EXPECT_FALSE(reg.add_file_to_db(tmp.file("nothing.txt")));
    ASSERT_TRUE(reg.add_file_to_db(a));
    ASSERT_TRUE(reg.add_file_to_db(b));
    // Taken before the second add, which gives the path a new row id.
    const long long first_id = row_id(reg, a);
    tmp.write("a.txt", "changed content");
    ASSERT_TRUE(reg.add_file_to_db(a));
    EXPECT_GT(row_id(reg, a), first_id);
    const auto rows = reg.get_stored_files();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], std::make_pair(b, QString("b.txt")));
    EXPECT_EQ(rows[1], std::make_pair(a, QString("a.txt")));
}

TEST_F(RegistryTest, VerifyAcceptsSameContentOrSameTime) {
    const QString path = tmp.write("f.txt", "content");
    set_mtime(path, 1'000'000);
    ASSERT_TRUE(reg.add_file_to_db(path));
    EXPECT_TRUE(reg.verify_file(path));

    // The digest still matches, so the differing time alone does not fail the file.
    set_mtime(path, 2'000'000); // only the time changed
    EXPECT_TRUE(reg.verify_file(path));

    tmp.write("f.txt", "new content"); // content changed, time restored
    // Writing moved the time, so it is set back to the registered 1,000,000. That this passes also
    // shows that the check before did not store 2,000,000: otherwise both time and content would
    // differ here.
    set_mtime(path, 1'000'000);
    EXPECT_TRUE(reg.verify_file(path));

    // The stored record still has the digest of "content" and the time 1,000,000; now neither
    // matches.
    set_mtime(path, 3'000'000); // both changed
    EXPECT_FALSE(reg.verify_file(path));

    EXPECT_FALSE(reg.verify_file(tmp.write("unregistered.txt", "x")));
    QFile::remove(path);
    EXPECT_FALSE(reg.verify_file(path));
}

TEST_F(RegistryTest, UnreadableThenAndNowStillVerifies) {
    // Permission bits don't stop root, so the file would get a digest and the case under test
    // would not arise.
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    const QString path = tmp.write("secret.txt", "x");
    ::chmod(QFile::encodeName(path).constData(), 0);
    ASSERT_TRUE(reg.add_file_to_db(path));
    // With the time moved, only the comparison of digests can accept the file: none was stored and
    // none can be computed now.
    set_mtime(path, 5'000'000);
    EXPECT_TRUE(reg.verify_file(path));
    ::chmod(QFile::encodeName(path).constData(), 0600);
}

TEST_F(RegistryTest, UnreadableDirectoryEntryStoresNullHashAndVerifies) {
    // A directory exists but cannot be hashed: NULL digest, equal to "no value" later.
    const QString dir = tmp.file("folder");
    QDir().mkpath(dir);
    ASSERT_TRUE(reg.add_file_to_db(dir));
    set_mtime(dir, 7'000'000);
    EXPECT_TRUE(reg.verify_file(dir));
}

TEST_F(RegistryTest, LookupByBaseNameGivesTheEarliestRow) {
    const QString one = tmp.write("x/same.py", "1");
    const QString two = tmp.write("y/same.py", "2");
    EXPECT_EQ(reg.lookup_path_by_filename("same.py"), std::nullopt);
    reg.add_file_to_db(one);
    reg.add_file_to_db(two);
    EXPECT_EQ(reg.lookup_path_by_filename("same.py"), one);
    // Re-adding gives this path a higher id, which leaves the other path as the earliest row of
    // that name.
    reg.add_file_to_db(one); // saved again: now the later row
    EXPECT_EQ(reg.lookup_path_by_filename("same.py"), two);
    reg.remove_file_from_db(two);
    EXPECT_EQ(reg.lookup_path_by_filename("same.py"), one);
    reg.remove_file_from_db(tmp.file("never.py")); // silently nothing
    EXPECT_EQ(reg.get_stored_files().size(), 1u);
}

TEST_F(RegistryTest, EmptyFileIsRegisteredWithSizeZero) {
    const QString path = tmp.write("empty.txt", "");
    ASSERT_TRUE(reg.add_file_to_db(path));
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(reg.connection(), "SELECT size, hash, filename FROM files", -1, &stmt,
                       nullptr);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int64(stmt, 0), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)),
                 "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 2)), "empty.txt");
    sqlite3_finalize(stmt);
}

TEST(Registry, GarbageDatabaseFileIsRefusedAndPathsWithQuotesAreData) {
    TempDir tmp;
    // 4096 bytes of one letter lack the header that SQLite expects at the start of a database
    // file.
    const QString db = tmp.write("file_manager.db", QByteArray(4096, 'G'));
    EXPECT_THROW(FileRegistry{db}, vantrel::RegistryError);

    FileRegistry reg(tmp.file("ok.db"));
    const QString odd = tmp.write("it's \"odd\"; DROP TABLE files;--.txt", "x");
    ASSERT_TRUE(reg.add_file_to_db(odd));
    // The name holds quotes, a semicolon and a comment marker; finding it again unchanged shows
    // that it reached SQL as a value, not as statement text.
    EXPECT_EQ(reg.lookup_path_by_filename("it's \"odd\"; DROP TABLE files;--.txt"), odd);
}
