/*
 * Keeps what surrounds the text area in step with its text: line numbers, syntax colours, the
 * method list and the enabled state of buttons; it also handles word wrap, scrolling and copying
 * the whole text. Content revisions tie this together. Colouring is skipped when the revision and
 * the tagged ranges equal those last coloured, and the method list stores the revision it was made
 * from, so that a later edit can tell whether its spans still fit.
 */
#include "desktop/desktop.h"
#include "file_editor/file_editor_tab.h"
#include "file_editor/line_number_widget.h"
#include "file_editor/text_area_widget.h"
#include "shell/file_converter_app.h"

#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>

namespace vantrel {

namespace {

bool shows_python_file(const FileEditorState& s) {
    return s.current_file_path &&
           s.current_file_path->endsWith(QStringLiteral(".py"), Qt::CaseInsensitive);
}

} // namespace

void update_line_numbers(FileConverterApp& app) {
    FileEditorState& s = *app.file_editor;
    s.line_numbers->set_line_count(s.content_text->line_count());
    if (shows_python_file(s))
        apply_syntax_highlighting(app);
    sync_line_numbers_view(app);
}

namespace {

// Texts up to this size are coloured whole at once; larger ones get the lines on
// screen first and the whole text right after, once the screen is up to date.
constexpr int COLOUR_AT_ONCE_CHARS = 100000;

void colour_whole_text(FileEditorState& s) {
    TextAreaWidget* area = s.content_text;
    auto seen = std::make_pair(area->content_revision(), area->occupied_ranges());
    // A delayed call may find that the same state has been coloured in the meantime.
    if (s.coloured_state == seen)
        return;
    const QString text = area->text();
    area->set_token_kinds(
        resolve_token_kinds(int(text.size()), compute_token_spans(text, seen.second)));
    s.coloured_state = std::move(seen);
}

} // namespace

void apply_syntax_highlighting(FileConverterApp& app) {
    FileEditorState& s = *app.file_editor;
    TextAreaWidget* area = s.content_text;
    // The colours depend on the text and the tagged ranges alone.
    const auto seen = std::make_pair(area->content_revision(), area->occupied_ranges());
    if (s.coloured_state == seen)
        return;
    const QString text = area->text();
    if (text.size() <= COLOUR_AT_ONCE_CHARS) {
        colour_whole_text(s);
        return;
    }
    // Taken from 100001 characters up. coloured_state is left alone here, because only the visible
    // lines get their colours and the whole pass below must still see work to do.
    const LineRegion region = area->visible_region();
    area->show_token_kinds(region.first,
                           resolve_token_kinds(region.first, region.second,
                                               compute_token_spans(text, seen.second, region)));
    // One waiting pass is enough: it reads the text when it runs, so it also covers edits made
    // after it was queued.
    if (s.whole_colouring_pending)
        return;
    s.whole_colouring_pending = true;
    QTimer::singleShot(0, area, [&s] {
        s.whole_colouring_pending = false;
        colour_whole_text(s);
    });
}

void sync_line_numbers_view(FileConverterApp& app) {
    app.file_editor->line_numbers->update();
}

void sync_scroll(FileConverterApp& app, int button) {
    FileEditorState& s = *app.file_editor;
    QScrollBar* bar = s.content_text->verticalScrollBar();
    // Button 4 is the wheel turned up in X11's numbering and moves one step back; other values
    // move one step forward. The scroll bar keeps the value within its range.
    bar->setValue(bar->value() + (button == 4 ? -1 : 1));
    sync_line_numbers_view(app);
}

void refresh_method_list(FileConverterApp& app) {
    TextAreaWidget* area = app.file_editor->content_text;
    show_method_list(app, parse_methods(area->text()), area->content_revision());
}

void show_method_list(FileConverterApp& app, std::vector<MethodSpan> methods, quint64 revision) {
    FileEditorState& s = *app.file_editor;
    // An index still being made in the background would be of an older text.
    s.indexer.cancel();
    QListWidget* list = s.new_method_listbox;
    {
        // Otherwise clear() could report a changed selection and run on_method_select while
        // s.methods still holds the old spans.
        const QSignalBlocker block(list);
        list->clear();
    }
    s.methods = std::move(methods);
    s.methods_revision = revision;
    // The message is a row like any other, which is why on_method_select has to recognise it.
    if (s.methods.empty())
        list->addItem(QString::fromLatin1(NO_METHODS_FOUND));
    for (const MethodSpan& m : s.methods)
        list->addItem(method_entry_text(m));
}

void update_button_states(FileConverterApp& app) {
    FileEditorState& s = *app.file_editor;
    s.undo_button->setEnabled(!s.undo_stack.empty());
    s.redo_button->setEnabled(!s.redo_stack.empty());
    // Copy and Paste both work on the stored range, so a name in the list without a range does not
    // enable them.
    const bool method_ready = shows_python_file(s) && s.selected_method_range.has_value();
    s.copy_button->setEnabled(method_ready);
    s.paste_button->setEnabled(method_ready);
}

void toggle_word_wrap(FileConverterApp& app) {
    FileEditorState& s = *app.file_editor;
    // A line without spaces wraps too, wherever it has to.
    s.content_text->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    s.content_text->setLineWrapMode(s.word_wrap_var ? QPlainTextEdit::WidgetWidth
                                                    : QPlainTextEdit::NoWrap);
}

void select_all_text(FileConverterApp& app) {
    app.file_editor->content_text->select_all();
    app.file_editor->content_text->setFocus();
}

void copy_all_text(FileConverterApp& app) {
    TextAreaWidget* area = app.file_editor->content_text;
    area->select_all();
    app.desktop.set_clipboard_text(area->text());
    set_editor_status(app, QStringLiteral("Copied all content to clipboard"));
}

} // namespace vantrel
