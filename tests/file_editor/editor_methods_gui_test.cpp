/*
 * Exercises the commands that work on one function of a Python file: select, copy, paste over,
 * replace, undo and redo. Loading a file fills the function list from an index of its text;
 * selecting a row stores a range and tags it, and the commands act on that range and the
 * clipboard. Message boxes are recorded and yes/no questions are answered from a queue that a test
 * must fill beforehand. Tests that need the Python parser skip themselves without it.
 */
#include "file_editor/file_editor_tab.h"
#include "file_editor/text_area_widget.h"
#include "support/app_fixture.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace vantrel;
using vantrel::testing::AppFixture;

namespace {

struct MethodFixture : AppFixture {
    FileEditorState& s = *app->file_editor;
    TextAreaWidget* area = s.content_text;

    // Loads `text` as a Python file through the file list.
    void load(const QByteArray& text, const QString& name = QStringLiteral("code.py")) {
        // The order matters: the file must exist on disk before it is registered, and be
        // registered before the list is refreshed. The selection then takes the last row, relying
        // on the new file being listed at the end.
        const QString path = tmp.write(name, text);
        app->add_file_to_db(path);
        update_file_list(*app);
        s.file_listbox->clearSelection();
        s.file_listbox->item(s.file_listbox->count() - 1)->setSelected(true);
        QCoreApplication::processEvents(); // the function list follows the text
    }
    void select_method(int row) {
        // Clearing first makes the next line a real change of selection even when the row was
        // selected already; Qt reports no change otherwise.
        s.new_method_listbox->clearSelection();
        s.new_method_listbox->item(row)->setSelected(true);
    }
    QString status() const { return s.editor_status_label->text(); }
    // Joins the newest box as "kind: title: message", or gives an empty string if no box has
    // appeared, so a comparison fails plainly instead of reading past an empty list.
    QString last_box() const {
        const auto boxes = desktop.boxes();
        return boxes.empty()
                   ? QString()
                   : boxes.back().kind + ": " + boxes.back().title + ": " + boxes.back().message;
    }
};

// Probes with a function that a working index must find; an empty result makes the tests skip
// rather than fail.
bool parser_available() {
    return !parse_methods(QStringLiteral("def f():\n    pass\n")).empty();
}

} // namespace

TEST(MethodEditingTab, SelectCopyAndReplaceTheFirstOfTwoNamesakes) {
    if (!parser_available())
        GTEST_SKIP() << "the Python function index is not built in yet";
    MethodFixture f;
    f.load("class A:\n    def run(self):\n        return 1\n\nclass B:\n    def run(self):\n"
           "        return 2\n");
    ASSERT_EQ(f.s.new_method_listbox->count(), 2);
    f.select_method(1);
    const TextRange first{{2, 0}, {4, 0}};
    EXPECT_EQ(f.s.selected_method_range, first) << "the first function of that name wins";
    EXPECT_TRUE(f.area->has_tag(MarkTag::MethodHighlight, {2, 0}));
    EXPECT_TRUE(f.area->has_tag(MarkTag::Sel, {3, 5}));
    EXPECT_FALSE(f.area->has_tag(MarkTag::MethodHighlight, {4, 0}));
    EXPECT_TRUE(f.s.copy_button->isEnabled());
    EXPECT_FALSE(f.s.undo_button->isEnabled());

    copy_method(*f.app);
    EXPECT_EQ(f.desktop.clipboard, "    def run(self):\n        return 1\n");
    EXPECT_EQ(f.status(), "Method copied to clipboard");

    // The clipboard code starts at column 0. The replacement shifts it by the four spaces of the
    // old function, so the body's own four become eight.
    f.desktop.clipboard = QStringLiteral("def run(self):\r\n    return 42\r\n");
    replace_selected_method(*f.app);
    EXPECT_EQ(f.status(), "Replaced method 'run'");
    EXPECT_EQ(f.area->text(), "class A:\n    def run(self):\n        return 42\n\nclass B:\n"
                              "    def run(self):\n        return 2\n")
        << "the clipboard's CR LF arrives as LF";
    // The stored range belonged to the old text, so it is dropped along with its tag, and Copy is
    // disabled until a function is selected again.
    EXPECT_FALSE(f.s.selected_method_range);
    EXPECT_FALSE(f.area->has_tag(MarkTag::MethodHighlight, {2, 0}));
    EXPECT_TRUE(f.s.undo_button->isEnabled());
    EXPECT_FALSE(f.s.redo_button->isEnabled());
    EXPECT_FALSE(f.s.copy_button->isEnabled());
    // The list is rebuilt for the new text; its line numbers count from 1 and include the last
    // line.
    EXPECT_EQ(f.s.new_method_listbox->item(0)->text(), "run (Lines 2-3)");
}

TEST(MethodEditingTab, UndoRedoAlternateExactlyAndUndoAsksOnceModified) {
    if (!parser_available())
        GTEST_SKIP() << "the Python function index is not built in yet";
    MethodFixture f;
    // A tab indent and no final line break: details that the replacement changes and that undo
    // must bring back exactly.
    const QString original = QStringLiteral("x = 1\ndef last():\n\treturn x");
    f.load(original.toUtf8());
    f.select_method(0);
    f.desktop.clipboard = QStringLiteral("def last():\n    return 2");
    replace_selected_method(*f.app);
    const QString replaced = QStringLiteral("x = 1\ndef last():\n    return 2\n");
    EXPECT_EQ(f.area->text(), replaced) << "the text ends with a line break now";

    // The flag is set since the load: Undo asks; No changes nothing.
    safe_undo(*f.app);
    EXPECT_EQ(f.last_box(), "yes_no: Warning: There are unsaved changes. Proceed with undo?");
    EXPECT_EQ(f.area->text(), replaced);
    for (int round = 0; round < 2; ++round) {
        // Every accepted undo needs its own queued answer, since with an empty queue the question
        // counts as No. Redo goes through with nothing queued.
        f.desktop.yes_no_answers.push_back(true);
        safe_undo(*f.app);
        EXPECT_EQ(f.area->text(), original);
        EXPECT_EQ(f.status(), "Undo: Restored original method");
        safe_redo(*f.app);
        EXPECT_EQ(f.area->text(), replaced);
        EXPECT_EQ(f.status(), "Redo: Restored replaced method");
    }
    // The last round ended on a redo, so none is left to repeat.
    safe_redo(*f.app);
    EXPECT_EQ(f.status(), "Nothing to redo");
    // On Yes the text area's own history is gone: only the undo itself is left in it.
    f.desktop.yes_no_answers.push_back(true);
    safe_undo(*f.app);
    // safe_undo has put the original back as one step of the area's own history. The first undo
    // here reverts that step and shows the replaced text; the second finds nothing more and
    // changes nothing.
    f.area->undo();
    EXPECT_EQ(f.area->text(), replaced);
    f.area->undo();
    EXPECT_EQ(f.area->text(), replaced);
    // The method history is a list separate from the area's undo, so it can be emptied by itself
    // here.
    f.s.undo_stack.clear();
    f.desktop.yes_no_answers.push_back(true);
    safe_undo(*f.app);
    EXPECT_EQ(f.status(), "Nothing to undo");
    EXPECT_EQ(f.desktop.boxes().back().kind, "yes_no") << "asked before finding nothing";
}

TEST(MethodEditingTab, PasteKeepsIndentationAndLosesTheHighlight) {
    if (!parser_available())
        GTEST_SKIP() << "the Python function index is not built in yet";
    MethodFixture f;
    f.load("class A:\n    def a(self):\n        pass\n    x = 1\n");
    f.select_method(0);
    // Blank lines around the code are cut off, then each remaining line gets the old function's
    // four spaces. The inner blank line becomes four spaces, and the six of the return line become
    // ten.
    f.desktop.clipboard = QStringLiteral("\n\ndef b(self):\n\n      return 1\n\n");
    paste_method(*f.app);
    EXPECT_EQ(f.area->text(), "class A:\n    def b(self):\n    \n          return 1\n    x = 1\n");
    EXPECT_EQ(f.status(), "Method pasted from clipboard");
    ASSERT_EQ(f.s.undo_stack.size(), 1u);
    EXPECT_EQ(f.s.undo_stack[0].original_content, "    def a(self):\n        pass\n");
    // The paste took the highlight away, so Copy warns instead of copying whatever now stands in
    // the old range.
    copy_method(*f.app);
    EXPECT_EQ(f.last_box(), "warning: Warning: Selected method is not highlighted");
    EXPECT_EQ(f.status(), "Error: Method not highlighted");

    f.desktop.clipboard = QStringLiteral("def (:");
    paste_method(*f.app);
    EXPECT_TRUE(f.last_box().startsWith("error: Error: Invalid method syntax in clipboard: "));
    EXPECT_TRUE(f.last_box().endsWith("(<unknown>, line 1)")) << f.last_box().toStdString();
}

TEST(MethodEditingTab, ReplaceRefusals) {
    if (!parser_available())
        GTEST_SKIP() << "the Python function index is not built in yet";
    MethodFixture f;
    // No file is loaded yet, and that is reported before the missing selection or the empty
    // clipboard.
    replace_selected_method(*f.app);
    EXPECT_EQ(f.last_box(), "error: Error: Please load a Python file.");
    EXPECT_EQ(f.status(), "Error: Please load a Python file");

    // The last line leaves a bracket open, so the file as a whole is not valid Python although f
    // is still indexed. This is what makes the third case fail: its clipboard parses alone, but
    // the text produced with it does not.
    const QByteArray text = "def f():\n    return 1\n\nx = (\n";
    f.load(text);
    replace_selected_method(*f.app);
    EXPECT_EQ(f.last_box(), "error: Error: Please select a method to replace.");
    f.select_method(0);
    const QString before = f.area->text();
    struct Case {
        QString clipboard;
        QString box;
        QString status;
    };
    // The cases follow the order of the checks: blank clipboard, clipboard that does not parse,
    // then the complete new text. Each must leave the text as it was.
    const Case cases[] = {
        {" \n\t", "error: Error: Clipboard is empty or contains only whitespace.",
         "Error: Empty clipboard"},
        {"def f(:\n    pass",
         "error: Error: Invalid method syntax in clipboard: ", "Error: Invalid method syntax"},
        {"def f():\n    return 2", "error: Error: Replacement would produce invalid syntax: ",
         "Error: Invalid generated syntax"},
    };
    for (const Case& c : cases) {
        f.desktop.clipboard = c.clipboard;
        replace_selected_method(*f.app);
        EXPECT_TRUE(f.last_box().startsWith(c.box)) << f.last_box().toStdString();
        EXPECT_EQ(f.status(), c.status);
        EXPECT_EQ(f.area->text(), before);
    }
    // No to the mixed-indentation question: nothing happens, not even a status.
    const auto boxes = f.desktop.boxes().size();
    // One line is indented with a tab and the next with spaces. No answer is queued, so the reply
    // is No, and the question is the one box added: no syntax message follows it.
    f.desktop.clipboard = QStringLiteral("def f():\n\tif x:\n        pass");
    replace_selected_method(*f.app);
    EXPECT_EQ(f.desktop.boxes().size(), boxes + 1);
    EXPECT_EQ(f.last_box(),
              "yes_no: Warning: Clipboard has mixed tabs and spaces. Proceed with normalization?");
    // Still the status of the last case in the loop above.
    EXPECT_EQ(f.status(), "Error: Invalid generated syntax");
    EXPECT_EQ(f.area->text(), before);
    // None of the refusals left an entry that Undo could act on.
    EXPECT_TRUE(f.s.undo_stack.empty());
}

// After a replacement the list and the index it selects from are the new text's:
// functions below move by the change in lines, an enclosing function's end moves,
// nested functions come and go with the code.
TEST(MethodEditingTab, ReplaceLeavesTheIndexOfTheNewText) {
    if (!parser_available())
        GTEST_SKIP() << "the Python function index is not built in yet";
    struct Case {
        const char* what;
        QByteArray text;
        // The row to select in the function list, which runs by start line, so an enclosing
        // function comes before its nested ones.
        int row;
        QString clipboard;
        std::vector<MethodSpan> spans;
    };
    const QByteArray module = "def a():\n    return 1\n\ndef b():\n    return 2\n\n"
                              "class C:\n    def c(self):\n        return 3\n";
    const QByteArray nested = "def outer():\n    def inner():\n        return 1\n"
                              "    return inner\n\ndef after():\n    pass\n";
    // In "longer", a grows from two lines to four, so b moves from 4-5 to 6-7 and c from 8-9 to
    // 10-11. In the nested case inner grows by two lines as well, which also moves the end of
    // outer from 4 to 6.
    const Case cases[] = {
        {"longer",
         module,
         0,
         "def a():\n    x = 1\n\n    return x",
         {{"a", 1, 4}, {"b", 6, 7}, {"c", 10, 11}}},
        {"shorter, one line",
         module,
         1,
         "def b(): return 2",
         {{"a", 1, 2}, {"b", 4, 4}, {"c", 7, 8}}},
        {"a method in a class",
         module,
         2,
         "def c(self):\n    y = 3\n    return y",
         {{"a", 1, 2}, {"b", 4, 5}, {"c", 8, 10}}},
        {"a nested function grows its enclosing one",
         nested,
         1,
         "def inner():\n    a = 1\n    b = 2\n    return a + b",
         {{"outer", 1, 6}, {"inner", 2, 5}, {"after", 8, 9}}},
        {"the nested function goes",
         nested,
         0,
         "def outer():\n    return None",
         {{"outer", 1, 2}, {"after", 4, 5}}},
        {"a nested function comes",
         module,
         0,
         "def a():\n    def helper():\n        return 1\n    return helper()",
         {{"a", 1, 4}, {"helper", 2, 3}, {"b", 6, 7}, {"c", 10, 11}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new fixture for each case, so no selection, history or text carries over from the one
        // before.
        MethodFixture f;
        f.load(c.text);
        f.select_method(c.row);
        f.desktop.clipboard = c.clipboard;
        replace_selected_method(*f.app);
        ASSERT_TRUE(f.status().startsWith("Replaced method")) << f.status().toStdString();
        std::vector<MethodSpan> by_line = c.spans;
        std::sort(by_line.begin(), by_line.end(),
                  [](const auto& x, const auto& y) { return x.start_line < y.start_line; });
        EXPECT_EQ(f.s.methods, by_line);
        // Compares with a full parse of the area's text, so the list kept after a replacement
        // cannot drift from what loading that text would show.
        EXPECT_EQ(f.s.methods, parse_methods(f.area->text())) << "as a fresh index gives it";
        ASSERT_EQ(f.s.new_method_listbox->count(), int(by_line.size()));
        for (size_t i = 0; i < by_line.size(); ++i)
            EXPECT_EQ(f.s.new_method_listbox->item(int(i))->text(), method_entry_text(by_line[i]));
        // Selecting the last entry marks its new lines.
        f.select_method(int(by_line.size()) - 1);
        EXPECT_EQ(f.s.selected_method_range, method_range(by_line.back()));
    }

    // The area makes a line break of U+2029 inside a string: the list is the area's.
    MethodFixture f;
    f.load(module);
    f.select_method(0);
    f.desktop.clipboard = QStringLiteral("def a():\n    return '%1'").arg(QChar(0x2029));
    replace_selected_method(*f.app);
    ASSERT_TRUE(f.status().startsWith("Replaced method"));
    EXPECT_EQ(f.s.methods, parse_methods(f.area->text()));
    ASSERT_GE(f.s.methods.size(), 2u);
    EXPECT_EQ(f.s.methods[1].start_line, 5) << "one line lower than in the checked text";
}
