#include "desktop/qt_desktop.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QUrl>

namespace vantrel {

QString qt_filter_string(const QList<FileFilter>& filters) {
    QStringList parts;
    for (const FileFilter& f : filters)
        parts << QStringLiteral("%1 (%2)").arg(f.name, f.patterns);
    return parts.join(QStringLiteral(";;"));
}

namespace {

QString start_path(const FileDialogOptions& o) {
    if (o.initial_file.isEmpty())
        return o.initial_dir;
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
    return QMessageBox::question(parent_, title, message, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

SaveChoice QtDesktop::ask_save_discard_cancel(const QString& title, const QString& message) {
    switch (QMessageBox::warning(parent_, title, message,
                                 QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                                 QMessageBox::Save)) {
    case QMessageBox::Save:
        return SaveChoice::Save;
    case QMessageBox::Discard:
        return SaveChoice::Discard;
    default:
        return SaveChoice::Cancel;
    }
}

QString QtDesktop::open_file(const FileDialogOptions& o) {
    return QFileDialog::getOpenFileName(parent_, o.title, start_path(o),
                                        qt_filter_string(o.filters));
}

QStringList QtDesktop::open_files(const FileDialogOptions& o) {
    return QFileDialog::getOpenFileNames(parent_, o.title, start_path(o),
                                         qt_filter_string(o.filters));
}

QString QtDesktop::save_file(const FileDialogOptions& o) {
    QFileDialog dialog(parent_, o.title, start_path(o), qt_filter_string(o.filters));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (!o.default_extension.isEmpty())
        dialog.setDefaultSuffix(o.default_extension.mid(o.default_extension.startsWith('.')));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

QString QtDesktop::choose_folder(const FileDialogOptions& o) {
    return QFileDialog::getExistingDirectory(parent_, o.title, o.initial_dir);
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
