/*
 * Answers each request of a handler with a modal Qt dialog or a system service and turns the
 * result into plain values, so callers see no Qt widget types. The message boxes map buttons to
 * answers and treat closing the box as the cautious one. The open and save dialogs share the same
 * preparation: a start path, a filter string and Qt's own non-native dialog. The constructor
 * redirects Qt's settings first, before a file dialog of this object can save its history.
 */
#include "desktop/qt_desktop.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QUrl>

namespace vantrel {

QString qt_filter_string(const QList<FileFilter>& filters) {
    QStringList parts;
    for (const FileFilter& f : filters)
        parts << QStringLiteral("%1 (%2)").arg(f.name, f.patterns);
    // An empty list gives an empty string, so the dialog shows no filters.
    return parts.join(QStringLiteral(";;"));
}

namespace {

// Qt's own dialog in every case: a platform dialog may keep a list of recent files
// of its own.
constexpr QFileDialog::Options DIALOG_OPTIONS = QFileDialog::DontUseNativeDialog;

// The dialog for `o`, showing the chosen filter first.
void prepare(QFileDialog& dialog, const FileDialogOptions& o) {
    // Added to the options already set and done before the filter is selected, so that the
    // selection is made in the dialog that will be shown.
    dialog.setOptions(dialog.options() | DIALOG_OPTIONS);
    if (o.selected_filter.isEmpty())
        return;
    // The filter string is built exactly as in the full list, because Qt looks the filter up by
    // its text. A name that matches none leaves the first filter selected.
    for (const FileFilter& f : o.filters)
        if (f.name == o.selected_filter)
            dialog.selectNameFilter(qt_filter_string({f}));
}

// The program keeps no settings between runs and no file outside its data folder:
// Qt's file dialog saves its history and last folder through QSettings on every
// close, and a path below a file can never be created, so nothing is written.
void keep_no_toolkit_settings() {
    // Both formats are redirected, so it does not matter which one is the default. The setting
    // holds for the whole process.
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, QStringLiteral("/dev/null"));
}

// Where the dialog opens: folder "/a" with file "b.txt" gives "/a/b.txt", which also fills in the
// file name. With both empty the result is empty and Qt picks the folder.
QString start_path(const FileDialogOptions& o) {
    if (o.initial_file.isEmpty())
        return o.initial_dir;
    // An absolute file name carries its own folder, so initial_dir is ignored.
    if (o.initial_dir.isEmpty() || QFileInfo(o.initial_file).isAbsolute())
        return o.initial_file;
    return QDir(o.initial_dir).filePath(o.initial_file);
}

} // namespace

void QtDesktop::show_error(const QString& title, const QString& message) {
    QMessageBox::critical(parent_, title, message);
}

void QtDesktop::show_warning(const QString& title, const QString& message) {
    QMessageBox::warning(parent_, title, message);
}

void QtDesktop::show_info(const QString& title, const QString& message) {
    QMessageBox::information(parent_, title, message);
}

bool QtDesktop::ask_yes_no(const QString& title, const QString& message) {
    // Closing the box is not Yes and so counts as no.
    return QMessageBox::question(parent_, title, message, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

QtDesktop::QtDesktop(QWidget* parent) : parent_(parent) {
    // Must come before a dialog opens: a QSettings object that already exists keeps its old path.
    keep_no_toolkit_settings();
}

SaveChoice QtDesktop::ask_save_discard_cancel(const QString& title, const QString& message) {
    switch (QMessageBox::warning(parent_, title, message,
                                 QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                                 QMessageBox::Save)) {
    case QMessageBox::Save:
        return SaveChoice::Save;
    case QMessageBox::Discard:
        return SaveChoice::Discard;
    // Covers Cancel and closing the box, so a result that is neither Save nor Discard loses no
    // changes.
    default:
        return SaveChoice::Cancel;
    }
}

int QtDesktop::ask_choice(const QString& title, const QString& message,
                          const QStringList& answers) {
    QMessageBox box(QMessageBox::Warning, title, message, QMessageBox::NoButton, parent_);
    QList<QAbstractButton*> buttons;
    for (qsizetype i = 0; i < answers.size(); ++i)
        buttons << box.addButton(answers[i], i + 1 == answers.size() ? QMessageBox::RejectRole
                                                                     : QMessageBox::AcceptRole);
    // Without answers no box is shown and -1 is returned; constLast() below needs at least one
    // button.
    if (buttons.isEmpty())
        return -1;
    // The last answer is both the default and the escape button, so Enter and Esc pressed at once
    // choose the cautious one.
    box.setDefaultButton(qobject_cast<QPushButton*>(buttons.constLast()));
    box.setEscapeButton(buttons.constLast());
    box.exec();
    // The position in the list is the index in answers, whatever order the style lays the buttons
    // out in. With no known button clicked, the last answer is taken.
    const qsizetype chosen = buttons.indexOf(box.clickedButton());
    return int(chosen < 0 ? buttons.size() - 1 : chosen);
}

QString QtDesktop::open_file(const FileDialogOptions& o) {
    const QStringList chosen = run_open_dialog(o, QFileDialog::ExistingFile);
    return chosen.isEmpty() ? QString() : chosen.constFirst();
}

QStringList QtDesktop::open_files(const FileDialogOptions& o) {
    return run_open_dialog(o, QFileDialog::ExistingFiles);
}

// The mode travels as an int, so the header needs no QFileDialog. ExistingFile yields at most one
// path, ExistingFiles several.
QStringList QtDesktop::run_open_dialog(const FileDialogOptions& o, int file_mode) {
    QFileDialog dialog(parent_, o.title, start_path(o), qt_filter_string(o.filters));
    dialog.setFileMode(static_cast<QFileDialog::FileMode>(file_mode));
    prepare(dialog, o);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

QString QtDesktop::save_file(const FileDialogOptions& o) {
    QFileDialog dialog(parent_, o.title, start_path(o), qt_filter_string(o.filters));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    prepare(dialog, o);
    // Drops one leading dot: startsWith gives 1 for ".txt", so mid(1) is "txt"; for "txt" it gives
    // 0 and the text stays whole.
    if (!o.default_extension.isEmpty())
        dialog.setDefaultSuffix(o.default_extension.mid(o.default_extension.startsWith('.')));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

QString QtDesktop::choose_folder(const FileDialogOptions& o) {
    // The static call builds its own dialog, so DIALOG_OPTIONS is passed here instead of through
    // prepare().
    return QFileDialog::getExistingDirectory(parent_, o.title, o.initial_dir,
                                             QFileDialog::ShowDirsOnly | DIALOG_OPTIONS);
}

void QtDesktop::set_clipboard_text(const QString& text) {
    QApplication::clipboard()->setText(text);
}

std::optional<QString> QtDesktop::clipboard_text() {
    const QMimeData* data = QApplication::clipboard()->mimeData();
    if (!data || !data->hasText())
        return std::nullopt;
    return data->text();
}

void QtDesktop::open_url(const QString& url) {
    QDesktopServices::openUrl(QUrl(url));
}

} // namespace vantrel
