/*
 * Stands in for the desktop in tests, so that no dialog, clipboard or browser is touched. A test
 * pushes answers before it triggers an action; each question logs itself, then takes the front
 * answer of its queue. Afterwards the test reads the log, whole or filtered, to see what the user
 * would have been shown. Answers left in a queue stay there for later questions.
 */
#pragma once

#include "desktop/desktop.h"

#include <deque>
#include <optional>
#include <vector>

namespace vantrel::testing {

// Records every Desktop call and answers from scripted queues.
// An empty answer queue means "cancel" (or "No" for questions).
class FakeDesktop : public Desktop {
public:
    // File dialogs fill the title and options and leave the message empty; clipboard and link
    // calls carry their text or address in the message.
    struct Call {
        QString kind; // "error", "warning", "info", "yes_no", "open_file", ...
        QString title;
        QString message;
        FileDialogOptions options;
    };

    std::vector<Call> calls;
    std::deque<bool> yes_no_answers;
    // Answers to the Save / Discard / Cancel question; empty means Cancel.
    std::deque<SaveChoice> save_choice_answers;
    // Answers to ask_choice, by their text; empty means the last answer (Cancel).
    std::deque<QString> choice_answers;
    // One queue serves three kinds of dialog, so answers must be pushed in the order in which the
    // dialogs will open, whatever their kind.
    std::deque<QString> file_answers;      // open_file, save_file, choose_folder
    std::deque<QStringList> files_answers; // open_files
    // Holds no value until something is copied; a test may also set it beforehand to act as text
    // copied elsewhere.
    std::optional<QString> clipboard;
    QStringList opened_urls;

    void show_error(const QString& t, const QString& m) override { record("error", t, m); }
    void show_warning(const QString& t, const QString& m) override { record("warning", t, m); }
    void show_info(const QString& t, const QString& m) override { record("info", t, m); }
    bool ask_yes_no(const QString& t, const QString& m) override {
        record("yes_no", t, m);
        return pop(yes_no_answers, false);
    }
    SaveChoice ask_save_discard_cancel(const QString& t, const QString& m) override {
        record("save_discard_cancel", t, m);
        return pop(save_choice_answers, SaveChoice::Cancel);
    }
    int ask_choice(const QString& t, const QString& m, const QStringList& answers) override {
        record("choice", t, m);
        // Turns the scripted text into its index. With the answers A, B and Cancel, "B" gives 1,
        // while a text that is not offered gives 2, the last one, just as an empty queue does.
        const qsizetype at = answers.indexOf(pop(choice_answers, QString()));
        return int(at < 0 ? answers.size() - 1 : at);
    }
    QString open_file(const FileDialogOptions& o) override {
        record("open_file", o.title, {}, o);
        return pop(file_answers, QString());
    }
    QStringList open_files(const FileDialogOptions& o) override {
        record("open_files", o.title, {}, o);
        return pop(files_answers, QStringList());
    }
    QString save_file(const FileDialogOptions& o) override {
        record("save_file", o.title, {}, o);
        return pop(file_answers, QString());
    }
    QString choose_folder(const FileDialogOptions& o) override {
        record("choose_folder", o.title, {}, o);
        return pop(file_answers, QString());
    }
    void set_clipboard_text(const QString& text) override {
        record("set_clipboard", {}, text);
        clipboard = text;
    }
    // Reading leaves no entry in the log, unlike setting.
    std::optional<QString> clipboard_text() override { return clipboard; }
    void open_url(const QString& url) override {
        record("open_url", {}, url);
        opened_urls << url;
    }

    // The calls of one kind, in order.
    std::vector<Call> of_kind(const QString& kind) const {
        // The result holds copies, so it stays valid when further calls are logged.
        std::vector<Call> out;
        for (const Call& c : calls)
            if (c.kind == kind)
                out.push_back(c);
        return out;
    }
    // The message boxes (error, warning, info, yes_no) in order.
    std::vector<Call> boxes() const {
        // Questions with several answers count as boxes too; file dialogs, clipboard and links do
        // not.
        std::vector<Call> out;
        for (const Call& c : calls)
            if (c.kind == "error" || c.kind == "warning" || c.kind == "info" ||
                c.kind == "yes_no" || c.kind == "save_discard_cancel" || c.kind == "choice")
                out.push_back(c);
        return out;
    }

private:
    void record(const char* kind, const QString& title, const QString& message,
                const FileDialogOptions& options = {}) {
        // Logged before an answer is taken, so a cancelled dialog appears in the log as well.
        calls.push_back({QString::fromLatin1(kind), title, message, options});
    }
    template <typename T>
    static T pop(std::deque<T>& queue, T fallback) {
        if (queue.empty())
            return fallback;
        // The value is moved out first, because pop_front destroys the element.
        T value = std::move(queue.front());
        queue.pop_front();
        return value;
    }
};

} // namespace vantrel::testing
