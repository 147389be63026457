/*
 * Compares the .gitignore filter with git itself over one scratch repository, then swaps a rules
 * or config file for a named pipe and checks that collection reports it. Both tests give git a
 * scratch HOME, so the user's own settings cannot change the answers, and set the same HOME before
 * the code under test runs. That code runs inside run_bounded, whose callback returns an empty
 * string for success and otherwise the text that shows what went wrong.
 */
#include "common/native_file.h"
#include "files_to_text/file_collection.h"
#include "files_to_text/gitignore_filter.h"
#include "support/bounded_child.h"
#include "support/temp_dir.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel {
namespace {

using testing::run_bounded;
using testing::TempDir;

QProcessEnvironment git_environment(const QString& home) {
    // Starting from the system environment keeps PATH, through which git is found; the settings
    // below only steer it away from per-user and system-wide config.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/.config");
    env.insert("GIT_CONFIG_NOSYSTEM", "1");
    return env;
}

QByteArray run_git(const QString& dir, const QString& home, const QStringList& args,
                   const QByteArray& input = {}) {
    QProcess git;
    git.setProcessEnvironment(git_environment(home));
    git.setWorkingDirectory(dir);
    git.start("git", args);
    // Closing the channel after the write gives git its end of input. Without it, check-ignore
    // --stdin would wait for more names until the timeout of 60 seconds.
    git.write(input);
    git.closeWriteChannel();
    git.waitForFinished(60000);
    return git.readAllStandardOutput();
}

// Writes `bytes` at `path` given in the file system's own bytes.
void write_native(const QByteArray& path, const QByteArray& bytes) {
    // Searching from index 1 skips the root slash: for /tmp/r/a/b this makes /tmp, /tmp/r and
    // /tmp/r/a, and leaves b to open. Results are ignored because folders that exist already fail
    // with EEXIST; a folder that could not be made shows up as a failed open.
    for (qsizetype slash = path.indexOf('/', 1); slash >= 0; slash = path.indexOf('/', slash + 1))
        ::mkdir(path.left(slash).constData(), 0755);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path.size();
    ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
    ::close(fd);
}

// Entries whose answers differ among the earlier fixtures: rules in a folder whose
// name is not UTF-8, a zero byte inside a rule, rules near the length limit of paths.
TEST(GitignoreAnswers, MatchGitForOddNamesZeroBytesAndLongPaths) {
    TempDir repo;
    TempDir home;
    const QByteArray root = native_path(repo.path());
    // A folder name of 250 bytes, repeated to come within 60 bytes of the limit.
    const QByteArray step = QByteArray(250, 'd') + '/';
    // With a root of 20 bytes, fifteen steps fit (21 + 3765 = 3786) and a sixteenth would give
    // 4037, past the bound of 4036. The space left over holds the file names added to deep.
    QByteArray deep;
    while (root.size() + 1 + deep.size() + step.size() < 4096 - 60)
        deep += step;
    const QByteArrayList rel = {
        "caf\xe9/a.log", "caf\xe9/b.txt", "caf\xe9/inner/c.log", "x", "xy.txt", "later.tmp",
        "keep.txt",      deep + "a.log",  deep + "b.txt",
    };
    // The length of 10 is given because a conversion from a plain C string would stop at the zero
    // byte and lose the *.tmp rule.
    write_native(root + "/.gitignore", QByteArray("x\0y\n*.tmp\n", 10));
    write_native(root + "/caf\xe9/.gitignore", "*.log\n");
    write_native(root + "/" + deep + ".gitignore", "*.log\n");
    for (const QByteArray& path : rel)
        write_native(root + "/" + path, "1");
    run_git(repo.path(), home.path(), {"init", "-q"});

    // git's own answer, names passed as bytes.
    const QByteArray out =
        run_git(repo.path(), home.path(), {"check-ignore", "-z", "--stdin"}, rel.join('\0') + '\0');
    // With -z names come back unquoted and each ends in a zero byte, so the split leaves an empty
    // last piece, which is skipped.
    std::set<QByteArray> ignored;
    for (const QByteArray& name : out.split('\0'))
        if (!name.isEmpty())
            ignored.insert(name);
    // The five are the three .log files, x and later.tmp: git ends the first rule at its zero
    // byte, so it matches x but not xy.txt. Without this check a git that failed to run would give
    // an empty set, and a filter that ignores nothing would agree with it.
    EXPECT_EQ(ignored.size(), 5u) << "the fixture needs git's verdicts on both sides";

    const auto run = run_bounded("gitignore answers", 1024, 60, [&]() -> std::string {
        qputenv("HOME", QFile::encodeName(home.path()));
        GitignoreFilter filter(repo.path());
        std::string wrong;
        for (const QByteArray& path : rel) {
            const bool ours = filter.left_out(path_from_native(root + "/" + path), false);
            if (ours != (ignored.count(path) > 0))
                wrong += path.left(40).toStdString() + (ours ? " left out; " : " kept; ");
        }
        // The whole collection runs (nothing fails on the long path); .git is not counted.
        const auto outcome = get_file_list(repo.path(), {"log", "txt", "tmp"}, true, {}, true);
        if (!std::holds_alternative<CollectedFiles>(outcome))
            return wrong + std::get<CollectionFailure>(outcome).message.toStdString();
        // One fewer than git's five, since x has none of the three extensions asked for.
        const QStringList log = std::get<CollectedFiles>(outcome).log_messages;
        if (!log.contains("Left out by .gitignore: 4"))
            wrong += log.join('\n').left(300).toStdString();
        return wrong;
    });
    EXPECT_EQ(run.error, "");
}

// Opening a pipe for reading blocks until a writer appears, so a rules file read without a look at
// its type would hang the collection.
TEST(GitignoreAnswers, RulesFilesThatArePipesFailAtOnce) {
    TempDir home;
    QProcessEnvironment env = git_environment(home.path());
    const struct {
        const char* name;
        const char* pipe;   // made a named pipe, relative to the repository
        QStringList config; // git config set before it is made
    } cases[] = {
        {".gitignore", ".gitignore", {}},
        {"sub .gitignore", "sub/.gitignore", {}},
        {"info/exclude", ".git/info/exclude", {}},
        {"core.excludesFile", "excludes", {"core.excludesFile", "excludes"}},
        {"include.path", "included", {"include.path", "../included"}},
        {".git/config", ".git/config", {}},
    };
    for (const auto& c : cases) {
        TempDir repo;
        run_git(repo.path(), home.path(), {"init", "-q"});
        repo.write("sub/a.txt", "a");
        if (!c.config.isEmpty()) {
            QStringList args = {"config"};
            // git resolves a relative include.path from the folder of the config file, so
            // ../included in .git/config means the repository root. The core.excludesFile value is
            // written as a full path instead.
            args << c.config[0]
                 << (QString(c.config[0]).startsWith("core") ? repo.file(c.config[1])
                                                             : c.config[1]);
            run_git(repo.path(), home.path(), args);
        }
        const QString pipe = repo.file(c.pipe);
        // git init may already have made .git/config and .git/info/exclude, and mkfifo fails on a
        // name that exists. For the other cases there is nothing to remove.
        QFile::remove(pipe);
        ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0) << c.name;
        const auto run = run_bounded("gitignore pipe", 1024, 20, [&]() -> std::string {
            qputenv("HOME", QFile::encodeName(home.path()));
            const auto outcome = get_file_list(repo.path(), {"txt"}, true, {}, true);
            const QString expected = "Error: '" + pipe + "' is a named pipe, not a regular file";
            if (!std::holds_alternative<CollectionFailure>(outcome))
                return "collected";
            const QString message = std::get<CollectionFailure>(outcome).message;
            return message == expected ? "" : message.toStdString();
        });
        EXPECT_EQ(run.error, "") << c.name;
    }
}

} // namespace
} // namespace vantrel
