/*
 * Edits one Python method at a time in the text area: choosing it in the list, copying it, pasting
 * over it, replacing it by name, and stepping through such edits with undo and redo. Choosing an
 * entry stores a range in selected_method_range, which copy and paste work on, whereas replacing
 * finds the method again by its name. Paste and replace push an EditRecord on undo_stack; undo and
 * redo move that record between the two stacks and put its old or new content into the text. After
 * a change the line numbers, colours and method list are brought up to date.
 */
#include "desktop/desktop.h"
#include "file_editor/file_editor_tab.h"
#include "file_editor/text_area_widget.h"
#include "shell/app_log.h"
#include "shell/file_converter_app.h"

#include <QLabel>
#include <QListWidget>
#include <QTimer>

namespace vantrel {

namespace {

// A text without a path counts as not Python. The extension test ignores case, so "A.PY" passes
// too.
bool shows_python_file(const FileEditorState& s) {
    return s.current_file_path &&
           s.current_file_path->endsWith(QStringLiteral(".py"), Qt::CaseInsensitive);
}

// The list allows a single selection, so the first selected item is the only one. An empty result
// means that nothing is selected.
std::optional<QString> selected_method_entry(const FileEditorState& s) {
    const QList<QListWidgetItem*> items = s.new_method_listbox->selectedItems();
    if (items.isEmpty())
        return std::nullopt;
    return items.first()->text();
}

// The name in "{name} (Lines a-b)": the text before the first " (", trimmed.
QString method_name(const QString& entry) {
    const qsizetype cut = entry.indexOf(QStringLiteral(" ("));
    return (cut < 0 ? entry : entry.left(cut)).trimmed();
}

// A message shown in the list can be selected just like a method, so callers filter it out before
// they look up a name.
bool is_fixed_entry(const QString& entry) {
    return entry == QLatin1String(NO_METHODS_FOUND) || entry == QLatin1String(NOT_A_PYTHON_FILE);
}

// What every method edit does afterwards: numbers, colours, the function list.
void after_method_edit(FileConverterApp& app) {
    update_line_numbers(app);
    // update_line_numbers colours Python files only; this call covers the others, and it returns
    // early when the colours are already up to date.
    apply_syntax_highlighting(app);
    refresh_method_list(app);
}

} // namespace

void on_method_select(FileConverterApp& app) {
    FileEditorState& s = *app.file_editor;
    TextAreaWidget* area = s.content_text;
    // The old marks and the stored range go first, so the early return below leaves no method
    // selected and the Copy and Paste buttons disabled.
    area->remove_tag(MarkTag::MethodHighlight);
    area->remove_tag(MarkTag::Sel);
    s.selected_method_range.reset();
    const std::optional<QString> entry = selected_method_entry(s);
    const QString name = entry ? method_name(*entry) : QString();
    if (!entry || is_fixed_entry(*entry) || name.isEmpty()) {
        update_button_states(app);
        return;
    }
    // If no span carries the name, the range stays empty and update_button_states disables Copy
    // and Paste.
    for (const MethodSpan& span : s.methods) {
        if (span.name != name)
            continue;
        const TextRange range = method_range(span);
        area->add_tag(MarkTag::MethodHighlight, range.first, range.second);
        area->add_tag(MarkTag::Sel, range.first, range.second);
        area->raise_method_highlight();
        s.selected_method_range = range;
        area->viewport()->update();
        const TextPosition start = range.first;
        // Scrolling and focus run from the event loop 50 ms later, after the click or key that
        // chose the entry has been handled. The area is the context object, so neither call runs
        // once the widget is gone.
        QTimer::singleShot(50, area, [area, start] { area->see(start); });
        QTimer::singleShot(50, area, [area] { area->setFocus(); });
        update_line_numbers(app);
        break;
    }
    update_button_states(app);
}

void copy_method(FileConverterApp& app) {
    FileEditorState& s = *app.file_editor;
    if (!s.selected_method_range) {
        app.desktop.show_warning(QStringLiteral("Warning"), QStringLiteral("No method selected"));
        set_editor_status(app, QStringLiteral("Error: No method selected"));
        return;
    }
    const TextRange range = *s.selected_method_range;
    // The range and its highlight are kept separately: the tag can be gone from the text while the
    // range is still stored. The tag is tested at the start of the range only.
    if (!s.content_text->has_tag(MarkTag::MethodHighlight, range.first)) {
        app.desktop.show_warning(QStringLiteral("Warning"),
                                 QStringLiteral("Selected method is not highlighted"));
        set_editor_status(app, QStringLiteral("Error: Method not highlighted"));
        return;
    }
    app.desktop.set_clipboard_text(s.content_text->text_between(range.first, range.second));
    set_editor_status(app, QStringLiteral("Method copied to clipboard"));
}

void paste_method(FileConverterApp& app) {
    FileEditorState& s = *app.file_editor;
    if (!s.selected_method_range || !shows_python_file(s)) {
        app.desktop.show_warning(QStringLiteral("Warning"),
                                 QStringLiteral("No method selected or not a Python file"));
        return;
    }
    // A clipboard without text becomes an empty string here, so it ends in the same warning as an
    // empty or blank one.
    const QString code = strip_python_space(app.desktop.clipboard_text().value_or(QString()));
    if (code.isEmpty()) {
        app.desktop.show_warning(QStringLiteral("Warning"), QStringLiteral("Clipboard is empty"));
        return;
    }
    // The code is parsed on its own before anything changes, so a failure leaves the text and the
    // undo stack as they were. Only a syntax error is reported as an invalid method; other parser
    // failures get the general message.
    if (const auto error = check_python_syntax(code)) {
        if (error->kind == PythonParseError::Kind::Syntax)
            app.desktop.show_error(
                QStringLiteral("Error"),
                QStringLiteral("Invalid method syntax in clipboard: %1").arg(error->message));
        else
            app.desktop.show_error(QStringLiteral("Error"),
                                   QStringLiteral("Failed to paste: %1").arg(error->message));
        return;
    }
    TextAreaWidget* area = s.content_text;
    const TextRange range = *s.selected_method_range;
    const QString before = area->text();
    // The new code takes the indentation of the line where the old method starts, so that it lands
    // at the same block level.
    const QString inserted = indent_every_line(code, area->line_indentation(range.first.line));
    // The record is made from the text before the edit, because it has to keep the content that
    // the next line overwrites.
    s.undo_stack.push_back(make_edit_record(before, range, inserted));
    area->replace_range(range.first, range.second, inserted);
    after_method_edit(app);
    set_editor_status(app, QStringLiteral("Method pasted from clipboard"));
}

// Works from the selected list entry and the clipboard, not from selected_method_range. The text
// changes only after two parses have passed, first of the clipboard code and then of the whole
// resulting file, so a failure on the way leaves the text and both stacks untouched.
void replace_selected_method(FileConverterApp& app) {
    FileEditorState& s = *app.file_editor;
    auto fail = [&](const QString& message, const QString& status) {
        app.desktop.show_error(QStringLiteral("Error"), message);
        set_editor_status(app, status);
    };
    auto unexpected = [&](const QString& error) {
        fail(QStringLiteral("Unexpected error: %1").arg(error),
             QStringLiteral("Error: Unexpected error"));
    };
    if (!shows_python_file(s))
        return fail(QStringLiteral("Please load a Python file."),
                    QStringLiteral("Error: Please load a Python file"));
    const std::optional<QString> entry = selected_method_entry(s);
    if (!entry)
        return fail(QStringLiteral("Please select a method to replace."),
                    QStringLiteral("Error: No method selected"));
    const QString name = method_name(*entry);
    if (name.isEmpty() || is_fixed_entry(*entry))
        return fail(QStringLiteral("Invalid method selection."),
                    QStringLiteral("Error: Invalid selection"));

    const std::optional<QString> clipboard = app.desktop.clipboard_text();
    if (!clipboard)
        return unexpected(QStringLiteral("The clipboard holds no text"));
    // The clipboard may bring CR LF; the text area holds LF only.
    const QString code = rstrip_python_space(normalize_line_breaks(*clipboard));
    if (const auto bad = first_unpaired_surrogate(code))
        return unexpected(QStringLiteral("'utf-8' codec can't encode character '\\u%1' in "
                                         "position %2: surrogates not allowed")
                              .arg(uint(code.at(*bad).unicode()), 4, 16, QLatin1Char('0'))
                              .arg(*bad));
    if (is_python_space_only(code))
        return fail(QStringLiteral("Clipboard is empty or contains only whitespace."),
                    QStringLiteral("Error: Empty clipboard"));
    // Declining leaves without a message or a status change. Accepting converts nothing here: the
    // same code goes on to dedent_code.
    if (has_mixed_indentation(code)) {
        if (!app.desktop.ask_yes_no(
                QStringLiteral("Warning"),
                QStringLiteral("Clipboard has mixed tabs and spaces. Proceed with normalization?")))
            return;
        log_warning(
            QStringLiteral("Mixed indentation detected in clipboard; normalizing to spaces"));
    }
    // A method copied out of a class carries the indentation of the class body, which Python
    // rejects at the top level. Without this step such code would fail the syntax check.
    const QString dedented = dedent_code(code);
    if (const auto error = check_python_syntax(dedented)) {
        if (error->kind != PythonParseError::Kind::Syntax)
            return unexpected(error->message);
        return fail(QStringLiteral("Invalid method syntax in clipboard: %1").arg(error->message),
                    QStringLiteral("Error: Invalid method syntax"));
    }
    TextAreaWidget* area = s.content_text;
    // This one copy feeds both the plan and the undo record, so their positions refer to the same
    // text.
    const QString before = area->text();
    // A full parse of a big file takes long: an index of this very text is reused.
    const std::optional<MethodReplacement> plan =
        s.methods_revision == area->content_revision()
            ? plan_method_replacement(before, name, dedented, s.methods)
            : plan_method_replacement(before, name, dedented);
    if (!plan)
        return fail(QStringLiteral("Method '%1' not found in file.").arg(name),
                    QStringLiteral("Error: Method not found"));
    // The check's parse also indexes the new text, for the method list below.
    ModuleIndex checked = index_python_module(plan->result);
    if (const auto& error = checked.error) {
        if (error->kind != PythonParseError::Kind::Syntax)
            return unexpected(error->message);
        return fail(
            QStringLiteral("Replacement would produce invalid syntax: %1").arg(error->message),
            QStringLiteral("Error: Invalid generated syntax"));
    }
    area->replace_range(plan->range.first, plan->range.second, plan->inserted);
    s.undo_stack.push_back(make_edit_record(before, plan->range, plan->inserted));
    // Records on the redo stack hold positions in the text as it was before this edit, so they no
    // longer apply.
    s.redo_stack.clear();
    update_line_numbers(app);
    apply_syntax_highlighting(app);
    s.selected_method_range.reset();
    area->remove_tag(MarkTag::MethodHighlight);
    area->remove_tag(MarkTag::Sel);
    {
        // Without the blocker, clearing the selection would emit itemSelectionChanged and run
        // on_method_select in the middle of this update.
        const QSignalBlocker block(s.new_method_listbox);
        s.new_method_listbox->clearSelection();
    }
    // The area now holds the checked text, unless it made line breaks of some of
    // the inserted characters.
    if (TextAreaWidget::keeps_as_given(plan->inserted))
        show_method_list(app, std::move(checked.spans), area->content_revision());
    else
        refresh_method_list(app);
    set_editor_status(app, QStringLiteral("Replaced method '%1'").arg(name));
    update_button_states(app);
}

// Takes back a whole method edit from undo_stack, not single keystrokes. If the user declines the
// question about unsaved changes, nothing is touched.
void safe_undo(FileConverterApp& app) {
    FileEditorState& s = *app.file_editor;
    TextAreaWidget* area = s.content_text;
    if (area->is_modified()) {
        if (!app.desktop.ask_yes_no(
                QStringLiteral("Warning"),
                QStringLiteral("There are unsaved changes. Proceed with undo?")))
            return;
        area->clear_undo_history();
    }
    if (s.undo_stack.empty()) {
        set_editor_status(app, QStringLiteral("Nothing to undo"));
        return;
    }
    // Copied by value, since pop_back destroys the element.
    const EditRecord record = s.undo_stack.back();
    s.undo_stack.pop_back();
    s.redo_stack.push_back(record);
    // start_idx to end_idx covers the new content as it stood right after the edit; the original
    // content goes back in its place.
    area->replace_range(record.start_idx, record.end_idx, record.original_content);
    after_method_edit(app);
    set_editor_status(app, QStringLiteral("Undo: Restored original method"));
    update_button_states(app);
}

void safe_redo(FileConverterApp& app) {
    FileEditorState& s = *app.file_editor;
    if (s.redo_stack.empty()) {
        set_editor_status(app, QStringLiteral("Nothing to redo"));
        return;
    }
    const EditRecord record = s.redo_stack.back();
    s.redo_stack.pop_back();
    s.undo_stack.push_back(record);
    TextAreaWidget* area = s.content_text;
    // end_idx belongs to the new content, which undo has taken out, so the end is worked out from
    // the original content. For "ab\ncd" that is five code points on from start_idx, two
    // characters into the next line. Code points are counted, so a character stored as a surrogate
    // pair counts once.
    const TextPosition end =
        position_plus(area->text(), record.start_idx, code_point_count(record.original_content));
    area->replace_range(record.start_idx, end, record.new_content);
    after_method_edit(app);
    set_editor_status(app, QStringLiteral("Redo: Restored replaced method"));
    update_button_states(app);
}

} // namespace vantrel
