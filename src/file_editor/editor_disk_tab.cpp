/*
 * Notices when the file shown in the editor no longer matches its disk stamp and lets the user
 * reload, overwrite or leave it. An event filter triggers the check when the window or the tab
 * comes back; with saving set, the check instead decides whether a save may go on. The shared
 * state is in FileEditorState: disk_stamp is the content last known, dismissed_disk_state the one
 * the user chose to ignore, and asking_about_disk blocks a second question.
 */
#include "desktop/desktop.h"
#include "file_editor/file_editor_tab.h"
#include "shell/file_converter_app.h"

#include <QEvent>
#include <QFileInfo>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

namespace vantrel {

namespace {

// Looks at the disk once the event that brought the window or page back is done:
// a question box must not open inside another widget's event handling.
class DiskWatch : public QObject {
public:
    DiskWatch(FileConverterApp& app, QWidget* tab) : app_(app), tab_(tab) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const bool back = (watched == app_.root && event->type() == QEvent::WindowActivate) ||
                          (watched == tab_ && event->type() == QEvent::Show);
        // Window activation and the tab's Show can arrive together; pending_ folds them into one
        // check.
        if (back && !pending_) {
            pending_ = true;
            QTimer::singleShot(0, this, [this] {
                pending_ = false;
                // Tested again because the tab may have been hidden or destroyed before the timer
                // fired; tab_ is null after destruction.
                if (tab_ && tab_->isVisible() && app_.file_editor)
                    check_file_on_disk(app_, false);
            });
        }
        // The event is only observed and still reaches its widget.
        return false;
    }

private:
    FileConverterApp& app_;
    QPointer<QWidget> tab_;
    bool pending_ = false;
};

// Two missing files are the same state. A stamp without a hash equals nothing, so an unreadable
// file is not taken for one already dismissed.
bool same_state(const std::optional<DiskStamp>& a, const std::optional<DiskStamp>& b) {
    return a.has_value() == b.has_value() && (!a || a->same_content(*b));
}

} // namespace

// True means the caller may go on; false means that the question was cancelled or already dealt
// with here.
bool check_file_on_disk(FileConverterApp& app, bool saving) {
    FileEditorState& s = *app.file_editor;
    if (!s.current_file_path || !s.disk_stamp || s.asking_about_disk)
        return true;
    const QString path = *s.current_file_path;
    const std::optional<DiskStamp> now = read_disk_stamp(path);
    if (now && now->same_content(*s.disk_stamp)) {
        s.disk_stamp = now; // only touched
        return true;
    }
    // A dismissed state is not asked about at each activation, but a save asks again, since it
    // would replace the other program's content.
    if (!saving && s.dismissed_disk_state && same_state(*s.dismissed_disk_state, now))
        return true;

    // Set while the box runs its own event loop: closing it activates the window, which would
    // otherwise start another check.
    s.asking_about_disk = true;
    const QString name = QFileInfo(path).fileName();
    const QString title = QStringLiteral("Warning");
    enum { Reload, Overwrite, Cancel } answer;
    if (!now) {
        // There is nothing to reload, so index 0 means Overwrite here, while below it means
        // Reload.
        answer =
            app.desktop.ask_choice(title, QStringLiteral("%1 no longer exists on disk.").arg(name),
                                   {QStringLiteral("Save again"), QStringLiteral("Cancel")}) == 0
                ? Overwrite
                : Cancel;
    } else {
        switch (app.desktop.ask_choice(
            title, QStringLiteral("%1 was changed on disk by another program.").arg(name),
            {QStringLiteral("Reload"), QStringLiteral("Overwrite"), QStringLiteral("Cancel")})) {
        case 0:
            answer = Reload;
            break;
        case 1:
            answer = Overwrite;
            break;
        default:
            answer = Cancel;
            break;
        }
    }
    s.asking_about_disk = false;
    // The answer is about the file still shown.
    if (s.current_file_path != path)
        return false;
    switch (answer) {
    case Reload:
        reload_shown_file(app);
        return false;
    case Overwrite:
        // When saving, the caller does the write and true lets it. Otherwise the file is written
        // here.
        if (saving)
            return true;
        overwrite_shown_file(app);
        return false;
    case Cancel:
        s.dismissed_disk_state = now;
        return false;
    }
    return false;
}

void reload_shown_file(FileConverterApp& app) {
    FileEditorState& s = *app.file_editor;
    if (!s.current_file_path)
        return;
    const QString path = *s.current_file_path;
    if (has_unsaved_changes(app)) {
        switch (app.desktop.ask_save_discard_cancel(
            QStringLiteral("Warning"),
            QStringLiteral("Save changes to %1?").arg(QFileInfo(path).fileName()))) {
        case SaveChoice::Save:
            // Keeping the edits over the other program's text is an overwrite.
            overwrite_shown_file(app);
            return;
        case SaveChoice::Discard:
            break;
        case SaveChoice::Cancel:
            // Read afresh, as the file may have changed while the box was open. Remembering it
            // keeps the next activation from asking the same question.
            s.dismissed_disk_state = read_disk_stamp(path);
            return;
        }
    }
    // Reached with no unsaved changes or after Discard; a returned error is reported in a box and
    // in the status.
    if (const auto error = show_file(app, path, QFileInfo(path).fileName())) {
        app.desktop.show_error(QStringLiteral("Error"),
                               QStringLiteral("Failed to read file: %1").arg(*error));
        set_editor_status(app, QStringLiteral("Error: Failed to read file"));
    }
}

void install_disk_watch(FileConverterApp& app, QWidget* tab) {
    FileEditorState& s = *app.file_editor;
    s.disk_watch = std::make_unique<DiskWatch>(app, tab);
    // The root reports window activation, the tab its own showing, so both are watched. Qt removes
    // the filter when disk_watch is destroyed.
    app.root->installEventFilter(s.disk_watch.get());
    tab->installEventFilter(s.disk_watch.get());
}

} // namespace vantrel
