#pragma once

#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace vantrel {

class FileConverterApp;
class JobPoster;

// The Image Converter tab's record. The texts the tab edits (`input_image`,
// `output_image`, `output_format`) live in their widgets and are read through
// the accessors.
struct ImageConverterState {
    ~ImageConverterState();

    std::optional<QString> selected_image_path;

    QPointer<QLineEdit> input_image_entry;
    QPointer<QLineEdit> output_image_entry;
    QPointer<QComboBox> output_format_menu;
    QPointer<QLabel> preview_label;
    QPointer<QLabel> image_status_label;
    QPointer<QPushButton> input_browse_button;
    QPointer<QPushButton> output_browse_button;
    QPointer<QPushButton> convert_button;

    // A conversion runs on a worker; its outcome reaches the tab through `poster`.
    bool converting = false;
    std::shared_ptr<JobPoster> poster;

    QString input_image() const;
    QString output_image() const;
    QString output_format() const;
};

void setup_image_converter_tab(FileConverterApp& app, QWidget* tab);
void browse_input_image(FileConverterApp& app);
void browse_output_image(FileConverterApp& app);
void convert_image(FileConverterApp& app);

} // namespace vantrel
