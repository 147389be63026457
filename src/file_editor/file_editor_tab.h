#pragma once

#include "file_editor/background_index.h"
#include "file_editor/disk_stamp.h"
#include "file_editor/editor_file_codec.h"
#include "file_editor/method_editing.h"
#include "python_index/python_index.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QWidget;

namespace vantrel {

class FileConverterApp;
class LineNumberWidget;
class TextAreaWidget;

// Fixed entries of the method list.
inline constexpr const char* NO_METHODS_FOUND = "No methods found";
inline constexpr const char* NOT_A_PYTHON_FILE = "Not a Python file";
inline constexpr const char* NO_FILE_SELECTED = "No file selected";
// Files above this many bytes are loaded only after a question.
inline constexpr qint64 LARGE_FILE_BYTES = 10485760;

struct FileEditorState {
    // Asks before the window closes; it goes with this record, so it never outlives
    // the application object it asks through.
    std::unique_ptr<QObject> close_guard;
    std::optional<QString> current_file_path;
    std::vector<TextRange> find_matches;
    int current_match_index = -1;
    std::vector<MethodSpan> methods;
    // The content revision `methods` was indexed from, if it came from the whole text.
    std::optional<quint64> methods_revision;
    // Indexes big texts after a load, while the window goes on.
    BackgroundIndexer indexer;
    std::optional<TextRange> selected_method_range;
    bool word_wrap_var = false;
    std::vector<EditRecord> undo_stack;
    std::vector<EditRecord> redo_stack;

    QLabel* editor_status_label = nullptr;
    QLineEdit* find_entry = nullptr;
    QLineEdit* replace_entry = nullptr;
    QListWidget* new_method_listbox = nullptr;
    QMenu* method_context_menu = nullptr;
    QLabel* match_label = nullptr;
    QPushButton* undo_button = nullptr;
    QPushButton* redo_button = nullptr;
    QPushButton* copy_button = nullptr;
    QPushButton* paste_button = nullptr;
    QListWidget* file_listbox = nullptr;
    LineNumberWidget* line_numbers = nullptr;
    TextAreaWidget* content_text = nullptr;
    QMenu* context_menu = nullptr;
    QMenu* entry_context_menu = nullptr;
    QCheckBox* word_wrap_check = nullptr;

    // The remaining buttons, reached by tests.
    QPushButton* add_files_button = nullptr;
    QPushButton* remove_selected_button = nullptr;
    QPushButton* find_button = nullptr;
    QPushButton* next_button = nullptr;
    QPushButton* prev_button = nullptr;
    QPushButton* replace_button = nullptr;
    QPushButton* replace_all_button = nullptr;
    QPushButton* replace_method_button = nullptr;
    QPushButton* save_button = nullptr;
    QPushButton* save_as_button = nullptr;
    QPushButton* copy_to_clipboard_button = nullptr;

    // The text as last loaded or saved; the editor has unsaved changes while the
    // text differs from it.
    QString saved_text;
    quint64 saved_revision = 0;
    // The last comparison with `saved_text`, by content revision.
    quint64 compared_revision = 0;
    bool compared_unsaved = false;
    QLabel* open_file_label = nullptr;
    // How the shown file is stored (encoding, mark, line endings): a save writes it
    // the same way.
    FileFormat file_format;
    // The shown file as read or last written, and the state on disk the user
    // already answered Cancel to (none: deleted), so returning to the window does
    // not ask about it again.
    std::optional<DiskStamp> disk_stamp;
    std::optional<std::optional<DiskStamp>> dismissed_disk_state;
    bool asking_about_disk = false;
    std::unique_ptr<QObject> disk_watch;
    // The registry path of each file-list row.
    std::vector<QString> file_paths;
    // The Find entry's text at the last search, so Enter again steps on.
    std::optional<QString> searched_text;

    // What the colouring last saw, so an unchanged text is not coloured twice.
    std::optional<std::pair<quint64, std::vector<std::pair<int, int>>>> coloured_state;
    bool whole_colouring_pending = false;
};

void setup_file_editor_tab(FileConverterApp& app, QWidget* tab);
void set_editor_status(FileConverterApp& app, const QString& text);

// File list and file input/output.
void update_file_list(FileConverterApp& app);
void add_files_for_editor(FileConverterApp& app);
void load_file_content(FileConverterApp& app);
void save_file(FileConverterApp& app);
void save_file_as(FileConverterApp& app);
void copy_content_to_clipboard(FileConverterApp& app);
void remove_selected_files(FileConverterApp& app);

// Unsaved changes.
bool has_unsaved_changes(FileConverterApp& app);
// `text`, the area's current text, becomes the one that counts as saved.
void mark_text_saved(FileConverterApp& app, const QString& text);
// When the text has unsaved changes, asks to save them first; false when the
// action should not go on (Cancel, or a save that did not happen).
bool confirm_unsaved_changes(FileConverterApp& app);
// Shows which file is open and whether it has unsaved changes.
void update_open_file_label(FileConverterApp& app);
// Selects the file-list row of the shown file (none without one), silently.
void select_shown_file(FileConverterApp& app);
// Asks about unsaved changes before the main window closes.
void install_close_guard(FileConverterApp& app);

// Changes made outside. Compares the shown file on disk with what was loaded or
// last saved and asks when another program changed or deleted it; false when a
// save should not go on. Without `saving` (the window or tab shown again) it does
// not ask twice about the same state, and writes at once on Overwrite.
bool check_file_on_disk(FileConverterApp& app, bool saving);
// Checks whenever the main window or the editor's page is shown again.
void install_disk_watch(FileConverterApp& app, QWidget* tab);
// Reads the shown file again, after the unsaved-changes question.
void reload_shown_file(FileConverterApp& app);
// Reads `path` into the text area with its format; `entry` names it in the status.
// An error text when it cannot be read, leaving the shown text as it was.
std::optional<QString> show_file(FileConverterApp& app, const QString& path, const QString& entry);
// Writes the text to `path` in the shown file's format, after asking when the
// format cannot hold a character; false (with the failure reported) when nothing
// was written. The caller then marks the text saved.
bool write_shown_text(FileConverterApp& app, const QString& path);
// Saves the text over the shown file without looking at the disk first.
void overwrite_shown_file(FileConverterApp& app);

// Keyboard: active while the tab is shown.
void install_editor_shortcuts(FileConverterApp& app, QWidget* tab);
// Find for a new search text, else the next (step 1) or previous (step -1) match.
void find_or_step(FileConverterApp& app, int step);

// View.
void update_line_numbers(FileConverterApp& app);
void apply_syntax_highlighting(FileConverterApp& app);
void refresh_method_list(FileConverterApp& app);
// The same with `methods`, the function index of the area's text at `revision`.
void show_method_list(FileConverterApp& app, std::vector<MethodSpan> methods, quint64 revision);
void update_button_states(FileConverterApp& app);
void toggle_word_wrap(FileConverterApp& app);
void select_all_text(FileConverterApp& app);
void copy_all_text(FileConverterApp& app);
// Mouse buttons 4 (up) and 5 (down): text area and pane scroll one unit.
void sync_scroll(FileConverterApp& app, int button);
// Brings the line-number pane in line with the text area's view.
void sync_line_numbers_view(FileConverterApp& app);

} // namespace vantrel

namespace vantrel {

// Functions: selection, copy, paste, replacement, and their undo and redo.
void on_method_select(FileConverterApp& app);
void copy_method(FileConverterApp& app);
void paste_method(FileConverterApp& app);
void replace_selected_method(FileConverterApp& app);
void safe_undo(FileConverterApp& app);
void safe_redo(FileConverterApp& app);

// Find and replace.
void find_text(FileConverterApp& app);
void find_next(FileConverterApp& app);
void find_previous(FileConverterApp& app);
void highlight_match(FileConverterApp& app);
void replace_text(FileConverterApp& app);
void replace_all(FileConverterApp& app);

} // namespace vantrel
