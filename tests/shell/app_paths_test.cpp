/*
 * Checks where the data folder lies, when it is created and what the database and log paths look
 * like. The tests steer the lookup through environment variables alone and point them into a
 * temporary directory, while a guard puts the old values back at scope end. The path functions are
 * called again after each change, so they must read the environment and the disk anew each time.
 */
#include "shell/app_paths.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using vantrel::testing::TempDir;

namespace {

// Sets an environment variable for one test and restores it afterwards.
class EnvGuard {
public:
    // Whether the variable was set is kept apart from its value, because qgetenv gives an empty
    // array both for an unset variable and for an empty one.
    explicit EnvGuard(const char* name) : name_(name), had_(qEnvironmentVariableIsSet(name)) {
        if (had_)
            old_ = qgetenv(name);
    }
    ~EnvGuard() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the guard; string literals do.
    const char* name_;
    bool had_;
    QByteArray old_;
};

} // namespace

TEST(AppPaths, DataDirectoryFollowsLocalAppDataOrFallsBackToHome) {
    EnvGuard local("LOCALAPPDATA");
    EnvGuard home("HOME");
    TempDir tmp;
    // The fallback cases create folders below HOME, so it must point into the temporary directory
    // first.
    qputenv("HOME", tmp.file("home").toUtf8());

    struct Case {
        const char* name;
        std::optional<QString> localappdata;
        QString expected;
    };
    const Case cases[] = {
        {"set", tmp.file("local"), tmp.file("local/VantrelFileManager")},
        {"empty", QString(), tmp.file("home/AppData/Local/VantrelFileManager")},
        {"unset", std::nullopt, tmp.file("home/AppData/Local/VantrelFileManager")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.localappdata)
            qputenv("LOCALAPPDATA", c.localappdata->toUtf8());
        else
            qunsetenv("LOCALAPPDATA");
        EXPECT_EQ(vantrel::get_app_data_dir(), c.expected);
        EXPECT_TRUE(QFileInfo(c.expected).isDir()) << "created with its parents";
        EXPECT_EQ(vantrel::get_db_path(), c.expected + "/file_manager.db");
        EXPECT_EQ(vantrel::get_log_path(), c.expected + "/app.log");
        EXPECT_EQ(vantrel::get_log_path("other.log"), c.expected + "/other.log");
        EXPECT_FALSE(QFileInfo::exists(c.expected + "/app.log")) << "paths only, no file opened";
    }
}

TEST(AppPaths, DeletedDirectoryIsCreatedAgainAndABlockingFileIsAnError) {
    EnvGuard local("LOCALAPPDATA");
    TempDir tmp;
    qputenv("LOCALAPPDATA", tmp.path().toUtf8());
    const QString dir = vantrel::get_app_data_dir();
    ASSERT_TRUE(QDir(dir).removeRecursively());
    // Asking for the database path alone must bring the removed folder back.
    EXPECT_EQ(vantrel::get_db_path(), dir + "/file_manager.db");
    EXPECT_TRUE(QFileInfo(dir).isDir());

    // The folder has to go first, since the file written next takes its very name.
    ASSERT_TRUE(QDir(dir).removeRecursively());
    tmp.write("VantrelFileManager", "a file in the way");
    EXPECT_THROW(vantrel::get_app_data_dir(), std::runtime_error);
}
