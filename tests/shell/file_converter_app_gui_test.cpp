#include "shell/app_log.h"
#include "shell/app_paths.h"
#include "support/app_fixture.h"

#include <QLabel>
#include <QProcess>
#include <QTabWidget>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using vantrel::testing::AppFixture;
using vantrel::testing::TempDir;

TEST(Shell, WindowTabsAndBanner) {
    const QString log_path = vantrel::get_log_path("shell_gui_test.log");
    QFile::remove(log_path);
    vantrel::app_logger().configure(log_path);

    testing::internal::CaptureStdout();
    AppFixture f;
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(f.root.windowTitle(), "Vantrel File Manager");
    EXPECT_EQ(f.root.size(), QSize(700, 600));
    ASSERT_EQ(f.app->tab_view->count(), 5);
    const QStringList titles = {"Files to Text", "Text to PDF", "Image Converter", "Stopwatch",
                                "File Editor"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(f.app->tab_view->tabText(i), titles[i]);
    EXPECT_EQ(f.app->tab_view->currentIndex(), 0);
    EXPECT_TRUE(f.app->files_to_text && f.app->text_to_pdf && f.app->image_converter &&
                f.app->stopwatch && f.app->file_editor)
        << "every set-up function ran";
    EXPECT_TRUE(f.app->output_files.isEmpty());

    // Missing icon: one ERROR record and the developer line on standard output.
    const QString log = QString::fromUtf8(TempDir::read(log_path));
    EXPECT_EQ(log.count(" - ERROR - Failed to set window icon: "), 1) << log.toStdString();
    EXPECT_NE(out.find("Warning: Could not load icon.ico. Ensure it exists in " +
                       f.tmp.file("program").toStdString() + "."),
              std::string::npos);

    EXPECT_EQ(f.app->banner_title_label->text(), "Vantrel File Manager");
    EXPECT_EQ(f.app->banner_promo_label->text(), "Buy Vantrel's Kelpwise here:");
    EXPECT_EQ(f.app->banner_link_label->text(), vantrel::PROMO_LINK_HOST);
    EXPECT_TRUE(QString(vantrel::PROMO_LINK_URL).startsWith("https://"));

    QTest::mouseClick(f.app->banner_title_label, Qt::LeftButton);
    QTest::mouseClick(f.app->banner_promo_label, Qt::LeftButton);
    QTest::mouseClick(f.app->banner_link_label, Qt::RightButton);
    EXPECT_TRUE(f.desktop.opened_urls.isEmpty());
    QTest::mouseClick(f.app->banner_link_label, Qt::LeftButton);
    EXPECT_EQ(f.desktop.opened_urls, QStringList{vantrel::PROMO_LINK_URL});
    QTest::mouseClick(f.app->banner_link_label, Qt::LeftButton);
    EXPECT_EQ(f.desktop.opened_urls.size(), 2) << "once per click";
}

TEST(Shell, IconBesideTheProgramIsUsed) {
    TempDir program;
    QFile::copy(QString(VANTREL_SOURCE_DIR) + "/resources/icon.ico", program.file("icon.ico"));
    vantrel::testing::FakeDesktop desktop;
    QMainWindow root;
    vantrel::AppOptions options;
    options.program_dir = program.path();
    options.db_path = program.file("db.sqlite");
    testing::internal::CaptureStdout();
    vantrel::FileConverterApp app(root, desktop, options);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(root.windowIcon().isNull());
}

TEST(Shell, GarbageRegistryEndsStartUpWithStatusOne) {
    TempDir appdata;
    appdata.write("VantrelFileManager/file_manager.db", QByteArray(2048, '\x7f'));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LOCALAPPDATA", appdata.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(env);
    child.start(qEnvironmentVariable("VANTREL_APP"), {});
    ASSERT_TRUE(child.waitForFinished(30000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 1);
    QStringList lines = QString::fromUtf8(TempDir::read(appdata.file("VantrelFileManager/app.log")))
                            .split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().contains(" - ERROR - Application failed to start: "))
        << lines.last().toStdString();
}
