/*
 * Builds the image conversion page and runs its three buttons. setup_image_converter_tab creates
 * the state first, because the handlers reach it through app.image_converter without a check.
 * Browsing fills in the input path, the preview and the output name; convert_image validates them
 * on the window's thread and gives a worker its own copies. The worker's result is posted back to
 * finish_conversion, which unlocks the button and reports the outcome. The `converting` flag is
 * set and cleared on the window's thread only, and allows one conversion at a time.
 */
#include "image_converter/image_converter_tab.h"

#include "common/job_poster.h"
#include "common/worker_jobs.h"
#include "desktop/desktop.h"
#include "image_converter/image_conversion.h"
#include "image_converter/image_preview.h"
#include "shell/file_converter_app.h"
#include "shell/qt_style.h"

#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrel {

// A running job holds its own reference to the poster, so the poster can outlive this state and
// has to be detached here. It is null until setup has reached its last step.
ImageConverterState::~ImageConverterState() {
    if (poster)
        poster->detach();
}

// This is the file name on display, not a path that can be opened; the full path is in
// selected_image_path. The entry is a QPointer, which turns null once Qt deletes the widget, and
// the text is then empty.
QString ImageConverterState::input_image() const {
    return input_image_entry ? input_image_entry->text() : QString();
}

QString ImageConverterState::output_image() const {
    return output_image_entry ? output_image_entry->text() : QString();
}

// The fallback equals the first entry of IMAGE_OUTPUT_FORMATS, which setup also selects at the
// start.
QString ImageConverterState::output_format() const {
    return output_format_menu ? output_format_menu->currentText() : QStringLiteral("PNG");
}

namespace {

QLineEdit* make_entry(QWidget* parent, bool read_only) {
    auto* entry = new QLineEdit(parent);
    entry->setReadOnly(read_only);
    entry->setFixedWidth(350);
    entry->setFont(helvetica(10));
    entry->setStyleSheet(entry_style(BG_BUTTON));
    return entry;
}

QStringList image_format_names() {
    QStringList names;
    for (const char* format : IMAGE_OUTPUT_FORMATS)
        names << QString::fromLatin1(format);
    return names;
}

// A caption aligned left with a 10-pixel indent.
void add_caption(QVBoxLayout* layout, const QString& text) {
    QLabel* label = make_label(text, 10);
    label->setContentsMargins(10, 0, 0, 0);
    layout->addWidget(label, 0, Qt::AlignLeft);
}

void set_status(ImageConverterState& s, const QString& text) {
    if (s.image_status_label)
        s.image_status_label->setText(text);
}

// Used for failed checks and failed conversions. A failed preview goes to the status line alone,
// because the chosen file stays selected and can still be converted.
void report_error(FileConverterApp& app, const QString& message) {
    app.desktop.show_error(QStringLiteral("Error"), message);
    set_status(*app.image_converter, QStringLiteral("Error: ") + message);
}

// Back on the window's thread once the worker has written the image or failed.
void finish_conversion(FileConverterApp& app, const std::optional<QString>& error,
                       const QString& output_path, const QString& warning) {
    ImageConverterState& s = *app.image_converter;
    // The form is unlocked before the outcome is looked at, so the error, warning and success
    // paths all leave it ready for another conversion.
    s.converting = false;
    s.convert_button->setEnabled(true);
    if (error) {
        report_error(app, QStringLiteral("Conversion failed: %1").arg(*error));
        return;
    }
    if (!warning.isEmpty()) {
        // Converted, but part of the picture was made up: no plain success.
        app.desktop.show_warning(
            QStringLiteral("Warning"),
            QStringLiteral("Image converted to %1\n%2").arg(output_path, warning));
        set_status(s, warning);
        return;
    }
    app.desktop.show_info(QStringLiteral("Success"),
                          QStringLiteral("Image converted to %1").arg(output_path));
    set_status(s, QStringLiteral("Successfully converted to ") + output_path);
}

QPixmap to_pixmap(const Thumbnail& t) {
    // The image only borrows the bytes of t.rgba, so it must not outlive the thumbnail. Rows are
    // packed without padding at 4 bytes a pixel: a 100-pixel row takes 400 bytes.
    const QImage view(reinterpret_cast<const uchar*>(t.rgba.constData()), t.size.width(),
                      t.size.height(), t.size.width() * 4, QImage::Format_RGBA8888);
    return QPixmap::fromImage(view); // copies the pixels
}

} // namespace

void setup_image_converter_tab(FileConverterApp& app, QWidget* tab) {
    // Calling setup again would destroy the previous state here, which detaches its poster.
    app.image_converter = std::make_unique<ImageConverterState>();
    ImageConverterState& s = *app.image_converter;

    // The frame's top margin and the paddings around the preview are smaller than
    // the tool's nominal 20 and 10 px so that the form, the 100 px preview and the
    // status line fit the 700x600 window; extra height goes below Convert.
    auto* page_layout = new QVBoxLayout(tab);
    page_layout->setContentsMargins(20, 12, 20, 0);
    page_layout->setSpacing(0);
    auto* frame = new QWidget(tab);
    set_background(frame, BG_WINDOW);
    // The stretch factor gives the frame all spare height, which keeps the status row at the
    // bottom of the page.
    page_layout->addWidget(frame, 1);

    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    layout->addSpacing(7);
    layout->addWidget(make_label(QStringLiteral("Convert Images"), 16, TEXT_COLOR, true), 0,
                      Qt::AlignHCenter);
    layout->addSpacing(7);
    add_caption(layout, QStringLiteral("Select input image (.jpg, .png, .ico, .bmp, .gif, .tiff, "
                                       ".webp, .heic, .heif):"));
    // Read-only, because text typed here would not change selected_image_path, the path that is
    // converted.
    s.input_image_entry = make_entry(frame, true);
    layout->addWidget(s.input_image_entry, 0, Qt::AlignHCenter);

    auto add_button = [&](const QString& text, int pixels, void (*action)(FileConverterApp&)) {
        auto* button = new QPushButton(text, frame);
        style_button(button, BG_BUTTON, pixels);
        // The click handler keeps a reference to app, which must therefore outlive the button, and
        // a copy of the function pointer. With the button as context, the connection ends when the
        // button is destroyed.
        QObject::connect(button, &QPushButton::clicked, button, [&app, action] { action(app); });
        layout->addWidget(button, 0, Qt::AlignHCenter);
        return button;
    };
    s.input_browse_button = add_button(QStringLiteral("Browse"), 10, browse_input_image);

    // The preview always takes a thumbnail's full height, so nothing below it moves
    // when a picture replaces the text or the other way round.
    s.preview_label = make_label(QStringLiteral("No image selected"), 10);
    s.preview_label->setAlignment(Qt::AlignCenter);
    s.preview_label->setFixedSize(2 * THUMBNAIL_SIDE, THUMBNAIL_SIDE);
    layout->addWidget(s.preview_label, 0, Qt::AlignHCenter);

    add_caption(layout, QStringLiteral("Output format:"));
    s.output_format_menu = make_option_menu(image_format_names(), 10, frame);
    s.output_format_menu->setCurrentIndex(0);
    s.output_format_menu->setMinimumWidth(140);
    layout->addWidget(s.output_format_menu, 0, Qt::AlignHCenter);

    add_caption(layout, QStringLiteral("Save image as:"));
    // Editable, so the path may be typed by hand; convert_image checks it and forces its extension
    // either way.
    s.output_image_entry = make_entry(frame, false);
    layout->addWidget(s.output_image_entry, 0, Qt::AlignHCenter);
    s.output_browse_button = add_button(QStringLiteral("Browse"), 10, browse_output_image);

    layout->addSpacing(17);
    s.convert_button = add_button(QStringLiteral("Convert Image"), 12, convert_image);
    layout->addStretch();

    s.image_status_label = new QLabel(QStringLiteral("Ready"), tab);
    // Its background matches the page's, so the width beyond the text does not show.
    shape_status_label(s.image_status_label);
    s.image_status_label->setStyleSheet(
        QStringLiteral("QLabel { background-color: %1; color: %2; }").arg(BG_PANEL, TEXT_COLOR));
    page_layout->addSpacing(4);
    // In a row of its own, which centres it in a wider window.
    auto* status_row = new QHBoxLayout;
    status_row->addWidget(s.image_status_label);
    page_layout->addLayout(status_row);
    page_layout->addSpacing(4);

    s.poster = std::make_shared<JobPoster>(s.image_status_label);
}

void browse_input_image(FileConverterApp& app) {
    ImageConverterState& s = *app.image_converter;
    FileDialogOptions options;
    options.title = QStringLiteral("Select input image");
    options.filters = {
        {QStringLiteral("Image files"),
         QStringLiteral("*.jpg *.jpeg *.png *.ico *.bmp *.gif *.tiff *.webp *.heic *.heif")},
        {QStringLiteral("All files"), QStringLiteral("*.*")}};
    const QString path = app.desktop.open_file(options);
    // An empty path means that nothing was chosen; the earlier selection and its preview stay as
    // they are.
    if (path.isEmpty())
        return;
    // The full path is stored and only the name is shown: "/home/u/cat.png" appears as "cat.png".
    // This happens before the preview is loaded, so the selection stands even if that fails.
    s.selected_image_path = path;
    s.input_image_entry->setText(QFileInfo(path).fileName());

    const ThumbnailOutcome preview = load_thumbnail(path);
    if (preview.ok) {
        s.preview_label->setPixmap(to_pixmap(preview.thumbnail));
        set_status(s, QStringLiteral("Image selected"));
    } else {
        // Setting a text also clears the label's pixmap, so the picture of an earlier file does
        // not remain.
        s.preview_label->setText(QStringLiteral("Preview not available"));
        set_status(s, QStringLiteral("Error loading preview: ") + preview.error);
    }
}

void browse_output_image(FileConverterApp& app) {
    ImageConverterState& s = *app.image_converter;
    FileDialogOptions options;
    options.title = QStringLiteral("Save image as");
    options.default_extension = QLatin1Char('.') + s.output_format().toLower();
    for (const char* format : IMAGE_OUTPUT_FORMATS) {
        // The filter is named exactly like the format, which lets selected_filter below pick it by
        // the menu's text.
        const QString name = QString::fromLatin1(format);
        options.filters.append({name, QStringLiteral("*.") + name.toLower()});
    }
    options.filters.append({QStringLiteral("All files"), QStringLiteral("*.*")});
    options.selected_filter = s.output_format();
    // Only the path comes back, so choosing another filter does not change the output format: with
    // PNG in the menu, "a.gif" is converted to "a.png".
    const QString path = app.desktop.save_file(options);
    if (!path.isEmpty())
        s.output_image_entry->setText(path);
}

void convert_image(FileConverterApp& app) {
    ImageConverterState& s = *app.image_converter;
    // The button is disabled during a conversion, so this guards against calls that do not come
    // from a click.
    if (s.converting) {
        report_error(app, CONVERSION_RUNNING_TEXT);
        return;
    }
    const QString format = s.output_format().toUpper();
    // Passing this check guarantees that selected_image_path holds a value, which the dereferences
    // below rely on.
    const ConversionCheck check = check_conversion(s.selected_image_path, s.output_image(), format);
    if (!check.error.isEmpty()) {
        report_error(app, check.error);
        return;
    }
    // The forced path shows before the image is read, even if the conversion fails.
    s.output_image_entry->setText(check.output_path);

    s.converting = true;
    s.convert_button->setEnabled(false);
    set_status(s, QStringLiteral("Converting %1 to %2...")
                      .arg(QFileInfo(*s.selected_image_path).fileName(), format));
    // The Browse buttons and the format menu stay usable during the run, so the job carries copies
    // of the input, output and format; a later choice does not affect it. The worker touches no
    // widget and only passes app on to the posted function.
    start_worker_job([&app, input = *s.selected_image_path, output = check.output_path, format,
                      poster = s.poster](const std::atomic<bool>& stop) {
        check_stop(stop);
        QString warning;
        const std::optional<QString> error =
            convert_image_file(input, output, format, &stop, &warning);
        // convert_image_file reports a stop as ordinary error text, so the flag is checked again
        // before anything is posted as a result.
        check_stop(stop);
        // The values are captured by copy because the posted function may run after the job's own
        // variables are gone.
        poster->post(
            [&app, error, output, warning] { finish_conversion(app, error, output, warning); });
    });
}

} // namespace vantrel
