#pragma once

#include <QPointer>
#include <QStringList>

#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QWidget;

namespace vantrel {

class FileConverterApp;
class JobPoster;

// The Text-to-PDF tab's record on the application object. The text fields are the
// line edits themselves; `selected_file_paths` is what the last Browse chose.
struct TextToPdfState {
    ~TextToPdfState();

    QPointer<QLineEdit> input_files; // read-only: "{count} file(s) selected"
    QPointer<QLineEdit> output_file_pdf;
    QStringList selected_file_paths;
    QPointer<QLineEdit> header_patterns;
    QPointer<QLineEdit> bullet_patterns;
    // Ticked, ".md" files are read as Markdown; the patterns then serve the others.
    QPointer<QCheckBox> read_markdown_check;
    QPointer<QProgressBar> progress_pdf; // follows the running conversion
    QPointer<QLabel> pdf_status_label;
    QPointer<QPushButton> browse_input_button;
    QPointer<QPushButton> browse_output_button;
    QPointer<QPushButton> convert_button;

    // A conversion runs on a worker; its updates reach the tab through `poster`.
    bool converting = false;
    std::shared_ptr<JobPoster> poster;
};

void setup_text_to_pdf_tab(FileConverterApp& app, QWidget* tab);
void browse_input_pdf(FileConverterApp& app);
void browse_output_pdf(FileConverterApp& app);
void convert_to_pdf(FileConverterApp& app);

// A Python-style list of quoted paths, as the log shows the selection: ['a', "b's"].
QString quoted_path_list(const QStringList& paths);

} // namespace vantrel
