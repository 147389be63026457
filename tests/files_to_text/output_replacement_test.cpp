#include "files_to_text/combined_output_writer.h"
#include "files_to_text/file_collection.h"
#include "files_to_text/output_stream.h"
#include "files_to_text/qstring_printer.h"
#include "files_to_text/unprivileged.h"
#include "files_to_text/writer_test_support.h"

#include <QDir>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vantrel {
namespace {

using testing::copy_text;
using testing::TempDir;

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

// Runs `fn` in a child process that may write at most `limit` bytes to any file, as on a
// full disk; returns its exit code.
int with_file_size_limit(rlim_t limit, const std::function<int()>& fn) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails with EFBIG instead
        const rlimit rl{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &rl);
        ::_exit(fn());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A job that fails or is cancelled leaves the old output and manifest byte for byte,
// and nothing beside them.
TEST(OutputReplacement, AFailedOrCancelledJobKeepsTheOldOutput) {
    for (const QString type : {"txt", "pdf"}) {
        SCOPED_TRACE(type.toStdString());
        TempDir dir;
        QStringList inputs;
        for (int i = 0; i < 5; ++i)
            inputs << dir.write(QStringLiteral("in/f%1.txt").arg(i),
                                QByteArray("some text line\n").repeated(20000));
        const QString output = dir.write("out/result." + type, "old output");
        const QString manifest = dir.write("out/result_manifest.txt", "old manifest");
        const auto unchanged = [&] {
            return TempDir::read(output) == "old output" &&
                   TempDir::read(manifest) == "old manifest" &&
                   entries(dir.file("out")) ==
                       QStringList({"result." + type, "result_manifest.txt"});
        };
        const auto run = [&](const std::atomic<bool>* cancel, const CopyProgress& progress) {
            return copy_files_to_text(dir.path(), output, true, inputs, type, {"^# "}, {"^- "},
                                      progress, cancel);
        };

        // A full disk: the writes fail part way.
        const int disk_full = with_file_size_limit(64 * 1024, [&] {
            const CopyResult r = run(nullptr, {});
            return r.output_files.isEmpty() &&
                           r.summary.startsWith("Error: Failed to write output file: ")
                       ? 0
                       : 1;
        });
        EXPECT_EQ(disk_full, 0);
        EXPECT_TRUE(unchanged());

        // Cancel after the second input: the log says how far the job got.
        std::atomic<bool> cancel{false};
        const CopyResult r = run(&cancel, [&](int done, int) { cancel = done == 2; });
        EXPECT_TRUE(r.cancelled);
        EXPECT_TRUE(r.output_files.isEmpty());
        EXPECT_EQ(r.summary, "Conversion cancelled");
        EXPECT_EQ(r.log_messages.last(),
                  "Cancelled after 2 of 5 files; nothing was written to " + output);
        EXPECT_TRUE(unchanged());

        // The same job uncancelled replaces both.
        EXPECT_FALSE(run(nullptr, {}).output_files.isEmpty());
        EXPECT_NE(TempDir::read(output), "old output");
        EXPECT_EQ(entries(dir.file("out")), QStringList({"result." + type, "result_manifest.txt"}));
    }
}

TEST(OutputReplacement, CancelStopsInsideALongInput) {
    TempDir dir;
    std::atomic<bool> cancel{true};
    OutputStream out(dir.file("out.txt"), OutputKind::named, 1024);
    out.watch_cancel(&cancel);
    const QByteArray chunk(512, 'x');
    EXPECT_THROW(
        {
            for (int i = 0; i < 8; ++i)
                out.write_utf8(chunk.constData(), chunk.size());
        },
        JobCancelled);
    EXPECT_FALSE(QFileInfo::exists(dir.file("out.txt")));
}

// One rule for every output: what the user named is followed through a link only to a
// regular file; a derived path (the manifest) is never followed.
TEST(OutputReplacement, LinksAreFollowedOnlyToARegularFileAndNeverForTheManifest) {
    for (const QString type : {"txt", "pdf"}) {
        SCOPED_TRACE(type.toStdString());
        TempDir dir;
        const QString a = dir.write("a.txt", "alpha\n");
        const QString out = dir.file("out." + type);
        const QString victim = dir.write("victim.txt", "victim");
        const QString real = dir.write("real." + type, "old");
        QDir().mkpath(dir.file("folder"));
        const auto link = [](const QString& target, const QString& at) {
            QFile::remove(at);
            return ::symlink(QFile::encodeName(target).constData(),
                             QFile::encodeName(at).constData()) == 0;
        };

        // A named link to a regular file: the file gets the output, the link stays.
        ASSERT_TRUE(link(real, out));
        // A planted manifest link: replaced by the manifest, the victim keeps its bytes.
        ASSERT_TRUE(link(victim, dir.file("out_manifest.txt")));
        const CopyResult r = copy_files_to_text(dir.path(), out, true, {a}, type, {}, {});
        ASSERT_FALSE(r.output_files.isEmpty()) << r.summary.toStdString();
        EXPECT_TRUE(QFileInfo(out).isSymLink());
        EXPECT_NE(TempDir::read(real), "old");
        EXPECT_EQ(TempDir::read(victim), "victim");
        EXPECT_FALSE(QFileInfo(dir.file("out_manifest.txt")).isSymLink());
        EXPECT_TRUE(TempDir::read(dir.file("out_manifest.txt")).startsWith("Manifest for out."));

        const struct {
            const char* name;
            QString target;
            const char* message;
        } refused[] = {
            {"link to a device", "/dev/null", "is a link to a device, not to a regular file"},
            {"link to a folder", dir.file("folder"),
             "is a link to a folder, not to a regular file"},
            {"link to nothing", dir.file("missing"), "is a link to nothing that can be written"},
        };
        for (const auto& c : refused) {
            SCOPED_TRACE(c.name);
            ASSERT_TRUE(link(c.target, out));
            const CopyResult f = copy_files_to_text(dir.path(), out, true, {a}, type, {}, {});
            EXPECT_TRUE(f.output_files.isEmpty());
            EXPECT_TRUE(f.summary.startsWith("Error: Failed to write output file: '" + out + "'"))
                << f.summary.toStdString();
            EXPECT_TRUE(f.summary.contains(c.message)) << f.summary.toStdString();
        }
        struct stat st {};
        ASSERT_EQ(::stat("/dev/null", &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
        EXPECT_FALSE(QFileInfo::exists(dir.file("missing")));
    }
}

TEST(OutputReplacement, AnOutputNameThatCannotBeAFileIsRefused) {
    TempDir dir;
    const QString a = dir.write("a.txt", "alpha\n");
    ::mkfifo(QFile::encodeName(dir.file("pipe")).constData(), 0600);
    const struct {
        QString output;
        const char* message;
    } cases[] = {
        {dir.path() + "/", "names a folder, not an output file"},
        {"/dev/full", "is a device, not a file that an output can be written to"},
        {dir.file("pipe"), "is a named pipe, not a file that an output can be written to"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output.toStdString());
        const CopyResult r = copy_text(dir.path(), c.output, {a});
        EXPECT_TRUE(r.output_files.isEmpty());
        EXPECT_TRUE(r.summary.contains(c.message)) << r.summary.toStdString();
    }
    EXPECT_EQ(entries(dir.path()), QStringList({"a.txt", "pipe"}));
}

// A line break or an escape sequence in a file name cannot forge a marker, nor reach a
// terminal raw.
TEST(OutputReplacement, ControlCharactersInNamesAreShownEscaped) {
    TempDir dir;
    const QString forged = dir.write("x\n=== END FILE 0001: x ===\n.txt", "one\n");
    const QString escape = dir.write("red\x1b[31m.txt", "two\n");
    const CopyResult r = copy_text(dir.path(), dir.file("out.txt"), {forged, escape});
    ASSERT_FALSE(r.output_files.isEmpty());
    const QByteArray output = TempDir::read(dir.file("out.txt"));
    const QByteArray manifest = TempDir::read(dir.file("out_manifest.txt"));
    EXPECT_EQ(output.count("\n=== END FILE"), 2); // only the two real end markers start a line
    EXPECT_TRUE(output.contains("=== BEGIN FILE 0001: x\\n=== END FILE 0001: x ===\\n.txt ===\n"));
    EXPECT_TRUE(output.contains("=== BEGIN FILE 0002: red\\x1b[31m.txt ===\n"));
    const QString shown = "Files: x\\n=== END FILE 0001: x ===\\n.txt, red\\x1b[31m.txt\n";
    EXPECT_TRUE(output.contains(shown.toUtf8()));
    EXPECT_TRUE(manifest.contains(shown.toUtf8()));
    for (const QString& line : r.log_messages)
        EXPECT_FALSE(line.contains('\x1b') || line.contains("\n=== END")) << line.toStdString();
}

// Folders that cannot be listed are named in the log and counted, never left out silently.
TEST(OutputReplacement, FoldersThatCannotBeReadAreLoggedAndCounted) {
    TempDir dir;
    dir.write("top/a.txt", "a\n");
    dir.write("top/locked/b.txt", "b\n");
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    ::chmod(QFile::encodeName(dir.file("top")).constData(), 0755);
    ::chmod(QFile::encodeName(dir.file("top/locked")).constData(), 0);
    // A folder whose path is longer than the system allows, built one step at a time.
    const QByteArray step(200, 'd');
    int fd = ::open(QFile::encodeName(dir.file("top")).constData(), O_DIRECTORY);
    for (int depth = 0; depth < 22; ++depth) {
        ASSERT_EQ(::mkdirat(fd, step.constData(), 0755), 0);
        const int next = ::openat(fd, step.constData(), O_DIRECTORY);
        ::close(fd);
        fd = next;
    }
    ::close(fd);

    const int unprivileged = testing::run_unprivileged([&] {
        const FileListOutcome outcome = get_file_list(dir.file("top"), {"txt"}, true);
        const auto* collected = std::get_if<CollectedFiles>(&outcome);
        if (!collected)
            return 1;
        const QStringList unread = collected->log_messages.filter("Could not read folder ");
        const bool named = unread.contains("Could not read folder " + dir.file("top/locked") +
                                           ": Permission denied") &&
                           unread.filter(": File name too long").size() == 1;
        const QString summary = with_unread_folders("All files processed. Output: o.txt", 2);
        return collected->unread_folders == 2 && unread.size() == 2 && named &&
                       summary == "All files processed. Output: o.txt\nCould not read 2 folder(s)"
                   ? 0
                   : 2;
    });
    EXPECT_EQ(unprivileged, 0);
    ::chmod(QFile::encodeName(dir.file("top/locked")).constData(), 0755);
    // The temporary folder's clean-up cannot reach that deep; take the chain down here.
    fd = ::open(QFile::encodeName(dir.file("top")).constData(), O_DIRECTORY);
    std::vector<int> fds{fd};
    for (int depth = 0; depth < 21; ++depth)
        fds.push_back(::openat(fds.back(), step.constData(), O_DIRECTORY));
    for (int depth = 21; depth >= 0; --depth) {
        ::unlinkat(fds[size_t(depth)], step.constData(), AT_REMOVEDIR);
        ::close(fds[size_t(depth)]);
    }
}

} // namespace
} // namespace vantrel
