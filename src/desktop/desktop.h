#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vantrel {

// One named filter of a file dialog: {"Text files", "*.txt *.md"}.
struct FileFilter {
    QString name;
    QString patterns;
};

struct FileDialogOptions {
    QString title;
    QList<FileFilter> filters; // in the order shown
    QString default_extension; // ".txt": appended when the chosen name has none (save only)
    QString initial_dir;
    QString initial_file;
    QString selected_filter; // name of the filter shown first; empty: the first one
};

// The answer to a question whether to save changes first.
enum class SaveChoice { Save, Discard, Cancel };

// Every modal interaction and system service a handler needs. The Qt
// implementation shows real dialogs; tests use a scripted fake.
class Desktop {
public:
    virtual ~Desktop() = default;

    virtual void show_error(const QString& title, const QString& message) = 0;
    virtual void show_warning(const QString& title, const QString& message) = 0;
    virtual void show_info(const QString& title, const QString& message) = 0;
    virtual bool ask_yes_no(const QString& title, const QString& message) = 0;
    // Save / Discard / Cancel; closing the box counts as Cancel.
    virtual SaveChoice ask_save_discard_cancel(const QString& title, const QString& message) = 0;
    // A warning with its own answers, given left to right; the last one is what
    // closing the box means (Cancel). Returns the index of the answer chosen.
    virtual int ask_choice(const QString& title, const QString& message,
                           const QStringList& answers) = 0;

    // Each returns an empty result when the user cancels.
    virtual QString open_file(const FileDialogOptions& options) = 0;
    virtual QStringList open_files(const FileDialogOptions& options) = 0;
    virtual QString save_file(const FileDialogOptions& options) = 0;
    virtual QString choose_folder(const FileDialogOptions& options) = 0;

    virtual void set_clipboard_text(const QString& text) = 0;
    // No value when the clipboard holds no text.
    virtual std::optional<QString> clipboard_text() = 0;

    virtual void open_url(const QString& url) = 0;
};

} // namespace vantrel
