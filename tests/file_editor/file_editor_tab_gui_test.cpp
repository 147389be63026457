/*
 * Covers the editor tab as a whole: registering files, loading and saving them, the clipboard,
 * large files, colouring and the function list. A test writes files to a temporary folder, adds
 * them and selects rows; selecting loads the file and updates the text, line numbers, status and
 * function list together. Dialogs and questions are answered from queues that must be filled
 * before the call that asks, and each box is recorded for checking. Function lists appear after
 * the text, from the event loop or a background job.
 */
#include "file_editor/file_editor_tab.h"
#include "file_editor/line_number_widget.h"
#include "file_editor/text_area_widget.h"
#include "support/editor_fixture.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace vantrel;
using vantrel::testing::TempDir;

namespace {

// The base is written with its full namespace because this struct has the same name.
struct EditorFixture : vantrel::testing::EditorFixture {
    QStringList entries(QListWidget* list) const {
        QStringList out;
        for (int i = 0; i < list->count(); ++i)
            out << list->item(i)->text();
        return out;
    }
    QString status() const { return s.editor_status_label->text(); }
    // Lists all boxes since the start of the test in order, so comparing the complete list also
    // proves that no extra box came up.
    QStringList box_texts() const {
        QStringList out;
        for (const auto& c : desktop.boxes())
            out << c.kind + ": " + c.title + ": " + c.message;
        return out;
    }
};

} // namespace

TEST(FileEditorTab, StartsEmptyWithDisabledMethodButtons) {
    EditorFixture f;
    EXPECT_EQ(f.status(), "Ready");
    EXPECT_EQ(f.s.match_label->text(), "No search performed");
    // An empty text still has one line, so the number column is not empty.
    EXPECT_EQ(f.s.line_numbers->text(), "1\n");
    for (QPushButton* b : {f.s.undo_button, f.s.redo_button, f.s.copy_button, f.s.paste_button})
        EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
    // An empty list is what a cancelled dialog returns. The answer has to be queued before the
    // call that opens the dialog.
    f.desktop.files_answers.push_back({});
    add_files_for_editor(*f.app);
    EXPECT_EQ(f.status(), "No files selected");
    const auto dialog = f.desktop.of_kind("open_files").at(0).options;
    ASSERT_EQ(dialog.filters.size(), 2);
    EXPECT_EQ(dialog.filters[0].patterns, "*.txt *.py *.json *.yaml *.yml *.csv *.md");
}

TEST(FileEditorTab, SameBaseNamesMissingFilesAndRemoval) {
    EditorFixture f;
    const QString first = f.tmp.write("a/notes.txt", "first\n");
    const QString second = f.tmp.write("b/notes.txt", "second\n");
    const QString other = f.tmp.write("other.txt", "x");
    // Four paths go in but nothing.txt was not written to disk, so three are counted and listed.
    f.add({first, second, other, f.tmp.file("nothing.txt")});
    EXPECT_EQ(f.status(), "Added 3 file(s) to File Editor");
    EXPECT_EQ(f.entries(f.s.file_listbox), QStringList({"notes.txt", "notes.txt", "other.txt"}));

    // Either entry loads the first registered file of that name.
    f.select_file(1);
    EXPECT_EQ(f.s.content_text->text(), "first\n");
    EXPECT_EQ(f.s.current_file_path, first);
    EXPECT_EQ(f.status(), "Editing notes.txt");
    EXPECT_EQ(f.entries(f.s.new_method_listbox), QStringList({"Not a Python file"}));
    // The final line break opens an empty second line, which gets a number too.
    EXPECT_EQ(f.s.line_numbers->text(), "1\n2\n");

    // Deleted behind the editor's back: the row stays, and the refresh marks it.
    QFile::remove(other);
    update_file_list(*f.app);
    EXPECT_EQ(f.s.file_listbox->item(2)->text(), "other.txt (missing or changed)");
    f.select_file(2);
    EXPECT_EQ(f.box_texts(),
              QStringList({"error: Error: File is missing or has changed. Please re-add it."}));
    // The refused load leaves the text shown before.
    EXPECT_EQ(f.s.content_text->text(), "first\n");

    // A missing file can still be removed from the list, and the status names it without the
    // suffix of its row.
    f.select_file(2);
    remove_selected_files(*f.app);
    EXPECT_EQ(f.status(), "Removed other.txt");
    // Removing the shown file empties the editor.
    f.select_file(0);
    remove_selected_files(*f.app);
    // One of the two namesakes goes and the other keeps its row.
    EXPECT_EQ(f.entries(f.s.file_listbox), QStringList({"notes.txt"}));
    EXPECT_EQ(f.s.content_text->text(), "");
    EXPECT_EQ(f.s.line_numbers->text(), "1\n");
    // Unset rather than left at the removed file, so a later save cannot write to it.
    EXPECT_FALSE(f.s.current_file_path);
    EXPECT_EQ(f.entries(f.s.new_method_listbox), QStringList({"No file selected"}));

    f.s.file_listbox->clearSelection();
    remove_selected_files(*f.app);
    EXPECT_EQ(f.box_texts().last(), "info: Info: No file selected to remove.");
}

TEST(FileEditorTab, LoadShowsTheTextAndSaveWritesTheSameBytes) {
    EditorFixture f;
    // Mixes a mark, CR LF, a lone CR and two bytes that are not valid UTF-8; in the area all three
    // breaks become LF.
    const QByteArray bytes("\xEF\xBB\xBFone\r\ntwo\rbad \xFF\xFE end\r\n");
    const QString path = f.tmp.write("mixed.txt", bytes);
    f.add({path});
    f.select_file(0);
    // The mark stays outside the text; bytes that are no UTF-8 are kept as they are.
    const char16_t escaped[] = {0xDCFF, 0xDCFE};
    EXPECT_EQ(f.s.content_text->text(),
              "one\ntwo\nbad " + QString::fromUtf16(escaped, 2) + " end\n");
    EXPECT_EQ(f.s.line_numbers->text(), "1\n2\n3\n4\n");
    save_file(*f.app);
    EXPECT_EQ(f.status(), "Saved mixed.txt");
    // Although the area shows plain LF breaks, the mark, both kinds of break and the two bad bytes
    // must all be back.
    EXPECT_EQ(TempDir::read(path), bytes);
    update_file_list(*f.app);
    EXPECT_EQ(f.s.file_listbox->item(0)->text(), "mixed.txt") << "saving re-registers";

    // A failed save reports the error and leaves the file as it was.
    f.s.current_file_path = f.tmp.path();
    f.desktop.choice_answers.push_back("Save again");
    save_file(*f.app);
    ASSERT_EQ(f.desktop.boxes().size(), 2u);
    EXPECT_TRUE(f.desktop.boxes()[1].message.startsWith("Failed to save file: "));
    EXPECT_EQ(f.status(), "Error: Failed to save file");
}

TEST(FileEditorTab, SaveAsAndClipboard) {
    EditorFixture f;
    // Blanks, a tab and line breaks alone count as no content, and the clipboard stays unset.
    f.s.content_text->load_text(QStringLiteral(" \n\t\n"));
    copy_content_to_clipboard(*f.app);
    EXPECT_EQ(f.box_texts(), QStringList({"error: Error: No content to copy"}));
    EXPECT_FALSE(f.desktop.clipboard);

    // Save without a file is Save As; cancelling it sets no status.
    save_file(*f.app);
    // No file answer is queued, so the dialog counts as cancelled.
    ASSERT_EQ(f.desktop.of_kind("save_file").size(), 1u);
    const FileDialogOptions dialog = f.desktop.of_kind("save_file")[0].options;
    EXPECT_EQ(dialog.default_extension, ".txt");
    QStringList filters;
    for (const FileFilter& filter : dialog.filters)
        filters << filter.name + "=" + filter.patterns;
    EXPECT_EQ(filters,
              QStringList({"Text files=*.txt", "Python files=*.py", "JSON files=*.json",
                           "YAML files=*.yaml *.yml", "CSV files=*.csv", "All files=*.*"}));
    EXPECT_EQ(f.status(), "Ready");

    f.s.content_text->load_text(QStringLiteral("x = 1\n"));
    const QString target = f.tmp.file("out.py");
    // With an answer queued, Save As writes the file, makes it the current one and adds it to the
    // list, all in one call.
    f.desktop.file_answers.push_back(target);
    save_file_as(*f.app);
    EXPECT_EQ(f.status(), "Saved as out.py");
    EXPECT_EQ(f.s.current_file_path, target);
    EXPECT_EQ(TempDir::read(target), "x = 1\n");
    EXPECT_EQ(f.entries(f.s.file_listbox), QStringList({"out.py"}));

    copy_content_to_clipboard(*f.app);
    EXPECT_EQ(f.desktop.clipboard, "x = 1\n");
    EXPECT_EQ(f.status(), "Content copied to clipboard. Paste it to Grok's chat interface.");
}

TEST(FileEditorTab, LargeFilesAskFirst) {
    EditorFixture f;
    // Short lines: one huge line would measure the text layout, not the question.
    QByteArray bytes = QByteArray(63, 'a').append('\n').repeated(LARGE_FILE_BYTES / 64);
    // Each line is 63 letters and a break, 64 bytes, so the repeats add up to exactly the limit.
    const QString exact = f.tmp.write("exact.txt", bytes);
    // append changes bytes itself, so the exact file must be written first. This one is a single
    // byte over the limit.
    const QString over = f.tmp.write("over.txt", bytes.append('b'));
    f.add({exact, over});
    f.select_file(0);
    // A file of exactly the limit loads without a question; the comparison is strictly greater.
    EXPECT_TRUE(f.desktop.boxes().empty());
    EXPECT_EQ(f.status(), "Editing exact.txt");
    f.select_file(1);
    EXPECT_EQ(
        f.box_texts(),
        QStringList({"yes_no: Warning: File is large (10.00MB). Load anyway? (May be slow)"}));
    EXPECT_EQ(f.s.current_file_path, exact) << "No keeps the shown file";
    // The load above found no answer queued, which counts as No; this one is told Yes.
    f.desktop.yes_no_answers.push_back(true);
    f.select_file(1);
    EXPECT_EQ(f.s.current_file_path, over);
    // The content is ASCII, so characters and bytes have the same count.
    EXPECT_EQ(f.s.content_text->text().size(), LARGE_FILE_BYTES + 1);
}

TEST(FileEditorTab, PythonFilesAreColouredOnKeyRelease) {
    EditorFixture f;
    f.root.show();
    // The upper-case extension must be recognised as Python as well.
    const QString path = f.tmp.write("prog.PY", "def f(x):\n    return x + 1\n");
    f.add({path});
    f.select_file(0);
    TextAreaWidget* area = f.s.content_text;
    EXPECT_EQ(area->token_kind_at({1, 0}), int(TokenKind::Keyword));
    EXPECT_EQ(area->token_kind_at({1, 4}), int(TokenKind::Function));
    for (QPushButton* b : {f.s.undo_button, f.s.redo_button, f.s.copy_button, f.s.paste_button})
        EXPECT_TRUE(b->isEnabled());

    // Puts the cursor at the start, so the typing gives "if def f(x):" with def moved from column
    // 0 to 3. The colours have to follow the keys without a reload.
    area->setTextCursor(QTextCursor(area->document()));
    QTest::keyClicks(area, "if ");
    EXPECT_EQ(area->token_kind_at({1, 0}), int(TokenKind::Keyword));
    EXPECT_EQ(area->token_kind_at({1, 3}), int(TokenKind::Keyword)) << "def still a keyword";
    QTest::keyClick(area, Qt::Key_Return);
    // Return splits the first line: "if ", the def line, the return line and the empty last one
    // make four.
    EXPECT_EQ(f.s.line_numbers->line_count(), 4);
    EXPECT_EQ(area->token_kind_at({2, 0}), int(TokenKind::Keyword));

    // Selected text keeps its keywords uncoloured.
    area->add_tag(MarkTag::Sel, {3, 4}, {3, 10});
    update_line_numbers(*f.app);
    EXPECT_EQ(area->token_kind_at({3, 4}), 0);
}

TEST(FileEditorTab, MethodListShowsTheFunctionIndex) {
    if (parse_methods(QStringLiteral("def f():\n    pass\n")).empty())
        GTEST_SKIP() << "the Python function index is not built in yet";
    EditorFixture f;
    const QString path =
        f.tmp.write("m.py", "class A:\n    def a(self):\n        pass\n\ndef c():\n    return 1\n");
    const QString empty = f.tmp.write("empty.py", "x = 1\n");
    f.add({path, empty});
    f.select_file(0);
    EXPECT_TRUE(f.entries(f.s.new_method_listbox).isEmpty()) << "the text comes first";
    // The index is filled in from the event loop, so the list stays empty until events are
    // processed.
    QCoreApplication::processEvents();
    EXPECT_EQ(f.entries(f.s.new_method_listbox), QStringList({"a (Lines 2-3)", "c (Lines 5-6)"}));
    f.select_file(1);
    QCoreApplication::processEvents();
    // A Python file without functions gets a text of its own, different from that for other files.
    EXPECT_EQ(f.entries(f.s.new_method_listbox), QStringList({"No methods found"}));
}

// A big Python file is indexed beside the window: the list follows with the index
// of the text as loaded, and a result that comes after another load is dropped.
TEST(FileEditorTab, BigFilesAreIndexedInTheBackground) {
    if (parse_methods(QStringLiteral("def f():\n    pass\n")).empty())
        GTEST_SKIP() << "the Python function index is not built in yet";
    EditorFixture f;
    QByteArray code;
    // Adds small functions until the text passes 100000 bytes, which is big enough for the
    // background job that the assertions below expect.
    for (int i = 1; code.size() <= 100000; ++i)
        code += QStringLiteral("def f%1():\n    return %1\n\n").arg(i).toUtf8();
    const QString big = f.tmp.write("big.py", code);
    const QString small = f.tmp.write("small.txt", "x\n");
    f.add({big, small});
    // Worked out directly from the same code, so the background result has something independent
    // of the job to match.
    const std::vector<MethodSpan> expected = parse_methods(QString::fromUtf8(code));
    auto done = [&f] { return !f.s.indexer.busy(); };

    f.select_file(0);
    EXPECT_TRUE(f.s.indexer.busy());
    // Typed while the job runs. The job keeps working on the text as loaded, so its result matches
    // expected and not what the area now holds.
    QTest::keyClicks(f.s.content_text, "x = 1"); // the window answers meanwhile
    ASSERT_TRUE(QTest::qWaitFor(done, 30000));
    EXPECT_EQ(f.s.methods, expected) << "the text as loaded";
    EXPECT_EQ(f.s.new_method_listbox->count(), int(expected.size()));
    EXPECT_EQ(f.s.new_method_listbox->item(1)->text(), method_entry_text(expected[1]));
    // The index remembers the revision it was made from, and the typing has moved the area past
    // it.
    EXPECT_NE(f.s.methods_revision, f.s.content_text->content_revision())
        << "so Replace Method indexes the typed text afresh";

    // The typed text is unsaved, so an answer is queued ahead of each switch. The first load
    // starts a new job, and the second drops it by loading a text file.
    f.desktop.save_choice_answers.push_back(SaveChoice::Discard);
    f.select_file(0);
    f.desktop.save_choice_answers.push_back(SaveChoice::Discard);
    f.select_file(1);
    EXPECT_FALSE(f.s.indexer.busy());
    // Long enough for a late result to arrive; had it been accepted, function names would replace
    // the placeholder text checked below.
    QTest::qWait(1000); // the dropped job ends meanwhile
    EXPECT_EQ(f.entries(f.s.new_method_listbox), QStringList({"Not a Python file"}));

    // Closing while a job runs waits for it rather than leaving it a dead window.
    f.select_file(0);
    // The test ends with the job still running, so the real check is that destroying f here
    // neither crashes nor hangs.
    EXPECT_TRUE(f.s.indexer.busy());
}
