#pragma once

#include "desktop/desktop.h"

class QWidget;

namespace vantrel {

// Desktop over real Qt dialogs, the system clipboard and the default browser.
class QtDesktop : public Desktop {
public:
    // Also stops Qt's file dialog from keeping settings between runs.
    explicit QtDesktop(QWidget* parent = nullptr);
    void set_parent(QWidget* parent) { parent_ = parent; }

    void show_error(const QString& title, const QString& message) override;
    void show_warning(const QString& title, const QString& message) override;
    void show_info(const QString& title, const QString& message) override;
    bool ask_yes_no(const QString& title, const QString& message) override;
    SaveChoice ask_save_discard_cancel(const QString& title, const QString& message) override;
    int ask_choice(const QString& title, const QString& message,
                   const QStringList& answers) override;
    QString open_file(const FileDialogOptions& options) override;
    QStringList open_files(const FileDialogOptions& options) override;
    QString save_file(const FileDialogOptions& options) override;
    QString choose_folder(const FileDialogOptions& options) override;
    void set_clipboard_text(const QString& text) override;
    std::optional<QString> clipboard_text() override;
    void open_url(const QString& url) override;

private:
    QStringList run_open_dialog(const FileDialogOptions& options, int file_mode);

    QWidget* parent_;
};

// "Text files (*.txt *.md);;All files (*.*)"
QString qt_filter_string(const QList<FileFilter>& filters);

} // namespace vantrel
