/*
 * Connects the keyboard to the editor tab's actions. install_editor_shortcuts() creates
 * window-wide shortcuts and two event filters: one switches the shortcuts with the tab's
 * visibility, the other handles Enter in the Find entry. The widgets in FileEditorState must exist
 * before it is called, and `app` and that state must outlive the shortcuts, which refer to them.
 */
#include "file_editor/file_editor_tab.h"
#include "file_editor/text_area_widget.h"
#include "shell/file_converter_app.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QShortcut>

namespace vantrel {

namespace {

// Enter in the Find entry searches, and steps on while the text is unchanged;
// Shift+Enter steps back.
class FindEntryKeys : public QObject {
public:
    FindEntryKeys(FileConverterApp& app, QObject* parent) : QObject(parent), app_(app) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        // Key_Return is the main key and Key_Enter the one on the keypad.
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            return false;
        find_or_step(app_, key->modifiers() & Qt::ShiftModifier ? -1 : 1);
        // True consumes the key press, so the entry itself does not handle it.
        return true;
    }

private:
    FileConverterApp& app_;
};

// Turns the tab's shortcuts on while its page is shown, off while it is hidden,
// so other tabs keep these keys.
class ShownOnly : public QObject {
public:
    ShownOnly(std::vector<QShortcut*> shortcuts, QObject* parent)
        : QObject(parent), shortcuts_(std::move(shortcuts)) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show || event->type() == QEvent::Hide)
            for (QShortcut* shortcut : shortcuts_)
                shortcut->setEnabled(event->type() == QEvent::Show);
        // The event is only watched; false lets the tab process it as usual.
        return false;
    }

private:
    // Not owned here: the shortcuts are children of the main window.
    std::vector<QShortcut*> shortcuts_;
};

} // namespace

void install_editor_shortcuts(FileConverterApp& app, QWidget* tab) {
    FileEditorState& s = *app.file_editor;
    std::vector<QShortcut*> shortcuts;
    auto bind = [&](const QKeySequence& keys, std::function<void()> action) {
        auto* shortcut = new QShortcut(keys, app.root);
        shortcut->setContext(Qt::WindowShortcut);
        // Sets the starting state, since a tab already on screen may get no further Show event;
        // later changes come through ShownOnly.
        shortcut->setEnabled(tab->isVisible());
        // With the tab as context the connection ends when the tab is destroyed.
        QObject::connect(shortcut, &QShortcut::activated, tab, std::move(action));
        shortcuts.push_back(shortcut);
    };
    bind(QKeySequence(Qt::CTRL | Qt::Key_S), [&app] { save_file(app); });
    bind(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), [&app] { save_file_as(app); });
    bind(QKeySequence(Qt::CTRL | Qt::Key_O), [&app] { add_files_for_editor(app); });
    bind(QKeySequence(Qt::CTRL | Qt::Key_F), [&s] {
        s.find_entry->setFocus(Qt::ShortcutFocusReason);
        s.find_entry->selectAll();
    });
    bind(QKeySequence(Qt::Key_F3), [&app] { find_or_step(app, 1); });
    bind(QKeySequence(Qt::SHIFT | Qt::Key_F3), [&app] { find_or_step(app, -1); });
    bind(QKeySequence(Qt::Key_Escape), [&s] { s.content_text->setFocus(Qt::ShortcutFocusReason); });
    // The list is complete only now; a shortcut bound after this line would not be switched with
    // the tab.
    tab->installEventFilter(new ShownOnly(std::move(shortcuts), tab));
    s.find_entry->installEventFilter(new FindEntryKeys(app, s.find_entry));
}

} // namespace vantrel
