/*
 * Drives the real Qt save dialog without a user: a queued callback inspects the open dialog and
 * cancels it.
 */
#include "desktop/qt_desktop.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QDirIterator>
#include <QFileDialog>
#include <QTimer>

#include <gtest/gtest.h>

using vantrel::testing::TempDir;

namespace {

// The save dialog opens on the requested filter, and closing it leaves no settings
// file behind in the user's configuration folder.
TEST(QtDesktop, SaveDialogShowsTheChosenFilterAndKeepsNoSettings) {
    TempDir config;
    // Qt keeps its settings below this folder on Unix, so it must be redirected before the dialog
    // exists.
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    vantrel::QtDesktop desktop;
    vantrel::FileDialogOptions options;
    options.title = "Save image as";
    options.filters = {{"PNG", "*.png"}, {"JPG", "*.jpg"}, {"All files", "*.*"}};
    options.selected_filter = "JPG";
    options.initial_dir = config.path();

    QString shown_filter;
    // save_file blocks until the dialog closes. The callback is queued beforehand and runs inside
    // the dialog's own event loop.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        shown_filter = dialog->selectedNameFilter();
        dialog->reject();
    });
    EXPECT_TRUE(desktop.save_file(options).isEmpty());
    EXPECT_EQ(shown_filter, "JPG (*.jpg)");

    QDirIterator files(config.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                       QDirIterator::Subdirectories);
    // The message is evaluated only on failure, when there is an entry to name.
    EXPECT_FALSE(files.hasNext()) << files.next().toStdString();
}

} // namespace
