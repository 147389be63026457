/*
 * Drives the editor tab the way a user does, with key presses, list selections and window resizes,
 * and checks what ends up on disk, in the widgets and in the record of dialogs. A test writes
 * files to a temporary folder, adds them to the list and selects one to load it; where a dialog
 * needs a particular answer, that answer is queued on the desktop object before the action that
 * asks. The first tests cover edits that could be lost, then come the shortcuts, and the rest
 * cover dialog options and layout. Tests that resize the window let pending events run before they
 * measure.
 */
#include "file_editor/file_editor_tab.h"
#include "file_editor/line_number_widget.h"
#include "file_editor/text_area_widget.h"
#include "support/editor_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace vantrel;
using vantrel::testing::ShownEditorFixture;
using vantrel::testing::TempDir;

namespace {

struct Editor : ShownEditorFixture {
    int selected_row() const {
        const auto items = s.file_listbox->selectedItems();
        return items.isEmpty() ? -1 : s.file_listbox->row(items.first());
    }
    void type(const QString& keys) {
        s.content_text->setFocus();
        QTest::keyClicks(s.content_text, keys);
    }
    // Only the save question is gathered, as "title: message", so an empty list means that no such
    // question came up, whatever other dialogs were shown.
    QStringList questions() const {
        QStringList out;
        for (const auto& c : desktop.of_kind("save_discard_cancel"))
            out << c.title + ": " + c.message;
        return out;
    }
};

enum class Action { Switch, Remove, Close };

// One row of the table below: how the text is left, what the user answers, and the name that gtest
// appends to the test.
struct UnsavedCase {
    Action action;
    SaveChoice answer;
    const char* name;
};

class UnsavedChanges : public ::testing::TestWithParam<UnsavedCase> {};

} // namespace

// Every way of leaving an edited text asks first; Save writes it, Discard drops
// it, Cancel leaves text, file, window and list selection as they were.
TEST_P(UnsavedChanges, AskSaveDiscardCancel) {
    const UnsavedCase c = GetParam();
    Editor f;
    const QString a = f.tmp.write("a.txt", "alpha\n");
    const QString b = f.tmp.write("b.txt", "beta\n");
    f.add({a, b});
    f.select_file(0);
    f.s.content_text->moveCursor(QTextCursor::End);
    f.type("typed");
    ASSERT_TRUE(has_unsaved_changes(*f.app));

    // The action asks from inside its own call, so the answer has to be waiting before it starts.
    f.desktop.save_choice_answers.push_back(c.answer);
    bool closed = false;
    switch (c.action) {
    case Action::Switch:
        f.select_file(1);
        break;
    case Action::Remove:
        remove_selected_files(*f.app);
        break;
    case Action::Close:
        closed = f.root.close();
        break;
    }
    EXPECT_EQ(f.questions(), QStringList({"Warning: Save changes to a.txt?"}));
    // Typing came after the final line break, so Save yields "alpha\ntyped" with no line break
    // added. The file is read after Remove too: removal takes it off the list and leaves it on
    // disk.
    EXPECT_EQ(TempDir::read(a), c.answer == SaveChoice::Save ? "alpha\ntyped" : "alpha\n");
    if (c.answer == SaveChoice::Cancel) {
        EXPECT_EQ(f.s.content_text->text(), "alpha\ntyped");
        EXPECT_EQ(f.s.current_file_path, a);
        // For Switch, select_file(1) had already moved the selection to row 1, so Cancel has to
        // move it back to 0.
        EXPECT_EQ(f.selected_row(), 0) << "the list still selects the shown file";
        EXPECT_EQ(f.s.file_listbox->count(), 2);
        EXPECT_FALSE(closed);
        EXPECT_TRUE(has_unsaved_changes(*f.app));
        return;
    }
    // Closing with Discard leaves the text as it was; the window is gone.
    if (c.action != Action::Close) {
        EXPECT_FALSE(has_unsaved_changes(*f.app));
    }
    switch (c.action) {
    case Action::Switch:
        EXPECT_EQ(f.s.content_text->text(), "beta\n");
        EXPECT_EQ(f.selected_row(), 1);
        break;
    case Action::Remove:
        EXPECT_EQ(f.s.content_text->text(), "");
        EXPECT_EQ(f.s.file_listbox->count(), 1);
        EXPECT_EQ(f.s.editor_status_label->text(), "Removed a.txt");
        break;
    case Action::Close:
        EXPECT_TRUE(closed);
        break;
    }
}

// Three actions times three answers give nine cases. The last field becomes the test's name, so it
// must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Editor, UnsavedChanges,
    ::testing::Values(UnsavedCase{Action::Switch, SaveChoice::Save, "SwitchSave"},
                      UnsavedCase{Action::Switch, SaveChoice::Discard, "SwitchDiscard"},
                      UnsavedCase{Action::Switch, SaveChoice::Cancel, "SwitchCancel"},
                      UnsavedCase{Action::Remove, SaveChoice::Save, "RemoveSave"},
                      UnsavedCase{Action::Remove, SaveChoice::Discard, "RemoveDiscard"},
                      UnsavedCase{Action::Remove, SaveChoice::Cancel, "RemoveCancel"},
                      UnsavedCase{Action::Close, SaveChoice::Save, "CloseSave"},
                      UnsavedCase{Action::Close, SaveChoice::Discard, "CloseDiscard"},
                      UnsavedCase{Action::Close, SaveChoice::Cancel, "CloseCancel"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EditorUnsaved, ContentDecidesAndTheMarkerFollows) {
    Editor f;
    const QString a = f.tmp.write("a.txt", "alpha\n");
    const QString b = f.tmp.write("b.txt", "beta\n");
    f.add({a, b});
    f.select_file(0);
    EXPECT_EQ(f.s.open_file_label->text(), "Open: a.txt \u2014 UTF-8, LF");
    EXPECT_EQ(f.app->root->windowTitle(), "Vantrel File Manager");

    // A letter typed and deleted again leaves nothing to save, though the
    // text area's modified flag stays set.
    f.type("x");
    // Pending events run before each look at the label, so an update that the edit only queued has
    // been carried out.
    QCoreApplication::processEvents();
    EXPECT_EQ(f.s.open_file_label->text(), "Unsaved: a.txt \u2014 UTF-8, LF");
    QTest::keyClick(f.s.content_text, Qt::Key_Backspace);
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.s.content_text->is_modified());
    EXPECT_EQ(f.s.open_file_label->text(), "Open: a.txt \u2014 UTF-8, LF");
    // No answer is queued here: leaving the file must not ask at all, even with the modified flag
    // set.
    f.select_file(1);
    EXPECT_TRUE(f.questions().isEmpty());
    EXPECT_EQ(f.s.content_text->text(), "beta\n");

    // Removing a file other than the shown one does not ask.
    f.type("y");
    {
        // With the list's signals blocked, the selection moves to a.txt without the editor loading
        // it, so b.txt with its unsaved "y" stays the shown file while another is selected for
        // removal.
        const QSignalBlocker block(f.s.file_listbox);
        f.s.file_listbox->clearSelection();
        f.s.file_listbox->item(0)->setSelected(true);
    }
    remove_selected_files(*f.app);
    EXPECT_TRUE(f.questions().isEmpty());
    EXPECT_EQ(f.s.editor_status_label->text(), "Removed a.txt");
    EXPECT_EQ(f.s.content_text->text(), "ybeta\n");

    // Ctrl+S saves and the marker goes.
    QTest::keyClick(f.s.content_text, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(TempDir::read(b), "ybeta\n");
    QCoreApplication::processEvents();
    EXPECT_EQ(f.s.open_file_label->text(), "Open: b.txt \u2014 UTF-8, LF");
}

TEST(EditorUnsaved, ALoadedFileIsSavedEvenWhereTheAreaChangesItsText) {
    Editor f;
    // The text area turns U+2029 into a line break: that is no edit of the user's.
    const QString a = f.tmp.write("para.txt", QStringLiteral("one\u2029two\n").toUtf8());
    f.add({a});
    f.select_file(0);
    f.type("x");
    QTest::keyClick(f.s.content_text, Qt::Key_Backspace);
    // After the two keys the area holds "one\ntwo\n", which is not the file's own text. The
    // comparison has to be with what the area made of the file on loading, or this file would
    // count as edited for good.
    EXPECT_FALSE(has_unsaved_changes(*f.app));
}

TEST(EditorUnsaved, AnUntitledTextAsksAndSaveAsCanBeCancelled) {
    Editor f;
    const QString a = f.tmp.write("a.txt", "alpha\n");
    f.add({a});
    // Clearing the selection closes the file but leaves the area usable, so what is typed next
    // belongs to no file and is asked about as Untitled.
    f.s.file_listbox->clearSelection();
    EXPECT_EQ(f.s.open_file_label->text(), "No file open");
    f.type("draft");
    // Save runs Save As; cancelling its dialog keeps the draft and stops the load.
    f.desktop.save_choice_answers.push_back(SaveChoice::Save);
    f.select_file(0);
    EXPECT_EQ(f.questions(), QStringList({"Warning: Save changes to Untitled?"}));
    // One answer leads to a second dialog: Save has no path for an Untitled text, so the save
    // dialog opens once.
    EXPECT_EQ(f.desktop.of_kind("save_file").size(), 1u);
    EXPECT_EQ(f.s.content_text->text(), "draft");
    EXPECT_EQ(f.selected_row(), -1);
}

TEST(EditorKeys, ShortcutsWorkOnlyOnTheEditorTab) {
    Editor f;
    const QString a = f.tmp.write("a.py", "one two one two one\n");
    f.add({a});
    f.select_file(0);
    TextAreaWidget* area = f.s.content_text;

    QTest::keyClick(area, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(f.s.find_entry->hasFocus());
    QTest::keyClicks(f.s.find_entry, "one");
    auto label = [&] { return f.s.match_label->text(); };
    // The text holds "one" three times; Return steps forward to match 1 and then 2, and
    // Shift+Return goes back to 1.
    QTest::keyClick(f.s.find_entry, Qt::Key_Return);
    EXPECT_EQ(label(), "Match 1 of 3");
    QTest::keyClick(f.s.find_entry, Qt::Key_Return);
    EXPECT_EQ(label(), "Match 2 of 3");
    QTest::keyClick(f.s.find_entry, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(label(), "Match 1 of 3");
    // The search wraps at both ends: back from match 1 gives 3, and forward from 3 gives 1.
    QTest::keyClick(f.s.find_entry, Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(label(), "Match 3 of 3");
    QTest::keyClick(f.s.find_entry, Qt::Key_F3);
    EXPECT_EQ(label(), "Match 1 of 3");
    // Ctrl+F again selects the whole entry, so typing replaces it; a new text
    // is searched afresh.
    QTest::keyClick(f.s.find_entry, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(f.s.find_entry, "two");
    // Qt::Key_Enter is the keypad's key, distinct from Qt::Key_Return, so both have to be handled.
    QTest::keyClick(f.s.find_entry, Qt::Key_Enter);
    EXPECT_EQ(label(), "Match 1 of 2");
    QTest::keyClick(f.s.find_entry, Qt::Key_Escape);
    EXPECT_TRUE(area->hasFocus());

    // Typing's own undo and redo stay with the text area.
    area->moveCursor(QTextCursor::End);
    QTest::keyClicks(area, "z");
    QTest::keyClick(area, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(area->text(), "one two one two one\n");
    QTest::keyClick(area, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(area->text(), "one two one two one\nz");

    QTest::keyClick(area, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(TempDir::read(a), "one two one two one\nz");
    EXPECT_EQ(f.s.editor_status_label->text(), "Saved a.py");
    const QString copy = f.tmp.file("copy.py");
    f.desktop.file_answers.push_back(copy);
    QTest::keyClick(area, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(f.s.editor_status_label->text(), "Saved as copy.py");
    QTest::keyClick(area, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(f.desktop.of_kind("open_files").size(), 2u);

    // On another tab the keys do nothing here.
    f.app->tab_view->setCurrentIndex(0);
    // The key goes to the page of the other tab, and the count of open_files dialogs has to stay
    // at the two seen above.
    QTest::keyClick(f.app->tab_view->currentWidget(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(f.desktop.of_kind("open_files").size(), 2u);
}

TEST(EditorView, SaveAsSuggestsTheCurrentFile) {
    Editor f;
    const QString a = f.tmp.write("dir/prog.py", "x = 1\n");
    f.add({a});
    f.select_file(0);
    save_file_as(*f.app);
    const FileDialogOptions o = f.desktop.of_kind("save_file").at(0).options;
    EXPECT_EQ(o.initial_dir, QFileInfo(a).absolutePath());
    EXPECT_EQ(o.initial_file, "prog.py");
    EXPECT_EQ(o.default_extension, ".py");
    EXPECT_EQ(o.filters.size(), 6);
    // The filter follows from the suffix: ".py" picks "Python files", while ".md" further down has
    // no filter of its own and falls back to "All files".
    EXPECT_EQ(o.selected_filter, "Python files");

    const QString b = f.tmp.write("dir/notes.md", "# notes\n");
    f.add({b});
    f.select_file(
        f.s.file_listbox->row(f.s.file_listbox->findItems("notes.md", Qt::MatchContains).at(0)));
    save_file_as(*f.app);
    EXPECT_EQ(f.desktop.of_kind("save_file").at(1).options.selected_filter, "All files");
}

TEST(EditorView, LineNumbersOfFiveAndMoreDigitsFit) {
    Editor f;
    LineNumberWidget* pane = f.s.line_numbers;
    const QFontMetrics metrics(pane->font());
    EXPECT_GE(pane->width(), metrics.horizontalAdvance("0000"));
    for (int lines : {27843, 123456}) {
        // A text has one line more than it has line breaks, so 27842 breaks make 27843 lines.
        f.s.content_text->load_text(QString(lines - 1, QLatin1Char('\n')));
        update_line_numbers(*f.app);
        EXPECT_GE(pane->width(), metrics.horizontalAdvance(QString::number(lines)) + 4) << lines;
    }
}

namespace {

// The scroll area that holds the editor page.
QScrollArea* page_scroller(Editor& f) {
    return qobject_cast<QScrollArea*>(f.app->tab_view->currentWidget());
}

// The part of `w` the user can see without scrolling, in the tab view's coordinates.
bool fully_visible(Editor& f, QWidget* w) {
    const QRect view = f.app->tab_view->currentWidget()->rect();
    // Moved into the page's coordinates, so that it can be compared with the page's own rectangle;
    // mapTo needs the page to be an ancestor of `w`. isVisible() alone would not do, since it
    // stays true for a widget that is scrolled out of view.
    const QRect r(w->mapTo(f.app->tab_view->currentWidget(), QPoint(0, 0)), w->size());
    return w->isVisible() && view.contains(r);
}

} // namespace

TEST(EditorView, FitsTheWindowAndGivesRoomToTheText) {
    Editor f;
    const QString a = f.tmp.write("a.py", "def f():\n    pass\n");
    f.add({a});
    f.select_file(0);
    std::vector<int> text_heights;
    const std::vector<QWidget*> widgets = {f.s.add_files_button,
                                           f.s.remove_selected_button,
                                           f.s.find_entry,
                                           f.s.replace_entry,
                                           f.s.find_button,
                                           f.s.next_button,
                                           f.s.prev_button,
                                           f.s.replace_button,
                                           f.s.replace_all_button,
                                           f.s.new_method_listbox,
                                           f.s.replace_method_button,
                                           f.s.match_label,
                                           f.s.undo_button,
                                           f.s.redo_button,
                                           f.s.copy_button,
                                           f.s.paste_button,
                                           f.s.file_listbox,
                                           f.s.content_text,
                                           f.s.save_button,
                                           f.s.save_as_button,
                                           f.s.copy_to_clipboard_button,
                                           f.s.word_wrap_check,
                                           f.s.editor_status_label,
                                           f.s.open_file_label};
    // The smaller size must come first, because the height check after the loop subtracts entry 0
    // from entry 1: the window gains 900 - 600 = 300 pixels, and the text area has to gain at
    // least as many.
    for (QSize size : {QSize(700, 600), QSize(1280, 900)}) {
        f.root.resize(size);
        QCoreApplication::processEvents();
        QTest::qWait(20);
        if (QScrollArea* scroller = page_scroller(f)) {
            EXPECT_FALSE(scroller->horizontalScrollBar()->isVisible()) << size.width();
            EXPECT_FALSE(scroller->verticalScrollBar()->isVisible()) << size.width();
        }
        for (QWidget* w : widgets)
            EXPECT_TRUE(fully_visible(f, w)) << size.width() << " " << w->metaObject()->className()
                                             << " " << w->property("text").toString().toStdString();
        // Whole lines only: integer division drops a line that is cut off, so a viewport of 175
        // pixels with a spacing of 17 counts as 10.
        const int lines = f.s.content_text->viewport()->height() /
                          QFontMetrics(f.s.content_text->font()).lineSpacing();
        EXPECT_GE(lines, 10) << size.width();
        text_heights.push_back(f.s.content_text->height());
    }
    // All extra height goes to the text area (and the room the controls no
    // longer need once they fit on fewer lines).
    EXPECT_GE(text_heights[1] - text_heights[0], 300);
}

TEST(EditorView, StatusShowsItsWholeTextAndListsKeepFiveRows) {
    Editor f;
    f.root.resize(700, 600);
    QCoreApplication::processEvents();
    QLabel* status = f.s.editor_status_label;
    // Three lines at 650 pixels.
    const QString long_text =
        QStringLiteral("Editing %1.txt").arg(QStringLiteral("notes of the week").repeated(12));
    set_editor_status(*f.app, long_text);
    QCoreApplication::processEvents();
    QTest::qWait(20);
    EXPECT_LE(status->width(), 650);
    EXPECT_GE(status->height(), status->heightForWidth(status->width()));
    // A label that does not wrap would ask for one line and pass the check before this one, so at
    // least two lines are demanded as well.
    EXPECT_GE(status->height(), 2 * status->fontMetrics().lineSpacing());
    EXPECT_TRUE(fully_visible(f, status));

    // Long entries bring the method list's horizontal scroll bar; five rows stay clear of it.
    QListWidget* methods = f.s.new_method_listbox;
    for (int i = 0; i < 6; ++i)
        methods->addItem(QString(60, QLatin1Char('m')) + QString::number(i));
    QCoreApplication::processEvents();
    // The next check means something only while the bar takes up room, as the viewport's height
    // then leaves the bar out.
    ASSERT_TRUE(methods->horizontalScrollBar()->isVisible());
    EXPECT_LE(methods->visualItemRect(methods->item(4)).bottom(), methods->viewport()->height());
}

TEST(EditorView, NoToTheLargeFileKeepsTheShownFileSelected) {
    Editor f;
    const QString small = f.tmp.write("small.txt", "small\n");
    // Each line is 63 letters and a line break, 64 bytes; the division rounds down, so the extra
    // line takes the file above LARGE_FILE_BYTES whatever its value.
    const QString big = f.tmp.write(
        "big.txt", QByteArray(63, 'a').append('\n').repeated(LARGE_FILE_BYTES / 64 + 1));
    f.add({small, big});
    f.select_file(0);
    f.select_file(1);
    EXPECT_EQ(f.desktop.of_kind("yes_no").size(), 1u);
    EXPECT_EQ(f.s.current_file_path, small);
    // select_file(1) had moved the selection, so a refused load has to put it back on the file
    // still shown.
    EXPECT_EQ(f.selected_row(), 0);
    EXPECT_EQ(f.s.content_text->text(), "small\n");
}
