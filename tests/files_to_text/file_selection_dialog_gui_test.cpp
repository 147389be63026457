/*
 * Drives the file selection dialog through its check boxes and buttons and compares the resulting
 * path list. Each test builds a small folder tree first, because the dialog lists the folder while
 * it is being constructed. Items are found by their visible text, in which folders carry the
 * suffix " (folder)". A result without a value means that the dialog was cancelled or is still
 * open, while an empty list means OK with nothing to convert.
 */
#include "files_to_text/file_selection_dialog.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <unistd.h>

namespace vantrel {
namespace {

using testing::TempDir;

QStringList item_texts(const FileSelectionDialog& dialog) {
    QStringList texts;
    for (const SelectionItem& item : dialog.selected_items)
        texts.append(item.check_box->text());
    return texts;
}

// The text must match exactly, suffix included. If nothing matches, a failure is recorded and the
// first item is returned, so the dialog must hold at least one item.
SelectionItem& item_named(FileSelectionDialog& dialog, const QString& text) {
    for (SelectionItem& item : dialog.selected_items) {
        if (item.check_box->text() == text)
            return item;
    }
    ADD_FAILURE() << "no item " << text.toStdString();
    return dialog.selected_items.front();
}

// Sends a real mouse click instead of setting the state. The point lies half the box's height in
// from the left edge, for example (10, 10) at a height of 20, which hits the indicator; the middle
// of a stretched box could lie beyond its label.
void click(QCheckBox* box) {
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->height() / 2, box->height() / 2));
}

// Presses the first button with this text. click() runs the connected handlers before it returns,
// so the dialog's state can be checked directly afterwards.
void click_button(FileSelectionDialog& dialog, const QString& text) {
    for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
        if (button->text() == text) {
            button->click();
            return;
        }
    }
    ADD_FAILURE() << "no button " << text.toStdString();
}

// docs/guide.md, docs/img/logo.png, src/main.py, Zeta/, A.md, b.txt
void make_tree(const TempDir& dir) {
    // Zeta stays empty, so ticking it adds no file. Its capital letter, like that of A.md, shows
    // whether sorting ignores case.
    dir.write("b.txt", "b");
    dir.write("A.md", "a");
    dir.write("docs/guide.md", "g");
    dir.write("docs/img/logo.png", "p");
    dir.write("src/main.py", "def main():\n    pass\n");
    QDir(dir.path()).mkdir("Zeta");
}

TEST(FileSelectionDialogTest, ListsFoldersFirstThenFilesByLowerCasePath) {
    TempDir dir;
    make_tree(dir);
    struct Case {
        bool subdirs;
        QStringList texts;
    };
    // Lower-casing puts Zeta after src, where plain code point order would put it first. With
    // subfolders the files are sorted by their whole relative path, so b.txt precedes
    // docs/guide.md.
    const Case cases[] = {
        {false, {"docs (folder)", "src (folder)", "Zeta (folder)", "A.md", "b.txt"}},
        {true,
         {"docs (folder)", "docs/img (folder)", "src (folder)", "Zeta (folder)", "A.md", "b.txt",
          "docs/guide.md", "docs/img/logo.png", "src/main.py"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subdirs);
        FileSelectionDialog dialog(nullptr, dir.path(), c.subdirs);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Select Files and Folders"));
        EXPECT_EQ(item_texts(dialog), c.texts);
        for (const SelectionItem& item : dialog.selected_items)
            EXPECT_FALSE(item.check_box->isChecked());
        EXPECT_EQ(dialog.method_texts(), QStringList{"No file selected"});
        dialog.cancel();
    }
}

TEST(FileSelectionDialogTest, RespectingGitignoreListsAndExpandsOnlyWhatTheJobWouldSee) {
    TempDir dir;
    make_tree(dir);
    dir.write(".gitignore", "*.png\nZeta/\nb.txt\n");
    dir.write(".git/HEAD", "ref: refs/heads/main\n");
    struct Case {
        bool subdirs;
        QStringList texts;
    };
    // The folder .git is left out although no rule names it. docs/img stays in the list even
    // though its only file is ignored, because "*.png" does not match the folder itself.
    const Case cases[] = {
        {false, {"docs (folder)", "src (folder)", ".gitignore", "A.md"}},
        {true,
         {"docs (folder)", "docs/img (folder)", "src (folder)", ".gitignore", "A.md",
          "docs/guide.md", "src/main.py"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subdirs);
        FileSelectionDialog dialog(nullptr, dir.path(), c.subdirs, true);
        EXPECT_EQ(item_texts(dialog), c.texts);
        // A ticked folder stands for its files that git does not ignore.
        item_named(dialog, "docs (folder)").check_box->setChecked(true);
        click_button(dialog, "OK");
        ASSERT_TRUE(dialog.result.has_value());
        // Both cases give the same single file for different reasons: without subfolders docs/img
        // is not entered, and with them logo.png is ignored.
        EXPECT_EQ(*dialog.result, QStringList{dir.file("docs/guide.md")});
    }
}

TEST(FileSelectionDialogTest, OkExpandsTickedFoldersAndKeepsDuplicates) {
    TempDir dir;
    make_tree(dir);
    const QString root = dir.path();
    {
        // With subfolders a ticked folder stands for every file below it.
        FileSelectionDialog dialog(nullptr, root, true);
        item_named(dialog, "docs (folder)").check_box->setChecked(true);
        item_named(dialog, "docs/guide.md").check_box->setChecked(true);
        item_named(dialog, "A.md").check_box->setChecked(true);
        click_button(dialog, "OK");
        ASSERT_TRUE(dialog.result.has_value());
        // The result follows the order of the items, not the order of ticking. The folder docs
        // comes first and yields two files, then A.md, then docs/guide.md a second time through
        // its own tick.
        const QStringList expected{root + "/docs/guide.md", root + "/docs/img/logo.png",
                                   root + "/A.md", root + "/docs/guide.md"};
        EXPECT_EQ(*dialog.result, expected);
        EXPECT_TRUE(dialog.is_finished());
        EXPECT_FALSE(dialog.isVisible());
    }
    {
        // Without, only the regular files directly inside it.
        FileSelectionDialog dialog(nullptr, root, false);
        item_named(dialog, "docs (folder)").check_box->setChecked(true);
        click_button(dialog, "OK");
        ASSERT_TRUE(dialog.result.has_value());
        EXPECT_EQ(*dialog.result, QStringList{root + "/docs/guide.md"});
    }
}

TEST(FileSelectionDialogTest, OkCancelAndTitleBarClose) {
    TempDir dir;
    make_tree(dir);
    struct Case {
        const char* name;
        std::function<void(FileSelectionDialog&)> act;
        std::optional<QStringList> result;
    };
    // The first two cases end with OK and give a list, though an empty one. The last two tick
    // everything and then leave the dialog, which must discard the ticks and give no value.
    const Case cases[] = {
        {"nothing ticked", [](FileSelectionDialog& d) { click_button(d, "OK"); }, QStringList{}},
        {"select all then deselect all",
         [](FileSelectionDialog& d) {
             click_button(d, "Select All");
             click_button(d, "Deselect All");
             click_button(d, "OK");
         },
         QStringList{}},
        {"cancel after ticking",
         [](FileSelectionDialog& d) {
             click_button(d, "Select All");
             click_button(d, "Cancel");
         },
         std::nullopt},
        {"title-bar close",
         [](FileSelectionDialog& d) {
             click_button(d, "Select All");
             d.close();
         },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileSelectionDialog dialog(nullptr, dir.path(), false);
        // get_result waits with the event loop running until the dialog ends.
        QTimer::singleShot(0, &dialog, [&] { c.act(dialog); });
        // The zero timer cannot fire until this call runs the event loop, so the action takes
        // place while get_result is waiting. Acting before the call would leave the waiting itself
        // untested.
        EXPECT_EQ(dialog.get_result(), c.result);
        EXPECT_TRUE(dialog.is_finished());
    }
}

TEST(FileSelectionDialogTest, SelectAllTicksEveryItemWithoutTouchingTheMethodPane) {
    TempDir dir;
    make_tree(dir);
    FileSelectionDialog dialog(nullptr, dir.path(), true);
    click_button(dialog, "Select All");
    for (const SelectionItem& item : dialog.selected_items)
        EXPECT_TRUE(item.check_box->isChecked());
    EXPECT_EQ(dialog.method_texts(), QStringList{"No file selected"});
    click_button(dialog, "OK");
    // Nine paths in all: docs gives 2, docs/img 1, src 1 and Zeta none, followed by the five files
    // listed on their own.
    EXPECT_EQ(dialog.result->size(), 3 + 3 + 3); // folders' files, then the files again
    dialog.cancel();
}

TEST(FileSelectionDialogTest, ClickingAnItemShowsThePythonFilesFunctions) {
    TempDir dir;
    dir.write("classy.PY", "class K:\n    def a(self):\n        pass\n\n    def b(self):\n"
                           "        pass\n\ndef c():\n    pass\n");
    dir.write("broken.py", "def f(:\n    pass\n");
    // The explicit length carries the zero byte into the file. Without it the array would end just
    // before that byte, after 18 characters, and the file would be valid Python.
    dir.write("nul.py", QByteArray("def f():\n    x = 1\0\n", 21));
    dir.write("empty.py", "x = 1\n");
    // The byte 0xE9 is not valid UTF-8 here; the coding line is what makes it readable as é.
    dir.write("latin.py", "# -*- coding: latin-1 -*-\ndef caf\xe9():\n    pass\n");
    dir.write("notes.txt", "def a():\n    pass\n");
    // A folder whose name ends in .py must not be parsed as a Python file.
    QDir(dir.path()).mkdir("pkg.py");
    FileSelectionDialog dialog(nullptr, dir.path(), false);
    struct Case {
        const char* item;
        QStringList pane;
    };
    // All cases run on one dialog, so each click also has to replace what the previous one left in
    // the pane.
    const Case cases[] = {
        {"classy.PY", {"c (Lines 8-9)", "a (Lines 2-3)", "b (Lines 5-6)"}},
        {"broken.py",
         {"Syntax error in file: invalid syntax (<unknown>, line 1); methods unavailable"}},
        {"nul.py", {"Error reading file: source code string cannot contain null bytes"}},
        {"empty.py", {"No methods found"}},
        {"latin.py", {QString::fromUtf8("caf\u00e9 (Lines 2-3)")}},
        {"notes.txt", {"No file selected or not a Python file"}},
        {"pkg.py (folder)", {"No file selected or not a Python file"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        QCheckBox* box = item_named(dialog, c.item).check_box;
        const bool was_checked = box->isChecked();
        click(box);
        EXPECT_NE(box->isChecked(), was_checked);
        EXPECT_EQ(dialog.method_texts(), c.pane);
    }
    // Unticking by a second click still shows the functions.
    QCheckBox* classy = item_named(dialog, "classy.PY").check_box;
    // The loop ticked this box once, so this click clears it. The pane follows the item that was
    // clicked, not its tick.
    click(classy);
    EXPECT_FALSE(classy->isChecked());
    EXPECT_EQ(dialog.method_texts().size(), 3);
    EXPECT_EQ(dialog.current_file, dir.file("classy.PY"));
    dialog.cancel();
}

TEST(FileSelectionDialogTest, MissingFolderShowsAnErrorAndOkGivesAnEmptyList) {
    TempDir dir;
    FileSelectionDialog dialog(nullptr, dir.file("absent"), true);
    EXPECT_TRUE(dialog.selected_items.empty());
    QStringList labels;
    // The message appears as a label in the right-hand frame, and the item list stays empty.
    for (QLabel* label : dialog.right_frame->findChildren<QLabel*>())
        labels.append(label->text());
    EXPECT_TRUE(labels.contains("Error: Folder does not exist"));
    click_button(dialog, "OK");
    // OK on a dialog without items is still an answer: an empty list, not the missing value that
    // cancelling gives.
    EXPECT_EQ(dialog.result, QStringList{});
}

TEST(FileSelectionDialogTest, UnlistableFolderTickedWithoutSubfoldersKeepsTheDialogOpen) {
    // Root can list a folder whatever its mode, so the refusal tested below would not occur.
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop root";
    TempDir dir;
    dir.write("locked/secret.txt", "s");
    FileSelectionDialog dialog(nullptr, dir.path(), false);
    // Taken away only after the dialog has listed the tree, so the folder is offered as an item
    // and the trouble starts when OK tries to expand it.
    QFile::setPermissions(dir.file("locked"), QFileDevice::Permissions());
    item_named(dialog, "locked (folder)").check_box->setChecked(true);
    click_button(dialog, "OK");
    // A folder that cannot be expanded must not turn into a shorter list: OK leaves the dialog
    // open and sets no result, and Cancel still ends it.
    EXPECT_FALSE(dialog.is_finished());
    EXPECT_FALSE(dialog.result.has_value());
    click_button(dialog, "Cancel");
    EXPECT_TRUE(dialog.is_finished());
    // Gives the owner access again, without which the folder's contents could not be listed or
    // removed.
    QFile::setPermissions(dir.file("locked"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace
} // namespace vantrel
