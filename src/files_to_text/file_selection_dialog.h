#pragma once

#include "python_index/python_index.h"

#include <QDialog>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QFrame;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace vantrel {

class GitignoreFilter;

// One listed item of the selection dialog and its tick box.
struct SelectionItem {
    QString path; // full path
    bool is_folder = false;
    QCheckBox* check_box = nullptr;
};

// Modal picker of the files and folders of one folder for a Files-to-Text job; the
// left pane shows the functions of the Python file clicked last. Built and shown by
// the constructor; get_result() waits (event loop running) until OK, Cancel or the
// title-bar close. The object outlives its window, so the caller owns it.
class FileSelectionDialog : public QDialog {
public:
    // With `respect_gitignore` the dialog lists, and a ticked folder stands for, only
    // what git does not ignore: what the job would see.
    FileSelectionDialog(QWidget* parent, const QString& initial_dir, bool include_subdirs,
                        bool respect_gitignore = false);
    ~FileSelectionDialog() override;

    QString initial_dir;
    bool include_subdirs = false;
    bool respect_gitignore = false;
    std::vector<SelectionItem> selected_items; // in listing order
    std::optional<QStringList> result;
    std::optional<QString> current_file;

    QFrame* left_frame = nullptr;
    QScrollArea* scrollable_method_frame = nullptr;
    QLabel* method_label = nullptr;
    QFrame* right_frame = nullptr;
    QScrollArea* scrollable_file_frame = nullptr;

    void populate_file_list();
    void on_file_select(const QString& path);
    void update_method_list();
    // The dialog's variant of the function index: walk order, errors reach the caller.
    WalkOrderResult parse_methods(const QString& content) const;
    void select_all();
    void deselect_all();
    void confirm();
    void cancel();
    std::optional<QStringList> get_result();

    // The texts the method pane shows now, top to bottom.
    QStringList method_texts() const;
    // True once OK, Cancel or the title-bar close has ended the dialog.
    bool is_finished() const { return finished_; }

protected:
    void done(int code) override;

private:
    void add_method_text(const QString& text, int left_spacing, bool helvetica_font = true);

    QVBoxLayout* method_layout_ = nullptr;
    QVBoxLayout* file_layout_ = nullptr;
    bool finished_ = false;
    std::unique_ptr<GitignoreFilter> gitignore_;
};

// The listing rule of the dialog: folders first, then files, each group by full path
// in lower case (code point order, ties keep the gathering order). With subfolders the
// whole tree is gathered top-down (a folder that cannot be listed is passed over);
// without, the folder's own entries. A failure to list the folder itself fills `error`.
// Entries `gitignore` leaves out are not listed, nor is anything inside such a folder.
std::vector<SelectionItem> list_selection_items(const QString& initial_dir, bool include_subdirs,
                                                QString* error,
                                                GitignoreFilter* gitignore = nullptr);

// What a ticked folder stands for on OK: with subfolders every file below it, top-down;
// without, its regular files. `error` is set when the folder cannot be listed without
// subfolders (with them, such a folder gives nothing).
QStringList expand_selected_folder(const QString& folder, bool include_subdirs, QString* error,
                                   GitignoreFilter* gitignore = nullptr);

} // namespace vantrel
