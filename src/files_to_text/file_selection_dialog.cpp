/*
 * Shows a dialog for ticking files and folders under a starting folder, with the methods of the
 * Python file last clicked beside them. scan_folder() lists one folder and walk_tree() repeats
 * that down a tree; list_selection_items() sorts their finds for the right pane, and on OK
 * expand_selected_folder() uses them again to turn ticked folders into files. Both steps share the
 * .gitignore filter made in populate_file_list(). The ticks live in the check boxes alone until
 * confirm() reads them into the result. The constructor builds and shows the dialog, after which
 * get_result() waits for it to close.
 */
#include "files_to_text/file_selection_dialog.h"

#include "common/native_file.h"
#include "files_to_text/gitignore_filter.h"

#include "shell/qt_style.h"

#include <QCheckBox>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// Goes through Qt's own file name encoding, and join_path() comes back the same way, so both
// libraries mean the same file by a name.
fs::path to_fs_path(const QString& path) {
    return fs::path(QFile::encodeName(path).toStdString());
}

// The slash test matters for the root: "/" and "etc" give "/etc", not "//etc".
QString join_path(const QString& dir, const fs::path& name) {
    const QString leaf = QFile::decodeName(QByteArray::fromStdString(name.native()));
    return dir.endsWith(u'/') ? dir + leaf : dir + u'/' + leaf;
}

// The operating system's own description, as "[Errno 13] Permission denied: '/x'".
QString os_error(const std::error_code& ec, const QString& path) {
    return QStringLiteral("[Errno %1] %2: '%3'")
        .arg(ec.value())
        .arg(QString::fromStdString(ec.message()), path);
}

// With an error code passed in, a path that is missing or cannot be examined gives false instead
// of an exception. A link to a folder counts as a folder.
bool is_dir(const QString& path) {
    std::error_code ec;
    return fs::is_directory(to_fs_path(path), ec);
}

// The entries of one folder in the order the file system gives them, split into
// folders (symbolic links to folders included) and everything else, without what
// `gitignore` leaves out.
bool scan_folder(const QString& dir, QStringList& folders, QStringList& others, std::error_code& ec,
                 GitignoreFilter* gitignore) {
    fs::directory_iterator it(to_fs_path(dir), ec);
    if (ec)
        return false;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            return false;
        // Kept apart from ec so that one entry whose type cannot be read, which then counts as no
        // folder, does not end the whole scan.
        std::error_code type_ec;
        const QString full = join_path(dir, it->path().filename());
        const bool folder = it->is_directory(type_ec);
        // git treats a link as a file even when it points to a folder, so a rule such as "build/"
        // must not catch a link named build.
        if (gitignore && gitignore->left_out(full, folder && !it->is_symlink(type_ec)))
            continue;
        (folder ? folders : others).append(full);
    }
    // A failed increment turns the iterator into the end iterator, so the loop stops as if all had
    // been read; ec alone tells the two apart. The lists may then be partly filled.
    return !ec;
}

// Top-down over the tree below `top`; folders that cannot be listed, and links to
// folders, are not entered.
template <typename Visit>
void walk_tree(const QString& top, const Visit& visit, GitignoreFilter* gitignore) {
    QStringList folders;
    QStringList files;
    std::error_code ec;
    // A listing that breaks off halfway is dropped as a whole: visit sees complete folders only.
    if (!scan_folder(top, folders, files, ec, gitignore))
        return;
    visit(folders, files);
    for (const QString& folder : folders) {
        // Links to folders have been handed to visit above but are not entered, so a link to a
        // parent cannot make the recursion endless.
        if (!fs::is_symlink(to_fs_path(folder), ec))
            walk_tree(folder, visit, gitignore);
    }
}

// Never blocks on a named pipe or reads a device; the error is the reason in words.
bool read_whole_file(const QString& path, QByteArray& bytes, QString& error) {
    // On failure bytes is left as it was and error holds the text; on success error is left alone.
    FileBytes file = read_regular_file(path);
    if (!file.ok()) {
        error = file.error;
        return false;
    }
    bytes = std::move(file.bytes);
    return true;
}

// The added slash stops a match in mid-name: with "/a/b" as the start, "/a/b/c.txt" becomes
// "c.txt" while "/a/bc/d.txt" stays whole.
QString relative_text(const QString& initial_dir, const QString& path) {
    const QString base = initial_dir.endsWith(u'/') ? initial_dir : initial_dir + u'/';
    return path.startsWith(base) ? path.mid(base.size()) : path;
}

QFrame* make_panel(QWidget* parent, const QString& color) {
    auto* frame = new QFrame(parent);
    set_background(frame, color);
    return frame;
}

// A vertically scrolling area whose content stacks its rows at the top.
QScrollArea* make_scroll_area(QWidget* parent, QVBoxLayout** rows) {
    auto* area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    // Gives the content the width of the viewport, which is what makes wrapped labels fold at the
    // pane's edge.
    area->setWidgetResizable(true);
    // Labels wrap; only a file name longer than the pane scrolls sideways.
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* content = make_panel(area, BG_PANEL);
    // Set on the content widget because rows added later inherit their colours from it.
    QPalette palette = content->palette();
    palette.setColor(QPalette::Base, QColor(BG_ENTRY));
    palette.setColor(QPalette::Text, QColor(TEXT_COLOR));
    palette.setColor(QPalette::WindowText, QColor(TEXT_COLOR));
    content->setPalette(palette);
    *rows = new QVBoxLayout(content);
    (*rows)->setContentsMargins(0, 0, 0, 0);
    (*rows)->setSpacing(0);
    (*rows)->addStretch();
    area->setWidget(content);
    set_background(area->viewport(), BG_PANEL);
    return area;
}

// Hands back two pointers besides the pane: the scroll area and the layout that add_row() fills.
// Qt's parent chain owns all three.
QFrame* make_pane(QWidget* parent, const QString& heading, QScrollArea** area, QVBoxLayout** rows) {
    auto* pane = make_panel(parent, BG_PANEL);
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* title = make_label(heading, 12, TEXT_COLOR, false, pane);
    title->setContentsMargins(5, 5, 5, 5);
    layout->addWidget(title);
    *area = make_scroll_area(pane, rows);
    layout->addWidget(*area, 1);
    return pane;
}

// Inserts a row above the closing stretch of a scroll area's content. A label
// wraps at the pane's edge instead of being cut there.
void add_row(QVBoxLayout* rows, QWidget* row, int horizontal, int vertical) {
    row->setContentsMargins(horizontal, vertical, horizontal, vertical);
    if (auto* label = qobject_cast<QLabel*>(row)) {
        label->setWordWrap(true);
        // The stretch is the last entry, so count() - 1 is its index and the new row pushes it
        // down: with two rows and the stretch, count() is 3 and the row goes in at 2.
        rows->insertWidget(rows->count() - 1, row);
        return;
    }
    // The alignment lets the row keep its own width instead of being stretched across the pane.
    rows->insertWidget(rows->count() - 1, row, 0, Qt::AlignLeft);
}

} // namespace

// Folders come first, then everything else, each group by lower-case path. `error` may be null and
// is written only when the single folder cannot be listed; the tree walk passes over such folders,
// the top one included.
std::vector<SelectionItem> list_selection_items(const QString& initial_dir, bool include_subdirs,
                                                QString* error, GitignoreFilter* gitignore) {
    std::vector<SelectionItem> items;
    const auto gather = [&](const QStringList& folders, const QStringList& files) {
        // The check box pointer stays null until populate_file_list() makes the box.
        for (const QString& folder : folders)
            items.push_back({folder, true, nullptr});
        for (const QString& file : files)
            items.push_back({file, false, nullptr});
    };
    if (include_subdirs) {
        walk_tree(initial_dir, gather, gitignore);
    } else {
        QStringList folders;
        QStringList others;
        std::error_code ec;
        if (!scan_folder(initial_dir, folders, others, ec, gitignore)) {
            if (error)
                *error = os_error(ec, initial_dir);
            return {};
        }
        gather(folders, others);
    }
    // Lower-casing once per item spares doing it in each comparison, and UTF-32 makes the order go
    // by code point.
    std::vector<std::pair<std::u32string, size_t>> keys;
    keys.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i)
        keys.emplace_back(items[i].path.toLower().toStdU32String(), i);
    // Positions are sorted instead of the items, because the keys are looked up by the position an
    // item had when it was found.
    std::vector<size_t> order(items.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // "a.txt" comes before "B.txt" here; paths that differ in case alone have equal keys and keep
    // the order in which they were found.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (items[a].is_folder != items[b].is_folder)
            return items[a].is_folder;
        return keys[a].first < keys[b].first;
    });
    std::vector<SelectionItem> sorted;
    sorted.reserve(items.size());
    for (size_t i : order)
        sorted.push_back(items[i]);
    return sorted;
}

QStringList expand_selected_folder(const QString& folder, bool include_subdirs, QString* error,
                                   GitignoreFilter* gitignore) {
    QStringList files;
    // `folder` may itself be a link: walk_tree() tests for links only below its top, so a ticked
    // link to a folder is still expanded.
    if (include_subdirs) {
        walk_tree(
            folder, [&](const QStringList&, const QStringList& own) { files += own; }, gitignore);
        return files;
    }
    QStringList folders;
    QStringList others;
    std::error_code ec;
    if (!scan_folder(folder, folders, others, ec, gitignore)) {
        if (error)
            *error = os_error(ec, folder);
        return {};
    }
    // `others` is all that is not a folder, so sockets, pipes and broken links drop out here. A
    // link to a regular file stays, as the test follows links.
    for (const QString& path : others) {
        std::error_code type_ec;
        if (fs::is_regular_file(to_fs_path(path), type_ec))
            files.append(path);
    }
    return files;
}

FileSelectionDialog::FileSelectionDialog(QWidget* parent, const QString& dir, bool subdirs,
                                         bool gitignore)
    : QDialog(parent), initial_dir(dir), include_subdirs(subdirs), respect_gitignore(gitignore) {
    setWindowTitle(QStringLiteral("Select Files and Folders"));
    resize(800, 400);
    // Has to come before show(), since Qt does not apply a new modality to a window already
    // visible.
    setWindowModality(Qt::ApplicationModal);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* main_frame = make_panel(this, BG_WINDOW);
    outer->addWidget(main_frame);
    auto* main_layout = new QVBoxLayout(main_frame);
    main_layout->setContentsMargins(10, 10, 10, 10);
    main_layout->setSpacing(0);

    auto* split = make_panel(main_frame, BG_WINDOW);
    auto* split_layout = new QHBoxLayout(split);
    // 5 px outside each pane and 2.5 px on each side of the gap between them.
    split_layout->setContentsMargins(5, 0, 5, 0);
    split_layout->setSpacing(5);
    // These calls also set method_layout_ and file_layout_, so they must precede the first
    // add_row() and populate_file_list().
    left_frame = make_pane(split, QStringLiteral("Methods in Selected File"),
                           &scrollable_method_frame, &method_layout_);
    right_frame = make_pane(split, QStringLiteral("Select Files/Folders"), &scrollable_file_frame,
                            &file_layout_);
    split_layout->addWidget(left_frame, 1);
    split_layout->addWidget(right_frame, 1);
    main_layout->addWidget(split, 1);

    method_label = make_label(QStringLiteral("No file selected"), 10);
    add_row(method_layout_, method_label, 5, 2);

    populate_file_list();

    auto* buttons = make_panel(main_frame, BG_PANEL);
    auto* button_layout = new QHBoxLayout(buttons);
    button_layout->setContentsMargins(0, 0, 0, 0);
    button_layout->setSpacing(10);
    const auto add_button = [&](const QString& text, void (FileSelectionDialog::*action)()) {
        auto* button = new QPushButton(text, buttons);
        style_button(button, BG_EDITOR_BUTTON, 10);
        // Push buttons in a QDialog are auto-default otherwise, and Enter would then press one of
        // them.
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, [this, action] { (this->*action)(); });
        return button;
    };
    button_layout->addWidget(
        add_button(QStringLiteral("Select All"), &FileSelectionDialog::select_all));
    button_layout->addWidget(
        add_button(QStringLiteral("Deselect All"), &FileSelectionDialog::deselect_all));
    button_layout->addStretch(1);
    button_layout->addWidget(add_button(QStringLiteral("Cancel"), &FileSelectionDialog::cancel));
    button_layout->addWidget(add_button(QStringLiteral("OK"), &FileSelectionDialog::confirm));
    main_layout->addSpacing(10);
    main_layout->addWidget(buttons);
    main_layout->addSpacing(10);

    // Returns at once; waiting for the user is left to get_result().
    show();
}

// Defined here, where GitignoreFilter is a complete type, because destroying the owning pointer
// gitignore_ requires that.
FileSelectionDialog::~FileSelectionDialog() = default;

void FileSelectionDialog::populate_file_list() {
    if (!QFileInfo::exists(initial_dir)) {
        add_row(file_layout_, make_label(QStringLiteral("Error: Folder does not exist"), 10), 5, 2);
        return;
    }
    QString error;
    // If the rules cannot be loaded the exception skips the listing as well, so the pane shows the
    // error row and no unfiltered entries.
    try {
        if (respect_gitignore)
            gitignore_ = std::make_unique<GitignoreFilter>(initial_dir);
        selected_items =
            list_selection_items(initial_dir, include_subdirs, &error, gitignore_.get());
    } catch (const GitignoreError& e) {
        error = QString::fromUtf8(e.what());
    }
    for (SelectionItem& item : selected_items) {
        QString text = relative_text(initial_dir, item.path);
        if (item.is_folder)
            text += QStringLiteral(" (folder)");
        // Made without a parent; add_row() puts it into the layout, which gives it to the scroll
        // area's content.
        QCheckBox* box = make_check_box(text, BG_ENTRY, nullptr);
        box->setFont(helvetica(10));
        const QString path = item.path;
        // clicked is sent for the user's own clicks and not for setChecked(), so Select All does
        // not read and parse each file in turn. The path is captured by value and does not depend
        // on the item staying in place.
        connect(box, &QCheckBox::clicked, this, [this, path] { on_file_select(path); });
        item.check_box = box;
        add_row(file_layout_, box, 5, 2);
    }
    if (!error.isEmpty())
        add_row(file_layout_, make_label(QStringLiteral("Error: ") + error, 10), 5, 2);
}

// Runs on unticking too, so the left pane follows the last click and not the ticks. A folder named
// "x.py" fails isFile() and clears the pane's file.
void FileSelectionDialog::on_file_select(const QString& path) {
    const QFileInfo info(path);
    if (info.isFile() && path.endsWith(QStringLiteral(".py"), Qt::CaseInsensitive))
        current_file = path;
    else
        current_file.reset();
    update_method_list();
}

void FileSelectionDialog::add_method_text(const QString& text, int left_spacing,
                                          bool helvetica_font) {
    auto* label = make_label(text, 10);
    // A default-constructed QFont is the application's font; the error texts use it.
    if (!helvetica_font)
        label->setFont(QFont());
    add_row(method_layout_, label, left_spacing, 2);
}

void FileSelectionDialog::update_method_list() {
    // Stops at one entry because the last is the stretch that add_row() counts on. takeAt() hands
    // the item over to the caller and the item does not own its widget, so both are deleted.
    while (method_layout_->count() > 1) {
        QLayoutItem* item = method_layout_->takeAt(0);
        delete item->widget();
        delete item;
    }
    // The first label was among the widgets just deleted.
    method_label = nullptr;
    if (!current_file) {
        add_method_text(QStringLiteral("No file selected or not a Python file"), 5);
        return;
    }
    QByteArray bytes;
    QString read_error;
    if (!read_whole_file(*current_file, bytes, read_error)) {
        add_method_text(QStringLiteral("Error reading file: ") + read_error, 5, false);
        return;
    }
    const WalkOrderResult parsed = parse_methods(decode_python_source(bytes));
    // Looked at before the spans, or a file that could not be parsed might be shown as having no
    // methods.
    if (parsed.error) {
        const QString text = parsed.error->kind == PythonParseError::Kind::Syntax
                                 ? QStringLiteral("Syntax error in file: %1; methods unavailable")
                                 : QStringLiteral("Error reading file: %1");
        add_method_text(text.arg(parsed.error->message), 5, false);
        return;
    }
    if (parsed.spans.empty()) {
        add_method_text(QStringLiteral("No methods found"), 5);
        return;
    }
    for (const MethodSpan& span : parsed.spans) {
        add_method_text(QStringLiteral("%1 (Lines %2-%3)")
                            .arg(span.name)
                            .arg(span.start_line)
                            .arg(span.end_line),
                        10);
    }
}

WalkOrderResult FileSelectionDialog::parse_methods(const QString& content) const {
    return parse_methods_walk_order(content);
}

void FileSelectionDialog::select_all() {
    for (SelectionItem& item : selected_items)
        item.check_box->setChecked(true);
}

void FileSelectionDialog::deselect_all() {
    for (SelectionItem& item : selected_items)
        item.check_box->setChecked(false);
}

// Collects into a local list and assigns it at the very end, so a folder that fails to expand
// leaves the earlier result unchanged, with nothing half done.
void FileSelectionDialog::confirm() {
    QStringList paths;
    for (const SelectionItem& item : selected_items) {
        if (!item.check_box->isChecked())
            continue;
        // Asks the file system now instead of using is_folder, which dates from when the list was
        // built.
        if (!is_dir(item.path)) {
            paths.append(item.path);
            continue;
        }
        QString error;
        try {
            // Uses the same filter and subfolder setting as the list, so what .gitignore hid there
            // is not brought back by ticking its parent.
            paths += expand_selected_folder(item.path, include_subdirs, &error, gitignore_.get());
        } catch (const GitignoreError& e) {
            error = QString::fromUtf8(e.what());
        }
        if (!error.isEmpty()) {
            // Like any failing handler: reported on standard error, the dialog stays open.
            std::fprintf(stderr, "Error in FileSelectionDialog.confirm: %s\n",
                         error.toUtf8().constData());
            return;
        }
    }
    // Must be in place before accept(), which by way of done() sends the finished signal that
    // get_result() waits for.
    result = paths;
    accept();
}

void FileSelectionDialog::cancel() {
    result.reset();
    reject();
}

// OK, Cancel, Escape and the window's close button all pass through here. The flag is set first
// because QDialog::done() sends finished, and a slot that then calls get_result() must not start
// waiting.
void FileSelectionDialog::done(int code) {
    finished_ = true;
    QDialog::done(code);
}

std::optional<QStringList> FileSelectionDialog::get_result() {
    // If the dialog has already closed, its finished signal is past and a loop started now would
    // not be ended by it. Otherwise the nested loop keeps the interface running until the dialog
    // closes.
    if (!finished_) {
        QEventLoop loop;
        connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return result;
}

QStringList FileSelectionDialog::method_texts() const {
    QStringList texts;
    for (int i = 0; i < method_layout_->count(); ++i) {
        // The stretch has no widget, so the cast gives null and it is skipped. Messages such as
        // "No methods found" are labels too and are returned with the rest.
        if (auto* label = qobject_cast<QLabel*>(method_layout_->itemAt(i)->widget()))
            texts.append(label->text());
    }
    return texts;
}

} // namespace vantrel
