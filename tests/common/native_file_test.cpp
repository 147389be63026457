/*
 * Pins down what a regular-file read refuses and in which words, where it stops while the file is
 * still growing, and how a scratch folder is made, swept and removed. Each test works on real
 * files in its own TempDir. Special paths are read through run_bounded, the growing file is read
 * beside a writer thread, and the scratch test depends on ageing and locking its folders before it
 * creates a new one.
 */
#include "common/native_file.h"
#include "common/scratch_folder.h"
#include "support/bounded_child.h"
#include "support/special_files.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utime.h>

namespace vantrel {
namespace {

using testing::run_bounded;
using testing::TempDir;

QByteArray native(const QString& path) {
    return native_path(path);
}

TEST(ReadRegularFile, RefusesPipesAndDevicesWithoutBlockingOrReading) {
    TempDir dir;
    const auto specials = testing::special_inputs(dir, ".txt");
    ASSERT_FALSE(specials.empty());
    const QString loop = dir.file("loop.txt");
    // A link that points at itself can never be resolved, so following it ends in errno 40 on
    // Linux.
    ASSERT_EQ(::symlink(native(loop).constData(), native(loop).constData()), 0);
    struct Case {
        QString path;
        QString error;
    };
    std::vector<Case> cases = {
        {dir.path(), "'" + dir.path() + "' is a folder, not a regular file"},
        {loop, "[Errno 40] Too many levels of symbolic links: '" + loop + "'"},
        {dir.file("missing.txt"),
         "[Errno 2] No such file or directory: '" + dir.file("missing.txt") + "'"},
    };
    // The test's standard input may be a terminal or a file: /dev/stdin is left out.
    for (const auto& [path, kind] : specials)
        if (!path.contains("stdin"))
            cases.push_back({path, "'" + path + "' is " + kind + ", not a regular file"});
    for (const auto& c : cases) {
        const auto run = run_bounded("read special", 512, 10, [&] {
            const FileBytes got = read_regular_file(c.path);
            return got.error == c.error && got.bytes.isEmpty() ? std::string()
                                                               : got.error.toStdString();
        });
        EXPECT_EQ(run.error, "") << c.path.toStdString();
    }
    EXPECT_EQ(lookup_error(loop), "[Errno 40] Too many levels of symbolic links: '" + loop + "'");
    // A missing file is no lookup error here, although read_regular_file reports errno 2 for the
    // same path; a link loop is an error for both.
    EXPECT_EQ(lookup_error(dir.file("missing.txt")), "");
}

TEST(ReadRegularFile, StopsAtTheSizeAtOpenAndRefusesWhatIsTooLarge) {
    TempDir dir;
    const QString path = dir.write("grows.txt", QByteArray(1 << 20, 'a'));
    // A writer that never stops: the read must end all the same.
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        const int fd = ::open(native(path).constData(), O_WRONLY | O_APPEND);
        const QByteArray chunk(1 << 16, 'b');
        while (!stop && fd >= 0)
            if (::write(fd, chunk.constData(), size_t(chunk.size())) < 0)
                break;
        ::close(fd);
    });
    // The file starts at 1 MiB, so reaching 2 MiB (2 << 20 = 2097152) shows that the writer has
    // been appending. A new QFileInfo is made on each pass because one object caches the size it
    // has read.
    while (QFileInfo(path).size() < 2 << 20)
        std::this_thread::yield();
    const FileBytes got = read_regular_file(path);
    stop = true;
    writer.join();
    EXPECT_TRUE(got.ok()) << got.error.toStdString();
    // At least 2 MiB were there before the open, which gives the lower bound; bytes appended later
    // may be left out, so the final size is only an upper bound.
    EXPECT_GE(got.bytes.size(), 2 << 20);
    EXPECT_LE(got.bytes.size(), QFileInfo(path).size());

    const FileBytes big = read_regular_file(path, 1000);
    EXPECT_EQ(big.error, QStringLiteral("'%1' is too large: %2 bytes (limit 1000)")
                             .arg(path)
                             .arg(QFileInfo(path).size()));
}

TEST(ScratchFolder, IsPrivateGoesAwayAndSweepsWhatKilledRunsLeft) {
    TempDir base;
    // Left by a killed run: old and unlocked. One that a live run holds stays.
    const QString stale = base.file("job-stale1");
    const QString held = base.file("job-held01");
    QDir().mkpath(stale + "/inner");
    base.write("job-stale1/inner/copy.db", "secret");
    QDir().mkpath(held);
    // Set back by an hour only after the folders are filled, since making an entry in a folder
    // renews its modification time.
    const utimbuf old{::time(nullptr) - 3600, ::time(nullptr) - 3600};
    ::utime(native(stale).constData(), &old);
    ::utime(native(held).constData(), &old);
    // The lock lasts until this descriptor is closed at the end. Both folders have the same age,
    // so the lock is what must save this one from the sweep.
    const int lock = ::open(native(held).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);

    QString made;
    {
        const ScratchFolder scratch(base.path(), "job-");
        ASSERT_TRUE(scratch.isValid()) << scratch.errorString().toStdString();
        made = scratch.path();
        struct stat st {};
        ASSERT_EQ(::stat(native(made).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_FALSE(QFileInfo::exists(stale));
        EXPECT_TRUE(QFileInfo::exists(held));
        QFile(made + "/x").open(QIODevice::WriteOnly);
    }
    EXPECT_FALSE(QFileInfo::exists(made));
    ::close(lock);
}

} // namespace
} // namespace vantrel
