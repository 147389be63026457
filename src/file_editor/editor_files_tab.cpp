/*
 * Fills the editor's file list and moves text between disk, text area and clipboard. Loading goes
 * from the selected entry to a path, through the questions in load_file_content(), to show_file(),
 * which reads, decodes and installs the text. Saving goes back through write_shown_text(), which
 * encodes the text in the format kept since the load. Path, format, disk stamp and saved text in
 * FileEditorState describe one and the same file, so they have to change together. After a
 * successful write the caller still has to call mark_text_saved().
 */
#include "common/native_file.h"
#include "desktop/desktop.h"
#include "file_editor/file_editor_tab.h"
#include "file_editor/line_number_widget.h"
#include "file_editor/text_area_widget.h"
#include "shell/file_converter_app.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QPushButton>
#include <QSaveFile>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>

namespace vantrel {

namespace {

// Becomes part of the entry's text. load_file_content() looks for the same words to refuse an
// entry and remove_selected_files() cuts the suffix off, so a new wording has to reach all three
// places.
const QString MISSING_SUFFIX = QStringLiteral(" (missing or changed)");
// Python texts above this many characters are indexed in the background.
constexpr qsizetype INDEX_AT_ONCE_CHARS = 100000;

// Gives the text of the first selected entry, not its path; an empty string means that nothing is
// selected.
QString selected_entry(QListWidget* list) {
    const QList<QListWidgetItem*> items = list->selectedItems();
    return items.isEmpty() ? QString() : items.first()->text();
}

// No path counts as not Python, and case is ignored, so "A.PY" passes.
bool is_python_path(const std::optional<QString>& path) {
    return path && path->endsWith(QStringLiteral(".py"), Qt::CaseInsensitive);
}

// Writes atomically: a temporary file beside the target replaces it only once
// everything is written, so a failure leaves the earlier file as it was.
std::optional<QString> write_file(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // A failed write gives -1 and a full disk may give a short count; the comparison catches both.
    if (file.write(bytes) != bytes.size()) {
        // The message is read first because cancelWriting() sets an error of its own.
        const QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    // Until this call the target is untouched; the rename happens here and can itself fail.
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

void report_save_failure(FileConverterApp& app, const QString& error) {
    app.desktop.show_error(QStringLiteral("Error"),
                           QStringLiteral("Failed to save file: %1").arg(error));
    set_editor_status(app, QStringLiteral("Error: Failed to save file"));
}

} // namespace

// Rebuilds the list from the stored files. Entry i of file_paths belongs to row i, so both are
// cleared and filled together.
void update_file_list(FileConverterApp& app) {
    QListWidget* list = app.file_editor->file_listbox;
    // Clearing and filling would otherwise emit selection signals halfway through the rebuild. The
    // block lasts to the end of the function and so covers select_shown_file() too.
    const QSignalBlocker block(list);
    list->clear();
    app.file_editor->file_paths.clear();
    for (const auto& [path, filename] : app.get_stored_files()) {
        list->addItem(app.verify_file(path) ? filename : filename + MISSING_SUFFIX);
        // Files of the same name in different folders look alike otherwise.
        list->item(list->count() - 1)->setToolTip(printable_path(path));
        app.file_editor->file_paths.push_back(path);
    }
    // clear() dropped the selection, so the shown file's row is selected again.
    select_shown_file(app);
}

void add_files_for_editor(FileConverterApp& app) {
    FileDialogOptions options;
    options.title = QStringLiteral("Select Files");
    options.filters = {
        {QStringLiteral("Text files"), QStringLiteral("*.txt *.py *.json *.yaml *.yml *.csv *.md")},
        {QStringLiteral("All files"), QStringLiteral("*.*")}};
    const QStringList paths = app.desktop.open_files(options);
    if (paths.isEmpty()) {
        set_editor_status(app, QStringLiteral("No files selected"));
        return;
    }
    // Counts the files add_file_to_db() accepted, which can be fewer than the user picked.
    int added = 0;
    for (const QString& path : paths)
        added += app.add_file_to_db(path) ? 1 : 0;
    update_file_list(app);
    set_editor_status(app, QStringLiteral("Added %1 file(s) to File Editor").arg(added));
}

// Opens the selected entry. The cheap refusals come first and the questions last, so the user is
// not asked about unsaved changes for a file that cannot be opened.
void load_file_content(FileConverterApp& app) {
    FileEditorState& s = *app.file_editor;
    const QString entry = selected_entry(s.file_listbox);
    if (entry.isEmpty())
        return;
    if (entry.contains(QStringLiteral("missing or changed"))) {
        app.desktop.show_error(QStringLiteral("Error"),
                               QStringLiteral("File is missing or has changed. Please re-add it."));
        return;
    }
    const std::optional<QString> path = app.lookup_path_by_filename(entry);
    if (!path) {
        app.desktop.show_error(QStringLiteral("Error"),
                               QStringLiteral("File not found in database"));
        return;
    }
    auto fail = [&](const QString& error) {
        app.desktop.show_error(QStringLiteral("Error"),
                               QStringLiteral("Failed to read file: %1").arg(error));
        set_editor_status(app, QStringLiteral("Error: Failed to read file"));
    };
    if (QFileInfo(*path).isDir()) {
        fail(QStringLiteral("Is a directory: '%1'").arg(*path));
        return;
    }
    // Opened without blocking: a named pipe or device put in the file's place is
    // refused instead of hanging the window.
    const RegularFile file(*path);
    if (file.fd() < 0) {
        fail(file.error());
        return;
    }
    // Refusing a question keeps the shown file, and the list shows it selected.
    if (!confirm_unsaved_changes(app)) {
        select_shown_file(app);
        return;
    }
    struct stat st {};
    // Asks the open descriptor, not the path, for the size. If fstat() fails the size counts as 0
    // and the large-file question is skipped. The message divides by 1048576, so 15728640 bytes
    // read as "15.00MB".
    const qint64 size = ::fstat(file.fd(), &st) == 0 ? qint64(st.st_size) : 0;
    if (size > LARGE_FILE_BYTES &&
        !app.desktop.ask_yes_no(QStringLiteral("Warning"),
                                QStringLiteral("File is large (%1MB). Load anyway? (May be slow)")
                                    .arg(double(size) / 1048576.0, 0, 'f', 2))) {
        select_shown_file(app);
        return;
    }
    // show_file() only returns its error text; showing it is left to the caller.
    if (const auto error = show_file(app, *path, entry))
        fail(*error);
}

// Replaces everything the editor holds with the file at `path`; `entry` is only used in the status
// line. It asks nothing, so unsaved changes must be settled before the call. Each error return
// comes before the first change of state, so a failed read leaves the earlier text and its format
// in place.
std::optional<QString> show_file(FileConverterApp& app, const QString& path, const QString& entry) {
    FileEditorState& s = *app.file_editor;
    if (QFileInfo(path).isDir())
        return QStringLiteral("Is a directory: '%1'").arg(path);
    FileBytes file = read_regular_file(path);
    if (!file.ok())
        return file.error;
    // Kept beyond the decoding because the disk stamp below is made from the same bytes.
    const QByteArray bytes = std::move(file.bytes);
    // The encoding, byte-order mark and line endings are kept for the save; the
    // text area holds the text alone, with LF line breaks.
    DecodedFile decoded = decode_file(bytes);
    const QString& text = decoded.text;

    // The line-number pane takes its width for the new text while the area is
    // empty: an area whose width changes lays out every line it holds again.
    s.content_text->load_text(text, [&s, &text] {
        s.line_numbers->set_line_count(TextAreaWidget::line_count_of(text));
        // Applies the new pane width now; a layout left to the event loop would come after the
        // text is in.
        s.line_numbers->parentWidget()->layout()->activate();
    });
    s.current_file_path = path;
    s.file_format = std::move(decoded.format);
    s.disk_stamp = stamp_of(path, bytes);
    s.dismissed_disk_state.reset();
    // The saved text is read back from the area, the same source a save uses, so that
    // encode_file() later compares like with like.
    mark_text_saved(app, s.content_text->text());
    select_shown_file(app);
    // Records and matches of the earlier text would point into this one.
    s.undo_stack.clear();
    s.redo_stack.clear();
    s.find_matches.clear();
    s.current_match_index = -1;
    s.selected_method_range.reset();
    s.match_label->setText(QStringLiteral("No search performed"));
    update_line_numbers(app);

    const bool python = is_python_path(s.current_file_path);
    // An index still running belongs to the earlier file and must not fill this one's list.
    s.indexer.cancel();
    {
        const QSignalBlocker block(s.new_method_listbox);
        s.new_method_listbox->clear();
    }
    // Longer texts are indexed in the background. The revision is taken before the start and
    // handed on with the spans, so show_method_list() knows which state of the text they were made
    // from.
    if (python && s.content_text->text().size() > INDEX_AT_ONCE_CHARS) {
        // A big file's parse takes seconds: it runs beside the window, and the list
        // follows when it is done (with the index of the text as loaded).
        const quint64 revision = s.content_text->content_revision();
        s.indexer.start(s.content_text->text(), [&app, revision](std::vector<MethodSpan> spans) {
            show_method_list(app, std::move(spans), revision);
        });
    } else if (python) {
        // Even a smaller file's parse takes a moment: the text goes on screen first
        // and the function list follows at once after, unless another file came first.
        const QString shown = path;
        // A zero timer fires once control is back in the event loop. The list box is its context
        // object, so the call is dropped if the list box is destroyed first.
        QTimer::singleShot(0, s.new_method_listbox, [&app, shown] {
            FileEditorState& state = *app.file_editor;
            // Also true when the file was removed meanwhile, as an empty optional differs from any
            // path.
            if (state.current_file_path != shown)
                return;
            // repaint() draws at once, whereas update() would wait until the parse below is over.
            state.content_text->window()->repaint();
            refresh_method_list(app);
        });
    } else {
        s.new_method_listbox->addItem(QString::fromLatin1(NOT_A_PYTHON_FILE));
    }
    for (QPushButton* b : {s.undo_button, s.redo_button, s.copy_button, s.paste_button})
        b->setEnabled(python);
    set_editor_status(app, QStringLiteral("Editing %1").arg(entry));
    return std::nullopt;
}

void save_file(FileConverterApp& app) {
    FileEditorState& s = *app.file_editor;
    if (!s.current_file_path) {
        save_file_as(app);
        return;
    }
    // A false result ends the save with nothing written.
    if (check_file_on_disk(app, true))
        overwrite_shown_file(app);
}

// Writes to the shown file's own path without the disk check that save_file() makes first. Without
// a path, or when the write is refused or fails, the text stays marked as it was.
void overwrite_shown_file(FileConverterApp& app) {
    FileEditorState& s = *app.file_editor;
    if (!s.current_file_path || !write_shown_text(app, *s.current_file_path))
        return;
    mark_text_saved(app, s.content_text->text());
    app.add_file_to_db(*s.current_file_path);
    set_editor_status(app,
                      QStringLiteral("Saved %1").arg(QFileInfo(*s.current_file_path).fileName()));
}

// Encodes and writes the shown text, and returns true only if the file was replaced. On success
// the format and stamp describe the new bytes while saved_text is still the earlier text, so the
// caller must call mark_text_saved() before another save: the endings of a mixed file are matched
// against that text.
bool write_shown_text(FileConverterApp& app, const QString& path) {
    FileEditorState& s = *app.file_editor;
    const QString text = s.content_text->text();
    // Works on a copy, so a refused question or a failed write leaves the editor's format
    // unchanged.
    FileFormat format = s.file_format;
    EncodedFile encoded = encode_file(text, format, s.saved_text);
    if (encoded.unencodable > 0) {
        // Nothing is replaced without asking; UTF-8 holds every character.
        if (!app.desktop.ask_yes_no(
                QStringLiteral("Warning"),
                QStringLiteral("%1 holds %2 character(s) that %3 cannot store. Save it as UTF-8?")
                    .arg(QFileInfo(path).fileName())
                    .arg(encoded.unencodable)
                    .arg(describe_encoding(format.encoding)))) {
            set_editor_status(app, QStringLiteral("Not saved"));
            return false;
        }
        format.encoding = "UTF-8";
        format.bom = false;
        // Encoded afresh, since the first result left the unencodable characters out. Only
        // encoding and byte-order mark changed; the line endings are kept.
        encoded = encode_file(text, format, s.saved_text);
    }
    if (const auto error = write_file(path, encoded.bytes)) {
        report_save_failure(app, *error);
        return false;
    }
    // The list must again hold one ending for each line break. With lines a (LF), b (CRLF) and c,
    // a new line after b takes CRLF, and the list grows from {LF, CRLF} to {LF, CRLF, CRLF}.
    if (format.mixed)
        format.line_endings = std::move(encoded.line_endings);
    s.file_format = std::move(format);
    s.disk_stamp = stamp_of(path, encoded.bytes);
    s.dismissed_disk_state.reset();
    return true;
}

void save_file_as(FileConverterApp& app) {
    FileEditorState& s = *app.file_editor;
    FileDialogOptions options;
    options.title = QStringLiteral("Save As");
    options.default_extension = QStringLiteral(".txt");
    options.filters = {{QStringLiteral("Text files"), QStringLiteral("*.txt")},
                       {QStringLiteral("Python files"), QStringLiteral("*.py")},
                       {QStringLiteral("JSON files"), QStringLiteral("*.json")},
                       {QStringLiteral("YAML files"), QStringLiteral("*.yaml *.yml")},
                       {QStringLiteral("CSV files"), QStringLiteral("*.csv")},
                       {QStringLiteral("All files"), QStringLiteral("*.*")}};
    if (s.current_file_path) {
        // Suggest the current file, so its extension (and colouring) carries over,
        // with the filter of its kind (or all files) shown first.
        const QFileInfo current(*s.current_file_path);
        // suffix() is the part after the last dot, so "data.tar.gz" gives "gz".
        const QString suffix = current.suffix();
        options.initial_dir = current.absolutePath();
        options.initial_file = current.fileName();
        if (!suffix.isEmpty())
            options.default_extension = QLatin1Char('.') + suffix;
        const QString pattern = QStringLiteral("*.") + suffix;
        // Falls back to the last filter, all files, which therefore has to stay last in the list.
        // "notes.YML" gives "*.YML", which matches "*.yml" in the YAML filter; "run.sh" matches
        // none and keeps the fallback.
        options.selected_filter = options.filters.constLast().name;
        for (const FileFilter& filter : options.filters) {
            if (filter.patterns.split(QLatin1Char(' ')).contains(pattern, Qt::CaseInsensitive)) {
                options.selected_filter = filter.name;
                break;
            }
        }
    }
    const QString path = app.desktop.save_file(options);
    if (path.isEmpty())
        return;
    if (!write_shown_text(app, path))
        return;
    // The path changes only after the write succeeded, and before update_file_list(), which
    // selects the shown file.
    s.current_file_path = path;
    mark_text_saved(app, s.content_text->text());
    app.add_file_to_db(path);
    update_file_list(app);
    set_editor_status(app, QStringLiteral("Saved as %1").arg(QFileInfo(path).fileName()));
}

void copy_content_to_clipboard(FileConverterApp& app) {
    const QString text = app.file_editor->content_text->text();
    if (is_python_space_only(text)) {
        app.desktop.show_error(QStringLiteral("Error"), QStringLiteral("No content to copy"));
        return;
    }
    app.desktop.set_clipboard_text(text);
    set_editor_status(
        app, QStringLiteral("Content copied to clipboard. Paste it to Grok's chat interface."));
}

void remove_selected_files(FileConverterApp& app) {
    FileEditorState& s = *app.file_editor;
    QString filename = selected_entry(s.file_listbox);
    if (filename.isEmpty()) {
        app.desktop.show_info(QStringLiteral("Info"),
                              QStringLiteral("No file selected to remove."));
        return;
    }
    // The lookup takes the bare name: "a.txt (missing or changed)" becomes "a.txt". A missing file
    // can thus be removed although it cannot be loaded.
    if (filename.endsWith(MISSING_SUFFIX))
        filename.chop(MISSING_SUFFIX.size());
    const std::optional<QString> path = app.lookup_path_by_filename(filename);
    if (!path) {
        app.desktop.show_error(QStringLiteral("Error"),
                               QStringLiteral("File not found in database"));
        return;
    }
    // Worked out before the removal and used again after it; only the shown file can have unsaved
    // changes to ask about.
    const bool shown = s.current_file_path == *path;
    if (shown && !confirm_unsaved_changes(app))
        return;
    app.remove_file_from_db(*path);
    update_file_list(app);
    set_editor_status(app, QStringLiteral("Removed %1").arg(filename));
    if (shown) {
        s.indexer.cancel();
        s.content_text->replace_whole_text(QString());
        s.current_file_path.reset();
        {
            const QSignalBlocker block(s.new_method_listbox);
            s.new_method_listbox->clear();
        }
        s.new_method_listbox->addItem(QString::fromLatin1(NO_FILE_SELECTED));
        update_line_numbers(app);
        // Back to UTF-8 with LF and no byte-order mark, so text typed next does not inherit the
        // removed file's format.
        s.file_format = FileFormat();
        s.disk_stamp.reset();
        s.dismissed_disk_state.reset();
        // The saved text becomes empty like the area, so the emptied editor does not differ from
        // it.
        mark_text_saved(app, QString());
    }
}

} // namespace vantrel
