#include "file_editor/file_editor_tab.h"
#include "file_editor/insert_letter_cases.h"
#include "file_editor/text_area_widget.h"
#include "support/editor_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace vantrel;
using vantrel::testing::EditCase;
using vantrel::testing::ShownEditorFixture;
using vantrel::testing::TempDir;

namespace {

struct Editor : ShownEditorFixture {
    // Adds and shows one file.
    QString open(const QString& name, const QByteArray& bytes) {
        const QString path = tmp.write(name, bytes);
        add({path});
        select_file(s.file_listbox->count() - 1);
        return path;
    }
    void type_at(int index, const QString& keys) {
        QTextCursor c = s.content_text->textCursor();
        c.setPosition(index);
        s.content_text->setTextCursor(c);
        s.content_text->setFocus();
        // As a keyboard layout delivers them: a key event carrying each character.
        for (const QChar c : keys) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(s.content_text, &press);
        }
    }
    void save() { QTest::keyClick(s.content_text, Qt::Key_S, Qt::ControlModifier); }
    QStringList boxes() const {
        QStringList out;
        for (const auto& c : desktop.boxes())
            out << c.kind + ": " + c.message;
        return out;
    }
    QString label() {
        QCoreApplication::processEvents();
        return s.open_file_label->text();
    }
};

class TypeOneLetter : public ::testing::TestWithParam<EditCase> {};

} // namespace

// Typed and saved in the window: the file is the original plus the letter.
TEST_P(TypeOneLetter, SaveChangesOnlyThatLetter) {
    const EditCase& c = GetParam();
    Editor f;
    const QString path = f.open("file.txt", c.before);
    EXPECT_EQ(f.label(), QStringLiteral("Open: file.txt \u2014 %1").arg(c.described));
    f.type_at(c.at, "X");
    f.save();
    EXPECT_EQ(TempDir::read(path), c.after);
    EXPECT_TRUE(f.boxes().isEmpty()) << f.boxes().join("; ").toStdString();
    EXPECT_EQ(f.s.editor_status_label->text(), "Saved file.txt");
}

INSTANTIATE_TEST_SUITE_P(Bytes, TypeOneLetter, ::testing::ValuesIn(vantrel::testing::edit_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Bytes, TheByteOrderMarkCannotBeSelectedOrTypedBefore) {
    Editor f;
    const QString path = f.open("bom.txt", "\xEF\xBB\xBFhi\n");
    f.s.content_text->setFocus();
    QTest::keyClick(f.s.content_text, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(f.s.content_text, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClicks(f.s.content_text, "Y");
    f.save();
    EXPECT_EQ(TempDir::read(path), "\xEF\xBB\xBFYi\n");
}

// A character the file's encoding cannot hold is never dropped silently: No
// leaves the file as it was, Yes writes UTF-8.
TEST(Bytes, ACharacterTheEncodingLacksAsksBeforeSaving) {
    for (bool yes : {false, true}) {
        Editor f;
        const QByteArray before =
            vantrel::testing::ascii_lines(1024) + "caf\xe9 cr\xe8me \xe0 5 \x80\r\n";
        const QString path = f.open("latin.txt", before);
        f.type_at(0, QStringLiteral("\u2192"));
        f.desktop.yes_no_answers.push_back(yes);
        f.save();
        ASSERT_EQ(f.boxes().join('|').toStdString(),
                  "yes_no: latin.txt holds 1 character(s) that windows-1252 cannot store. "
                  "Save it as UTF-8?");
        if (!yes) {
            EXPECT_EQ(TempDir::read(path), before);
            EXPECT_TRUE(has_unsaved_changes(*f.app));
            continue;
        }
        EXPECT_EQ(TempDir::read(path), "\xE2\x86\x92" + vantrel::testing::ascii_lines(1024) +
                                           "caf\xC3\xA9 cr\xC3\xA8me \xC3\xA0 5 \xE2\x82\xAC\r\n");
        EXPECT_EQ(f.label(), QStringLiteral("Open: latin.txt \u2014 UTF-8, CRLF"));
    }
}

namespace {

enum class Outside { Changed, Deleted };

struct OutsideCase {
    const char* name;
    Outside what;
    const char* answer;
    const char* disk_after; // nullptr: no file
    const char* text_after;
};

class ChangedOutside : public ::testing::TestWithParam<OutsideCase> {};

} // namespace

// Another program changed or deleted the file while it was open: Save asks, and
// Cancel leaves the disk as that program left it.
TEST_P(ChangedOutside, SaveAsksFirst) {
    const OutsideCase& c = GetParam();
    Editor f;
    const QString path = f.open("notes.txt", "mine\n");
    f.type_at(0, "my ");
    if (c.what == Outside::Changed)
        f.tmp.write("notes.txt", "theirs\n");
    else
        QFile::remove(path);
    f.desktop.choice_answers.push_back(c.answer);
    f.desktop.save_choice_answers.push_back(SaveChoice::Discard);
    f.save();
    const QString question = c.what == Outside::Changed
                                 ? "choice: notes.txt was changed on disk by another program."
                                 : "choice: notes.txt no longer exists on disk.";
    ASSERT_FALSE(f.boxes().isEmpty());
    EXPECT_EQ(f.boxes().first(), question);
    if (c.disk_after)
        EXPECT_EQ(TempDir::read(path), c.disk_after);
    else
        EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(f.s.content_text->text(), c.text_after);
    // Whatever the answer, the next Save asks only if the disk changed again.
    const qsizetype asked = f.boxes().size();
    if (QString(c.answer) != "Cancel") {
        f.save();
        EXPECT_EQ(f.boxes().size(), asked);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, ChangedOutside,
    ::testing::Values(
        OutsideCase{"ChangedCancel", Outside::Changed, "Cancel", "theirs\n", "my mine\n"},
        OutsideCase{"ChangedOverwrite", Outside::Changed, "Overwrite", "my mine\n", "my mine\n"},
        OutsideCase{"ChangedReload", Outside::Changed, "Reload", "theirs\n", "theirs\n"},
        OutsideCase{"DeletedCancel", Outside::Deleted, "Cancel", nullptr, "my mine\n"},
        OutsideCase{"DeletedSaveAgain", Outside::Deleted, "Save again", "my mine\n", "my mine\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Bytes, ReturningToTheWindowAsksOnceAboutAChange) {
    Editor f;
    const QString path = f.open("notes.txt", "mine\n");
    auto come_back = [&f] {
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(&f.root, &activate);
        QCoreApplication::processEvents();
    };
    come_back();
    EXPECT_TRUE(f.boxes().isEmpty()) << "nothing changed";

    // Touching the file changes no byte and asks nothing.
    f.tmp.write("notes.txt", "mine\n");
    come_back();
    EXPECT_TRUE(f.boxes().isEmpty());

    f.tmp.write("notes.txt", "theirs\n");
    come_back();
    come_back();
    EXPECT_EQ(f.boxes(),
              QStringList({"choice: notes.txt was changed on disk by another program."}));
    EXPECT_EQ(TempDir::read(path), "theirs\n");

    // Reload with no edits shows their text at once.
    f.tmp.write("notes.txt", "theirs again\n");
    f.desktop.choice_answers.push_back("Reload");
    come_back();
    EXPECT_EQ(f.s.content_text->text(), "theirs again\n");
    EXPECT_EQ(f.boxes().size(), 2);
    // Reload after the unsaved-changes question; Cancel there keeps the text.
    f.type_at(0, "x");
    f.tmp.write("notes.txt", "third\n");
    f.desktop.choice_answers.push_back("Reload");
    come_back();
    EXPECT_EQ(f.boxes().mid(2), QStringList({"choice: notes.txt was changed on disk by another "
                                             "program.",
                                             "save_discard_cancel: Save changes to notes.txt?"}));
    EXPECT_EQ(f.s.content_text->text(), "xtheirs again\n");
    EXPECT_EQ(TempDir::read(path), "third\n");
}

TEST(Bytes, APipeInTheFilesPlaceIsRefusedWithoutHanging) {
    Editor f;
    const QString path = f.open("notes.txt", "mine\n");
    ASSERT_EQ(::unlink(QFile::encodeName(path).constData()), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    // Opening a pipe for reading would wait for a writer forever.
    ::alarm(60);
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(&f.root, &activate);
    QCoreApplication::processEvents();
    EXPECT_EQ(f.boxes(),
              QStringList({"choice: notes.txt was changed on disk by another program."}));
    f.select_file(f.s.file_listbox->count() - 1);
    ASSERT_FALSE(f.boxes().isEmpty());
    EXPECT_TRUE(f.boxes().back().contains("named pipe")) << f.boxes().back().toStdString();
    EXPECT_EQ(f.app->compute_file_hash(path), std::nullopt);
    ::alarm(0);
}

TEST(Bytes, SmallThingsUsersMet) {
    Editor f;
    const QString a = f.open("dir1/crlf.txt", "one\n");
    const QString b = f.open("dir2/crlf.txt", "two\n");
    EXPECT_EQ(f.s.file_listbox->item(0)->toolTip(), a);
    EXPECT_EQ(f.s.file_listbox->item(1)->toolTip(), b);

    // Both redo keys redo typing.
    TextAreaWidget* area = f.s.content_text;
    f.type_at(0, "z");
    for (const Qt::KeyboardModifiers redo :
         {Qt::KeyboardModifiers(Qt::ControlModifier), Qt::ControlModifier | Qt::ShiftModifier}) {
        QTest::keyClick(area, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(area->text(), "one\n");
        QTest::keyClick(area, redo == Qt::ControlModifier ? Qt::Key_Y : Qt::Key_Z, redo);
        EXPECT_EQ(area->text(), "zone\n");
    }

    // A click below the last line of a short text moves the cursor and adds nothing.
    const QPoint below(area->viewport()->width() / 2, area->viewport()->height() - 5);
    QTest::mouseClick(area->viewport(), Qt::LeftButton, {}, below);
    QTest::mouseDClick(area->viewport(), Qt::LeftButton, {}, below);
    EXPECT_EQ(area->text(), "zone\n");
    // A middle click too: on X it would paste the selection wherever it lands.
    if (QGuiApplication::clipboard()->supportsSelection()) {
        QGuiApplication::clipboard()->setText(QStringLiteral("\n\n"), QClipboard::Selection);
        QTest::mouseClick(area->viewport(), Qt::MiddleButton, {}, below);
        EXPECT_EQ(area->text(), "zone\n");
    }

    // Tab from the tab bar stops first at the first control, which shows the focus.
    f.app->tab_view->tabBar()->setFocus();
    QTest::keyClick(f.app->tab_view->tabBar(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(f.s.add_files_button))
        << QApplication::focusWidget()->metaObject()->className();

    // Word Wrap also breaks a line that has no spaces.
    area->load_text(QString(2000, QLatin1Char('w')));
    f.s.word_wrap_check->setChecked(true);
    QCoreApplication::processEvents();
    EXPECT_GT(area->document()->firstBlock().lineCount(), 1);
}

// A long file is on screen before all of it is in the area; the rest follows on
// later turns of the event loop. Until then nothing may act on a part of it:
// saving, reading, selecting all, keys and undo all see the whole text, and the
// pieces are neither unsaved changes nor steps to undo.
TEST(LongFile, EveryActionSeesTheWholeTextWhileItGoesIn) {
    Editor f;
    QByteArray bytes;
    for (int i = 0; i < 60000; ++i)
        bytes += "line " + QByteArray::number(i) + " of a long file, caf\xc3\xa9\n";
    bytes += "the end";
    const QString whole = QString::fromUtf8(bytes);
    const QString path = f.open("long.txt", bytes);
    TextAreaWidget* area = f.s.content_text;
    const quint64 revision = area->content_revision();
    auto reopen = [&] {
        f.s.file_listbox->clearSelection();
        f.select_file(0);
        ASSERT_TRUE(area->is_filling());
        ASSERT_LT(area->document()->characterCount(), whole.size() / 2);
    };

    // Saved while it goes in: the file keeps every byte.
    ASSERT_TRUE(area->is_filling());
    EXPECT_EQ(area->line_count(), 60001);
    EXPECT_EQ(area->length(), whole.size());
    EXPECT_EQ(area->text(), whole);
    save_file(*f.app);
    EXPECT_EQ(TempDir::read(path), bytes);
    EXPECT_EQ(f.s.editor_status_label->text(), "Saved long.txt");
    EXPECT_FALSE(has_unsaved_changes(*f.app));

    // Left to the event loop, it all goes in as given, with nothing to undo or save.
    while (area->is_filling())
        QCoreApplication::processEvents();
    EXPECT_EQ(area->document()->toPlainText(), whole);
    EXPECT_EQ(area->content_revision(), revision);
    EXPECT_FALSE(area->document()->isUndoAvailable());
    EXPECT_FALSE(has_unsaved_changes(*f.app));

    // Select All, and a position at the end, take the whole text.
    reopen();
    select_all_text(*f.app);
    EXPECT_EQ(area->textCursor().selectedText().size(), whole.size());
    reopen();
    EXPECT_EQ(area->end_position(), (TextPosition{60001, 7}));

    // A key pressed at once goes to the real end; undoing the letter typed there
    // gives the file back, and nothing before it is undone.
    reopen();
    area->setFocus();
    QTest::keyClick(area, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(area->textCursor().blockNumber(), 60000);
    QTest::keyClick(area, Qt::Key_X);
    EXPECT_EQ(area->text(), whole + "x");
    EXPECT_TRUE(has_unsaved_changes(*f.app));
    QTest::keyClick(area, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(area->text(), whole);
    EXPECT_FALSE(area->document()->isUndoAvailable());
    EXPECT_FALSE(has_unsaved_changes(*f.app));

    // Another file shown while the long one goes in: nothing of the long one follows.
    reopen();
    f.open("short.txt", "short\n");
    for (int i = 0; i < 100; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(area->document()->toPlainText(), "short\n");
    EXPECT_FALSE(area->is_filling());
}
