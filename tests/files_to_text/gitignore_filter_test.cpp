#include "files_to_text/file_collection.h"
#include "files_to_text/gitignore_filter.h"
#include "files_to_text/qstring_printer.h"
#include "common/native_file.h"
#include "support/bounded_child.h"
#include "support/temp_dir.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel {
namespace {

using testing::run_bounded;
using testing::TempDir;

// Nested rules files covering each rule kind, and entries each rule decides.
void write_fixture(const TempDir& dir) {
    dir.write(".gitignore", "# a comment, then a blank line\n"
                            "\n"
                            "*.log\n"
                            "!keep.log\n"
                            "build/\n"
                            "/anchored.txt\n"
                            "docs/**/*.tmp\n"
                            "**/cache\n"
                            "a/**/b\n"
                            "logs/\n"
                            "temp?.txt\n"
                            "[xy].txt\n"
                            "\\#hash.txt\n"
                            "\\!bang.txt\n"
                            "spaced.txt   \n"
                            "*.d/\n"
                            "whitelist/*\n"
                            "!whitelist/keep/\n"
                            "nested/only-here\n"
                            "!prec.glob\n"
                            "**/gen/**\n"
                            "deep/**/\n"
                            "[!a]bc.txt\n"
                            "file[[:digit:]].txt\n"
                            "esc\\ \n"
                            "/*.cfg\n"
                            "html/*.html\n");
    for (const char* name : {"app.log",
                             "keep.log",
                             "important.log",
                             "anchored.txt",
                             "docs/a.tmp",
                             "docs/x/y/b.tmp",
                             "other/c.tmp",
                             "cache/f.txt",
                             "a/b",
                             "a/x/y/b/z.txt",
                             "a/c.txt",
                             "logs",
                             "temp1.txt",
                             "temp10.txt",
                             "x.txt",
                             "z.txt",
                             "#hash.txt",
                             "!bang.txt",
                             "spaced.txt",
                             "pkg.d/f.txt",
                             "whitelist/a.txt",
                             "whitelist/keep/b.txt",
                             "whitelist/other/c.txt",
                             "nested/only-here",
                             "f.excl",
                             "g.glob",
                             "prec.glob",
                             "build/out.txt",
                             "build/sub/deeper.txt",
                             "gen/x.txt",
                             "p/gen/q/y.txt",
                             "gen.txt",
                             "deep/file.txt",
                             "deep/d/e/f.txt",
                             "abc.txt",
                             "xbc.txt",
                             "file1.txt",
                             "fileA.txt",
                             "esc ",
                             "esc",
                             "a.cfg",
                             "sub/b.cfg",
                             "html/i.html",
                             "html/x/j.html",
                             "UPPER.LOG"})
        dir.write(name, "x");
    // A negation cannot bring back a file whose folder is ignored.
    dir.write("build/.gitignore", "!out.txt\n!sub/\n");

    dir.write("sub/.gitignore",
              "/local.txt\n!important.log\n!\u00fcber.log\n*.md\n!keep*.md\ninner/\n");
    for (const char* name : {"sub/keep.log", "sub/x.log", "sub/\u00fcber.log", "sub/important.log",
                             "sub/more/important.log", "sub/local.txt", "sub/more/local.txt",
                             "sub/a.md", "sub/keep1.md", "sub/inner/f.txt", "sub/anchored.txt",
                             "sub/build/y.txt", "sub/deep/cache", "sub/logs/z.txt", "sub/file.d",
                             "sub/dir.d/f.txt", "sub/nested/only-here"})
        dir.write(name, "x");

    dir.write("allow/.gitignore", "*\n!*/\n!*.c\n");
    for (const char* name : {"allow/a.c", "allow/a.h", "allow/d/e.c", "allow/d/e.h"})
        dir.write(name, "x");
    // The folder leading to a re-included path is still ignored.
    dir.write("quirk/.gitignore", "*\n!inner/keep.txt\n");
    dir.write("quirk/inner/keep.txt", "x");
    dir.write("crlf/.gitignore", "*.txt\r\n!keep.txt\r\n");
    dir.write("crlf/a.txt", "x");
    dir.write("crlf/keep.txt", "x");
}

QByteArray run_git(const QString& dir, const QStringList& args, const QByteArray& input = {}) {
    const TempDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.path());
    env.insert("GIT_CONFIG_NOSYSTEM", "1");
    QProcess git;
    git.setProcessEnvironment(env);
    git.setWorkingDirectory(dir);
    git.start("git", args);
    git.write(input);
    git.closeWriteChannel();
    git.waitForFinished(60000);
    return git.readAllStandardOutput();
}

void make_repository(const QString& dir) {
    run_git(dir, {"init", "-q"});
    QFile exclude(dir + "/.git/info/exclude");
    ASSERT_TRUE(exclude.open(QIODevice::Append));
    exclude.write("*.excl\n");
    exclude.close();
    QFile excludes(dir + "/.git/user-excludes");
    ASSERT_TRUE(excludes.open(QIODevice::WriteOnly));
    excludes.write("*.glob\n");
    excludes.close();
    run_git(dir, {"config", "core.excludesFile", dir + "/.git/user-excludes"});
}

// Every entry below `top` (relative to `base`), top-down, without .git folders.
QStringList entries_below(const QString& base, const QString& top) {
    QStringList found;
    const QFileInfoList list = QDir(top).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& info : list) {
        if (info.fileName() == ".git")
            continue;
        found << QDir(base).relativeFilePath(info.filePath());
        if (info.isDir() && !info.isSymLink())
            found += entries_below(base, info.filePath());
    }
    return found;
}

// Our answer for each entry: left out by the filter, or inside a folder left out.
std::map<QString, bool> our_verdicts(const QString& folder) {
    GitignoreFilter filter(folder);
    std::map<QString, bool> verdicts;
    for (const QString& rel : entries_below(folder, folder)) {
        const QString parent = QFileInfo(rel).path();
        const bool inherited = parent != "." && verdicts.at(parent);
        const QFileInfo info(folder + "/" + rel);
        verdicts[rel] =
            inherited || filter.left_out(folder + "/" + rel, info.isDir() && !info.isSymLink());
    }
    return verdicts;
}

// git's answer for the same entries, from `git check-ignore` in `repo`.
std::map<QString, bool> git_verdicts(const QString& repo, const QString& folder) {
    const QStringList rel = entries_below(folder, folder);
    const QString prefix = QDir(repo).relativeFilePath(folder);
    QStringList paths;
    for (const QString& path : rel)
        paths << (prefix == "." ? path : prefix + "/" + path);
    const QByteArray out =
        run_git(repo, {"-c", "core.quotePath=false", "check-ignore", "--no-index", "--stdin"},
                paths.join('\n').toUtf8() + '\n');
    const QStringList ignored = QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts);
    std::map<QString, bool> verdicts;
    for (qsizetype i = 0; i < rel.size(); ++i)
        verdicts[rel[i]] = ignored.contains(paths[i]);
    return verdicts;
}

void expect_same_verdicts(const std::map<QString, bool>& ours, const std::map<QString, bool>& git) {
    ASSERT_EQ(ours.size(), git.size());
    int ignored = 0;
    for (const auto& [path, verdict] : git) {
        EXPECT_EQ(ours.at(path), verdict) << path.toStdString();
        ignored += verdict ? 1 : 0;
    }
    // The fixture really exercises both answers.
    EXPECT_GT(ignored, 20);
    EXPECT_GT(static_cast<int>(git.size()) - ignored, 20);
}

// Paths, sizes and times of every entry, .git included.
QStringList snapshot(const QString& top) {
    QStringList state;
    QDirIterator it(top, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        state << QStringLiteral("%1 %2 %3")
                     .arg(info.filePath())
                     .arg(info.size())
                     .arg(info.lastModified().toMSecsSinceEpoch());
    }
    state.sort();
    return state;
}

TEST(GitignoreFilter, OutsideARepositoryAnswersAsGitOnTheFoldersOwnRules) {
    TempDir plain;
    write_fixture(plain);
    const QStringList before = snapshot(plain.path());
    const std::map<QString, bool> ours = our_verdicts(plain.path());
    // The repository's own files do not apply: *.excl and *.glob are kept.
    TempDir scratch;
    write_fixture(scratch);
    run_git(scratch.path(), {"init", "-q"});
    expect_same_verdicts(ours, git_verdicts(scratch.path(), scratch.path()));
    EXPECT_FALSE(ours.at("f.excl"));
    EXPECT_FALSE(ours.at("g.glob"));
    // Nothing was written inside the user's folder.
    EXPECT_EQ(snapshot(plain.path()), before);
}

TEST(GitignoreFilter, InsideAWorkTreeAddsInfoExcludeAndExcludesFile) {
    TempDir repo;
    write_fixture(repo);
    make_repository(repo.path());
    const QStringList before = snapshot(repo.path());
    const std::map<QString, bool> ours = our_verdicts(repo.path());
    expect_same_verdicts(ours, git_verdicts(repo.path(), repo.path()));
    EXPECT_TRUE(ours.at("f.excl"));
    EXPECT_TRUE(ours.at("g.glob"));
    EXPECT_FALSE(ours.at("prec.glob"));
    EXPECT_FALSE(ours.at("UPPER.LOG"));

    // A subfolder of the work tree gets the rules of the folders above it.
    const std::map<QString, bool> sub = our_verdicts(repo.file("sub"));
    for (const auto& [path, verdict] : git_verdicts(repo.path(), repo.file("sub")))
        EXPECT_EQ(sub.at(path), verdict) << path.toStdString();
    EXPECT_TRUE(sub.at("x.log"));

    // Inside an ignored folder everything is ignored, the re-included file too.
    GitignoreFilter build(repo.file("build"));
    EXPECT_TRUE(build.left_out(repo.file("build/out.txt"), false));
    GitignoreFilter top(repo.path());
    EXPECT_TRUE(top.left_out(repo.file(".git"), true));
    EXPECT_EQ(snapshot(repo.path()), before);

    // The repository's core.ignorecase is followed.
    run_git(repo.path(), {"config", "core.ignorecase", "true"});
    const std::map<QString, bool> folded = our_verdicts(repo.path());
    expect_same_verdicts(folded, git_verdicts(repo.path(), repo.path()));
    EXPECT_TRUE(folded.at("UPPER.LOG"));
}

TEST(GitignoreFilter, DotDotStepsStayInsideTheFolderAndTheScratchFolder) {
    // The folder's parent ignores everything; the scratch copies go to a folder of
    // the test's own, so a copy made one level too high would show there.
    TempDir parent;
    TempDir runtime;
    const QByteArray old_runtime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    parent.write(".gitignore", "*\n");
    parent.write("folder/.gitignore", "*.log\n");
    parent.write("folder/sub/.gitignore", "x\n");
    {
        GitignoreFilter filter(parent.file("folder"));
        EXPECT_FALSE(filter.left_out(parent.file("folder/../other.txt"), false));
        EXPECT_FALSE(filter.left_out(parent.file("folder/sub/../../other.txt"), false));
        EXPECT_TRUE(filter.left_out(parent.file("folder/sub/../a.log"), false));
        EXPECT_FALSE(filter.left_out(parent.file("folder/./sub/../a.txt"), false));
        EXPECT_TRUE(filter.left_out(parent.file("folder/sub/./x"), false));
        // A folder spelled with such steps still has its hidden files decided.
        GitignoreFilter spelled(parent.file("folder/./"));
        EXPECT_TRUE(spelled.left_out(parent.file("folder/./.hidden.log"), false));
        EXPECT_FALSE(spelled.left_out(parent.file("folder/./.hidden.txt"), false));
    }
    qputenv("XDG_RUNTIME_DIR", old_runtime);
    EXPECT_FALSE(QFileInfo::exists(runtime.file(".gitignore")));
    EXPECT_EQ(
        QDir(runtime.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList());
}

TEST(GitignoreFilter, CollectionLeavesOutIgnoredEntriesAndCountsThemApart) {
    TempDir repo;
    write_fixture(repo);
    make_repository(repo.path());
    repo.write(".git/stray.txt", "x"); // .git is left out, and not counted, as git lists it
    const std::map<QString, bool> git = git_verdicts(repo.path(), repo.path());

    // The rules are asked about folders and files of the chosen types; every other
    // file in a folder that is entered counts for the type filter.
    const auto of_type = [](const QString& path) {
        return path.endsWith(".txt") || path.endsWith(".md");
    };
    QStringList expected;
    int left_out = 0;
    int top_left_out = 0;
    int filtered = 0;
    for (const auto& [path, ignored] : git) {
        const QString parent = QFileInfo(path).path();
        if (parent != "." && git.at(parent))
            continue;
        const bool folder = QFileInfo(repo.file(path)).isDir();
        if (!folder && !of_type(path))
            ++filtered;
        else if (ignored)
            ++left_out;
        else if (!folder)
            expected << repo.file(path);
        top_left_out += parent == "." && ignored && !folder && path.endsWith(".txt") ? 1 : 0;
    }
    std::sort(expected.begin(), expected.end(), code_point_less);

    const auto outcome = get_file_list(repo.path(), {"txt", "md"}, true, {}, true);
    ASSERT_TRUE(std::holds_alternative<CollectedFiles>(outcome));
    const CollectedFiles& got = std::get<CollectedFiles>(outcome);
    EXPECT_EQ(got.files, expected);
    EXPECT_EQ(got.log_messages[0], "Selected file types: txt, md");
    EXPECT_EQ(got.log_messages[1], QString("Left out by .gitignore: %1").arg(left_out));
    EXPECT_EQ(got.log_messages[2],
              QString("Filtered out %1 files not matching types").arg(filtered));

    // Top level only: ignored entries are counted apart from the type filter's.
    const auto top = get_file_list(repo.path(), {"txt"}, false, {}, true);
    ASSERT_TRUE(std::holds_alternative<CollectedFiles>(top));
    const QStringList top_log = std::get<CollectedFiles>(top).log_messages;
    EXPECT_TRUE(top_log.contains(QString("Left out by .gitignore: %1").arg(top_left_out)))
        << top_log.join('\n').toStdString();
    EXPECT_FALSE(std::get<CollectedFiles>(top).files.contains(repo.file("x.txt")));

    // Off by default; hand-picked files are taken as picked.
    const auto off = get_file_list(repo.path(), {"txt"}, false);
    EXPECT_TRUE(std::get<CollectedFiles>(off).files.contains(repo.file("x.txt")));
    EXPECT_FALSE(std::get<CollectedFiles>(off).log_messages.join('\n').contains(".gitignore"));
    const auto picked = get_file_list(repo.path(), {"txt"}, false, {repo.file("x.txt")}, true);
    EXPECT_EQ(std::get<CollectedFiles>(picked).files, QStringList{repo.file("x.txt")});
}

// Writes `bytes` at `path` given in the file system's own bytes.
void write_native(const QByteArray& path, const QByteArray& bytes) {
    for (qsizetype slash = path.indexOf('/', 1); slash >= 0; slash = path.indexOf('/', slash + 1))
        ::mkdir(path.left(slash).constData(), 0755);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path.size();
    ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
    ::close(fd);
}

// Entries whose answers differ among the earlier fixtures: rules in a folder whose
// name is not UTF-8, a zero byte inside a rule, rules that libgit2 does not survive,
// rules near the length limit of paths.
TEST(GitignoreAnswers, MatchGitForOddNamesZeroBytesAndLongPaths) {
    TempDir repo;
    const TempDir home;
    const QByteArray root = native_path(repo.path());
    // A folder name of 250 bytes, repeated to come within 60 bytes of the limit.
    const QByteArray step = QByteArray(250, 'd') + '/';
    QByteArray deep;
    while (root.size() + 1 + deep.size() + step.size() < 4096 - 60)
        deep += step;
    const QByteArrayList rel = {
        "caf\xe9/a.log", "caf\xe9/b.txt", "caf\xe9/inner/c.log", "x",  "xy.txt", "later.tmp",
        "keep.txt",      deep + "a.log",  deep + "b.txt",        "\f", "\r#x",
    };
    // A form feed opening a rule once sent libgit2 into an endless loop, and a
    // negated rule of slashes or backslashes made it crash, also when tabs or carriage
    // returns end it, or open it after another rule (libgit2 skipped them).
    write_native(root + "/.gitignore",
                 QByteArray("*.tmp\n!//\nx\0y\n\f\n!c\n!\\/\t\n!\\/\r\r\n!c/\n!\\\r\r\n"
                            "!a\n\r!\\\n\r#x\n",
                            50));
    write_native(root + "/caf\xe9/.gitignore", "*.log\n");
    write_native(root + "/" + deep + ".gitignore", "*.log\n");
    for (const QByteArray& path : rel)
        write_native(root + "/" + path, "1");
    run_git(repo.path(), {"init", "-q"});

    // git's own answer, names passed as bytes.
    const QByteArray out =
        run_git(repo.path(), {"check-ignore", "-z", "--stdin"}, rel.join('\0') + '\0');
    std::set<QByteArray> ignored;
    for (const QByteArray& name : out.split('\0'))
        if (!name.isEmpty())
            ignored.insert(name);
    EXPECT_EQ(ignored.size(), 7u) << "the fixture needs git's verdicts on both sides";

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
        const QStringList log = std::get<CollectedFiles>(outcome).log_messages;
        if (!log.contains("Left out by .gitignore: 4"))
            wrong += log.join('\n').left(300).toStdString();
        return wrong;
    });
    EXPECT_EQ(run.error, "");
}

TEST(GitignoreAnswers, RulesFilesThatArePipesFailAtOnce) {
    const TempDir home;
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
        run_git(repo.path(), {"init", "-q"});
        repo.write("sub/a.txt", "a");
        if (!c.config.isEmpty()) {
            QStringList args = {"config"};
            args << c.config[0]
                 << (QString(c.config[0]).startsWith("core") ? repo.file(c.config[1])
                                                             : c.config[1]);
            run_git(repo.path(), args);
        }
        const QString pipe = repo.file(c.pipe);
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
