#pragma once

#include "file_editor/file_editor_tab.h"
#include "support/app_fixture.h"

#include <QApplication>
#include <QListWidget>
#include <QMainWindow>
#include <QStringList>
#include <QTabWidget>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace vantrel::testing {

// An application with the editor's state at hand, and its file list filled and
// picked from as a user does.
struct EditorFixture : AppFixture {
    FileEditorState& s = *app->file_editor;

    // Registers files through the Add Files dialog and rebuilds the list.
    void add(const QStringList& paths) {
        desktop.files_answers.push_back(paths);
        add_files_for_editor(*app);
    }
    // Selects one row of the file list alone, which loads its file.
    void select_file(int row) {
        s.file_listbox->clearSelection();
        s.file_listbox->item(row)->setSelected(true);
    }
};

// The same on the shown and active window, with the editor's tab in front, for
// tests that type and click.
struct ShownEditorFixture : EditorFixture {
    ShownEditorFixture() {
        root.show();
        app->tab_view->setCurrentIndex(4);
        QApplication::setActiveWindow(&root);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&root));
    }
};

} // namespace vantrel::testing
