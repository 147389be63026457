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
    // Set at once, or (deferred) right after the first paint.
    for (const bool deferred : {false, true}) {
        SCOPED_TRACE(deferred ? "deferred" : "at once");
        TempDir program;
        QFile::copy(QString(VANTREL_SOURCE_DIR) + "/resources/icon.ico", program.file("icon.ico"));
        vantrel::testing::FakeDesktop desktop;
        QMainWindow root;
        vantrel::AppOptions options;
        options.program_dir = program.path();
        options.db_path = program.file("db.sqlite");
        options.defer_hidden_tabs = deferred;
        testing::internal::CaptureStdout();
        vantrel::FileConverterApp app(root, desktop, options);
        EXPECT_EQ(root.windowIcon().isNull(), deferred);
        root.show();
        QTRY_VERIFY(app.all_tabs_set_up());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_FALSE(root.windowIcon().isNull());
    }
}

namespace {

// Runs the window program offscreen on the data directory in `appdata` until it
// ends by itself; returns its exit code (-1 for a crash) and standard output.
std::pair<int, QByteArray> run_program(const TempDir& appdata, bool exit_after_first_paint) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LOCALAPPDATA", appdata.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    if (exit_after_first_paint)
        env.insert("VANTREL_EXIT_AFTER_FIRST_PAINT", "1");
    child.setProcessEnvironment(env);
    child.start(qEnvironmentVariable("VANTREL_APP"), {});
    EXPECT_TRUE(child.waitForFinished(30000));
    const int code = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    return {code, child.readAllStandardOutput()};
}

} // namespace

TEST(Shell, GarbageRegistryEndsStartUpWithStatusOne) {
    TempDir appdata;
    appdata.write("VantrelFileManager/file_manager.db", QByteArray(2048, '\x7f'));
    EXPECT_EQ(run_program(appdata, false).first, 1);
    QStringList lines = QString::fromUtf8(TempDir::read(appdata.file("VantrelFileManager/app.log")))
                            .split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().contains(" - ERROR - Application failed to start: "))
        << lines.last().toStdString();
}

namespace {

// Which tabs have their state record, in tab order.
std::vector<bool> tabs_set_up(const vantrel::FileConverterApp& app) {
    return {bool(app.files_to_text), bool(app.text_to_pdf), bool(app.image_converter),
            bool(app.stopwatch), bool(app.file_editor)};
}

// The shown page (the tab bar shows which window has the focus).
QImage page_when_exposed(AppFixture& f) {
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&f.root));
    return f.app->tab_view->currentWidget()->grab().toImage();
}

} // namespace

TEST(Shell, TabShownBeforeItsDeferredSetUpIsComplete) {
    for (int index = 1; index < 5; ++index) {
        SCOPED_TRACE(index);
        AppFixture eager;
        eager.root.setAttribute(Qt::WA_ShowWithoutActivating);
        eager.app->tab_view->setCurrentIndex(index);
        eager.root.show();

        AppFixture lazy(true);
        lazy.root.setAttribute(Qt::WA_ShowWithoutActivating);
        EXPECT_EQ(tabs_set_up(*lazy.app), std::vector<bool>({true, false, false, false, false}))
            << "only the first tab before the first paint";
        // Switched while on screen, before anything was painted.
        lazy.root.show();
        lazy.app->tab_view->setCurrentIndex(index);
        std::vector<bool> expected(5, false);
        for (int i = 0; i <= index; ++i)
            expected[i] = true;
        EXPECT_EQ(tabs_set_up(*lazy.app), expected) << "set up in tab order through the shown one";

        // Pixel for pixel the page that was built at start.
        const QImage want = page_when_exposed(eager);
        const QImage got = page_when_exposed(lazy);
        EXPECT_GT(got.height(), 400);
        EXPECT_TRUE(got == want);
    }
}

TEST(Shell, DeferredTabsAreSetUpAfterTheFirstPaint) {
    AppFixture f(true);
    f.root.show();
    QTRY_VERIFY(f.app->all_tabs_set_up());
    EXPECT_EQ(f.app->tab_view->currentIndex(), 0) << "the first tab stays shown";
    // The editor's close guard came with it and lets an unchanged editor close.
    f.root.close();
    EXPECT_FALSE(f.root.isVisible());
}

TEST(Shell, ClosingBeforeTheDeferredSetUpIsClean) {
    {
        AppFixture f(true);
        f.root.show();
        f.root.close(); // before the first paint: no close guard yet
        EXPECT_FALSE(f.root.isVisible());
        f.app.reset();    // the app goes first, as in main
        QTest::qWait(50); // nothing deferred runs on the gone app
    }
    // The program quitting at its first paint, with four set-ups still to run.
    TempDir appdata;
    const auto [code, out] = run_program(appdata, true);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(out.startsWith("first paint after ")) << out.toStdString();
}
