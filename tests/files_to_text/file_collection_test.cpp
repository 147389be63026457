/*
 * Checks which files are collected from a folder or from a list of chosen paths, in what order,
 * and which log lines go with them. An outcome holds either the collected files or a failure with
 * a message; two helpers unpack the expected side and record a test failure when the other one is
 * there. The last test repeats the collection without privileges, because permission bits do not
 * hold back root.
 */
#include "files_to_text/file_collection.h"
#include "files_to_text/qstring_printer.h"
#include "files_to_text/unprivileged.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace vantrel {
namespace {

using testing::TempDir;

// On the wrong outcome this records the failure and returns an empty result, so the calling test
// runs on and its own comparisons fail as well.
CollectedFiles expect_files(const FileListOutcome& outcome) {
    if (const auto* failure = std::get_if<CollectionFailure>(&outcome)) {
        ADD_FAILURE() << "failed: " << failure->message.toStdString();
        return {};
    }
    return std::get<CollectedFiles>(outcome);
}

QString expect_failure(const FileListOutcome& outcome) {
    if (const auto* failure = std::get_if<CollectionFailure>(&outcome))
        return failure->message;
    ADD_FAILURE() << "no failure";
    return {};
}

TEST(FileCollection, FolderModeTopLevelCountsSubfoldersAsFilteredOut) {
    TempDir dir;
    const QString a = dir.write("a.md", "");
    dir.write("b.txt", "");
    dir.write("sub/c.md", "");
    // Without subfolders, sub counts as one entry that does not match, whatever it contains.
    // Together with b.txt that makes the 2 in the log.
    const CollectedFiles got = expect_files(get_file_list(dir.path(), {"md"}, false));
    EXPECT_EQ(got.files, QStringList({a}));
    EXPECT_EQ(got.log_messages,
              QStringList({"Selected file types: md", "Filtered out 2 files not matching types",
                           "Collected files: a.md"}));
}

TEST(FileCollection, FolderModeWithSubfoldersMatchesYamlAndSortsByCodePoint) {
    TempDir dir;
    // Letter case does not matter for the extension, a bare ".md" matches too, and the type "yaml"
    // also takes in .yml files.
    for (const char* name : {"alpha.md", "Zeta.MD", "sub2.md", "sub/x.md", "sub/deep/conf.yml",
                             "c.yaml", ".md", "notes.txt", "sub/skip.py"})
        dir.write(name, "");
    QDir().mkpath(dir.file("empty"));
    // A link to a folder is not followed (here it would loop forever).
    ASSERT_TRUE(QFile::link(dir.path(), dir.file("sub/loop")));
    // Unlike a link to a folder, a link to a file is collected, under its own name.
    ASSERT_TRUE(QFile::link(dir.file("alpha.md"), dir.file("link.md")));

    const CollectedFiles got = expect_files(get_file_list(dir.path(), {"md", "yaml"}, true));
    QStringList names;
    for (const QString& path : got.files)
        names << QDir(dir.path()).relativeFilePath(path);
    // Plain code point order puts "." before "Z" and "Z" before "a". It also puts sub/x.md ahead
    // of sub2.md, because "/" (0x2F) is smaller than "2" (0x32).
    EXPECT_EQ(names, QStringList({".md", "Zeta.MD", "alpha.md", "c.yaml", "link.md",
                                  "sub/deep/conf.yml", "sub/x.md", "sub2.md"}));
    EXPECT_EQ(got.log_messages[0], "Selected file types: md, yaml");
    // The two are notes.txt and sub/skip.py; folders are not counted when subfolders are walked.
    EXPECT_EQ(got.log_messages[1], "Filtered out 2 files not matching types");
    EXPECT_EQ(got.log_messages[2], "Collected files: " + names.join(", "));
}

TEST(FileCollection, UserSelectedModeFiltersTheGivenPaths) {
    TempDir dir;
    const QString b = dir.write("b.py", "");
    const QString a = dir.write("a.py", "");
    const QString txt = dir.write("n.txt", "");
    QDir().mkpath(dir.file("folder.py"));
    // Three of the six entries drop out: n.txt has the wrong type, gone.py does not exist and
    // folder.py is a folder. The first log line keeps the order given here, while the result is
    // sorted.
    const QStringList selected = {b, a, txt, dir.file("gone.py"), dir.file("folder.py"), a};

    const CollectedFiles got = expect_files(get_file_list(dir.path(), {"py"}, false, selected));
    EXPECT_EQ(got.files, QStringList({a, a, b})); // duplicates kept, side by side
    EXPECT_EQ(got.log_messages, QStringList({"Using user-selected files: b.py, a.py, a.py",
                                             "Filtered out 3 files not matching types",
                                             "Collected files: a.py, a.py, b.py"}));
}

TEST(FileCollection, FailuresAreNeverFileLists) {
    TempDir dir;
    dir.write("only.txt", "");
    const QString missing = dir.file("missing");
    // An empty type list is an error of its own only when the folder is searched. With chosen
    // paths, as in the last case, it just matches nothing.
    const struct {
        FileListOutcome outcome;
        QString message;
    } cases[] = {
        {get_file_list(missing, {"md"}, true), "Error: Folder '" + missing + "' does not exist"},
        {get_file_list(dir.path(), {}, false), "Error: No file types selected"},
        {get_file_list(dir.path(), {"md"}, true),
         "No matching files found in '" + dir.path() + "'"},
        {get_file_list(dir.path(), {}, false, {dir.file("only.txt")}),
         "No matching files found in '" + dir.path() + "'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(expect_failure(c.outcome), c.message);
}

TEST(FileCollection, UnreadableFoldersArePassedOverOrReported) {
    TempDir dir;
    const QString top = dir.write("top.md", "");
    dir.write("closed/hidden.md", "");
    for (const QString& path : {dir.path(), top})
        ::chmod(QFile::encodeName(path).constData(), 0755);
    ::chmod(QFile::encodeName(dir.file("closed")).constData(), 0000);
    // The lambda reports through its return value, 0 for the expected outcome. In a walk the
    // closed folder is passed over and top.md is still found.
    const int walked = testing::run_unprivileged([&] {
        const auto outcome = get_file_list(dir.path(), {"md"}, true);
        const auto* got = std::get_if<CollectedFiles>(&outcome);
        return got && got->files == QStringList({top}) ? 0 : 1;
    });
    EXPECT_EQ(walked, 0);
    // When the closed folder is itself the one to list, there is nothing to fall back on and the
    // outcome is a failure.
    const int listed = testing::run_unprivileged([&] {
        const auto outcome = get_file_list(dir.file("closed"), {"md"}, false);
        const auto* failure = std::get_if<CollectionFailure>(&outcome);
        return failure && failure->message ==
                              "Error: [Errno 13] Permission denied: '" + dir.file("closed") + "'"
                   ? 0
                   : 1;
    });
    EXPECT_EQ(listed, 0);
    ::chmod(QFile::encodeName(dir.file("closed")).constData(), 0755);
}

} // namespace
} // namespace vantrel
