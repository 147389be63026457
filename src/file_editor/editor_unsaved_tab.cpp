#include "common/native_file.h"
#include "desktop/desktop.h"
#include "file_editor/file_editor_tab.h"
#include "file_editor/text_area_widget.h"
#include "shell/file_converter_app.h"
#include "shell/qt_style.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QTabWidget>

#include <algorithm>

namespace vantrel {

namespace {

QString shown_name(const FileEditorState& s) {
    return s.current_file_path ? QFileInfo(*s.current_file_path).fileName()
                               : QStringLiteral("Untitled");
}

// Asks before the main window closes while the editor holds unsaved changes.
class CloseGuard : public QObject {
public:
    CloseGuard(FileConverterApp& app, QObject* parent) : QObject(parent), app_(app) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != app_.root || event->type() != QEvent::Close || !app_.file_editor ||
            !has_unsaved_changes(app_))
            return false;
        // The question is about this tab's text: show it.
        if (app_.tab_view) {
            for (int i = 0; i < app_.tab_view->count(); ++i) {
                if (app_.tab_view->widget(i)->isAncestorOf(app_.file_editor->content_text))
                    app_.tab_view->setCurrentIndex(i);
            }
        }
        if (confirm_unsaved_changes(app_))
            return false;
        event->ignore();
        return true;
    }

private:
    FileConverterApp& app_;
};

} // namespace

bool has_unsaved_changes(FileConverterApp& app) {
    FileEditorState& s = *app.file_editor;
    const TextAreaWidget* area = s.content_text;
    const quint64 revision = area->content_revision();
    if (revision == s.saved_revision)
        return false;
    if (revision != s.compared_revision) {
        // The content decides, not the edits: typing a letter and deleting it
        // again leaves nothing to save. A different length needs no comparison.
        s.compared_unsaved = area->length() != s.saved_text.size() || area->text() != s.saved_text;
        s.compared_revision = revision;
    }
    return s.compared_unsaved;
}

void mark_text_saved(FileConverterApp& app, const QString& text) {
    FileEditorState& s = *app.file_editor;
    s.saved_text = text;
    s.saved_revision = s.content_text->content_revision();
    s.compared_revision = s.saved_revision;
    s.compared_unsaved = false;
    update_open_file_label(app);
}

bool confirm_unsaved_changes(FileConverterApp& app) {
    FileEditorState& s = *app.file_editor;
    if (!has_unsaved_changes(app))
        return true;
    switch (app.desktop.ask_save_discard_cancel(
        QStringLiteral("Warning"), QStringLiteral("Save changes to %1?").arg(shown_name(s)))) {
    case SaveChoice::Save:
        save_file(app);
        // A failed or cancelled save keeps the text and stops the action.
        return !has_unsaved_changes(app);
    case SaveChoice::Discard:
        return true;
    case SaveChoice::Cancel:
        break;
    }
    return false;
}

void update_open_file_label(FileConverterApp& app) {
    FileEditorState& s = *app.file_editor;
    if (!s.open_file_label)
        return;
    // The state comes first, so it stays readable when a long name is cut. A
    // file's encoding and line endings follow its name: a save keeps them.
    const bool unsaved = has_unsaved_changes(app);
    const QString format = s.current_file_path ? describe_format(s.file_format) : QString();
    const QString tail = format.isEmpty() ? QString() : QStringLiteral(" \u2014 ") + format;
    if (unsaved)
        s.open_file_label->setText(QStringLiteral("Unsaved: %1%2").arg(shown_name(s), tail));
    else if (s.current_file_path)
        s.open_file_label->setText(QStringLiteral("Open: %1%2").arg(shown_name(s), tail));
    else
        s.open_file_label->setText(QStringLiteral("No file open"));
    // This runs after every burst of typing: a new style sheet polishes the label
    // again, so it is set only when the state changes.
    const QString sheet = QStringLiteral("color: %1; background: transparent;")
                              .arg(unsaved ? ACCENT_COLOR : TEXT_COLOR);
    if (s.open_file_label->styleSheet() != sheet)
        s.open_file_label->setStyleSheet(sheet);
    // The whole of what a narrow window cuts.
    s.open_file_label->setToolTip(
        s.current_file_path ? printable_path(*s.current_file_path) + '\n' + format : QString());
}

void select_shown_file(FileConverterApp& app) {
    FileEditorState& s = *app.file_editor;
    QListWidget* list = s.file_listbox;
    const QSignalBlocker block(list);
    int row = -1;
    if (s.current_file_path) {
        const auto found =
            std::find(s.file_paths.begin(), s.file_paths.end(), *s.current_file_path);
        if (found != s.file_paths.end())
            row = int(found - s.file_paths.begin());
    }
    list->clearSelection();
    if (row >= 0 && row < list->count()) {
        list->item(row)->setSelected(true);
        list->setCurrentRow(row, QItemSelectionModel::NoUpdate);
    }
}

void install_close_guard(FileConverterApp& app) {
    app.file_editor->close_guard = std::make_unique<CloseGuard>(app, nullptr);
    app.root->installEventFilter(app.file_editor->close_guard.get());
}

} // namespace vantrel
