/*
 * Holds the state of a tab that turns a folder's files into one text output, and declares the free
 * functions that act on it. Each function receives the FileConverterApp rather than the state
 * itself. The widgets are held through QPointer, which starts null and becomes null again when Qt
 * destroys the widget, so a pointer needs a test before use.
 */
#pragma once

#include "common/pattern_list.h"
#include "files_to_text/conversion_job.h"

#include <QPointer>
#include <QStringList>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QWidget;

namespace vantrel {

class FileConverterApp;
class JobPoster;

// Entries carry no leading dot. For "pdf", "db" and "docx", special_kind_for picks a dedicated
// reader by the file's ending.
inline const QStringList FILES_TO_TEXT_TYPES = {"py",  "json", "txt", "md", "yaml", "js",  "html",
                                                "pdf", "csv",  "php", "db", "css",  "docx"};

// Opens the item selection dialog for `folder` and waits: no value on Cancel.
using SelectItemsFn = std::function<std::optional<QStringList>(
    QWidget* parent, const QString& folder, bool include_subdirs, bool respect_gitignore)>;

struct FilesToTextState {
    ~FilesToTextState();

    QPointer<QLineEdit> folder_path;
    QPointer<QLineEdit> output_file_text;
    QPointer<QCheckBox> overwrite;
    QPointer<QCheckBox> include_subdirs;
    QPointer<QCheckBox> respect_gitignore;
    // No value and an empty list are different states; test has_value() before reading the list.
    std::optional<QStringList> selected_files;
    QStringList selected_file_types;
    QPointer<QComboBox> output_file_type;
    QStringList file_types = FILES_TO_TEXT_TYPES;
    // operator[] on a missing type inserts it as false, so use find() for a pure look-up.
    std::map<QString, bool> file_type_vars;
    QPointer<QPushButton> file_type_button; // shows file_type_label
    QString file_type_label = QStringLiteral("Select File Types");
    QPointer<QLineEdit> header_patterns;
    QPointer<QLineEdit> bullet_patterns;
    // Shared ownership keeps the flag valid for a job holding a copy of the pointer, even after
    // this state is destroyed.
    std::shared_ptr<std::atomic<bool>> cancel_conversion =
        std::make_shared<std::atomic<bool>>(false);
    QPointer<QProgressBar> progress;
    // Keeps fractions that QProgressBar, which stores whole numbers, would lose.
    double progress_value = 0;
    QPointer<QPlainTextEdit> log_text;
    QPointer<QLabel> status_label_text;

    QPointer<QPushButton> browse_button;
    QPointer<QPushButton> save_as_button;
    QPointer<QPushButton> preview_button;
    QPointer<QPushButton> convert_button;
    QPointer<QPushButton> copy_button;
    QPointer<QPushButton> cancel_button;
    QPointer<QDialog> file_type_window; // while the pop-up is open

    // Must be set before it is called: an empty std::function throws std::bad_function_call.
    SelectItemsFn select_items; // the selection dialog; tests replace it
    std::shared_ptr<JobPoster> poster;
};

void setup_files_to_text_tab(FileConverterApp& app, QWidget* tab);
void update_file_type_label(FileConverterApp& app);
void show_file_type_menu(FileConverterApp& app);
void set_output_file_type(FileConverterApp& app, const QString& type); // a write of the variable
void on_output_type_change(FileConverterApp& app);
void browse_folder(FileConverterApp& app);
void save_as_text(FileConverterApp& app);
void preview_files(FileConverterApp& app);
void run_copy(FileConverterApp& app);
void set_cancel_conversion(FileConverterApp& app);
void copy_to_clipboard(FileConverterApp& app);

} // namespace vantrel
