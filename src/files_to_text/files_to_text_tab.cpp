/*
 * Builds the Files-to-Text tab and turns its button clicks into folder picking, previews,
 * conversions and clipboard copies. setup_files_to_text_tab creates the FilesToTextState that the
 * handlers reach through state(app), so it has to run before them. A conversion copies the widget
 * values on the GUI thread, claims its output path and starts a detached worker thread. The worker
 * is given settings rather than widgets; PostingSink sends its status, log lines, progress and
 * result back through the shared JobPoster. A cancel flag shared with the worker lets the GUI ask
 * it to stop.
 */
#include "files_to_text/files_to_text_tab.h"

#include "desktop/desktop.h"
#include "common/job_poster.h"
#include "common/native_file.h"
#include "common/worker_jobs.h"
#include "files_to_text/combined_output_writer.h"
#include "files_to_text/file_collection.h"
#include "files_to_text/file_selection_dialog.h"
#include "shell/file_converter_app.h"
#include "shell/qt_style.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStringDecoder>
#include <QTimer>
#include <QVBoxLayout>

#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace vantrel {

// A running worker holds its own shared_ptr to the poster, so the poster can outlive this state
// and has to be detached explicitly. The pointer is null if setup never got as far as creating it.
FilesToTextState::~FilesToTextState() {
    if (poster)
        poster->detach();
}

namespace {

// QProgressBar counts in integers, so fractions from 0 to 1 are scaled to this range; 0.5 becomes
// step 500.
constexpr int PROGRESS_STEPS = 1000;

// Dereferences without a check, so it is valid only once setup_files_to_text_tab has created the
// state. Callbacks call it when they run instead of keeping a reference to the state.
FilesToTextState& state(FileConverterApp& app) {
    return *app.files_to_text;
}

// The row's layout must stay a QHBoxLayout: callers fetch it with row->layout() and static_cast it
// to that type to add spacing and stretch.
QWidget* make_row(QWidget* parent, QVBoxLayout* into) {
    auto* row = new QWidget(parent);
    set_background(row, BG_PANEL);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    into->addWidget(row);
    return row;
}

QLabel* row_label(const QString& text, QWidget* row) {
    auto* label = new QLabel(text, row);
    label->setStyleSheet(
        QStringLiteral("color: %1; background-color: %2;").arg(TEXT_COLOR, BG_PANEL));
    return label;
}

QLineEdit* row_entry(const QString& text, int width, QWidget* row) {
    auto* entry = new QLineEdit(text, row);
    entry->setFixedWidth(width);
    entry->setStyleSheet(entry_style(BG_ENTRY));
    // Show the text from its start, not scrolled to the cursor at its end.
    entry->setCursorPosition(0);
    return entry;
}

QPushButton* make_button(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    style_button(button, BG_BUTTON, 13);
    return button;
}

QCheckBox* make_checkbox(const QString& text, bool checked, QWidget* parent) {
    QCheckBox* box = make_check_box(text, BG_ENTRY, parent);
    box->setChecked(checked);
    return box;
}

void set_status(FilesToTextState& s, const QString& text) {
    s.status_label_text->setText(text);
}

void replace_log(FilesToTextState& s, const QString& text) {
    s.log_text->setPlainText(text);
}

// Joins first and inserts once, so a batch costs one document edit: "a" and "b" arrive as
// "a\nb\n". An empty list would still add one blank line.
void append_log_lines(FilesToTextState& s, const QStringList& lines) {
    // Each line ends in LF in the log area.
    QString text = lines.join(QLatin1Char('\n'));
    text += QLatin1Char('\n');
    // A separate cursor on the document leaves the widget's own cursor and selection to the user,
    // and it can edit although the widget is read-only for typing.
    QTextCursor cursor(s.log_text->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    // The maximum is read after the insertion, because the new text may have extended the scroll
    // range.
    s.log_text->verticalScrollBar()->setValue(s.log_text->verticalScrollBar()->maximum());
}

void append_log(FilesToTextState& s, const QString& line) {
    append_log_lines(s, {line});
}

// Keeps the exact fraction in progress_value and shows the nearest step: 0.3336 gives 333.6 + 0.5,
// cut to 334. The fraction should lie within 0 to 1, since QProgressBar ignores values outside its
// range.
void set_progress(FilesToTextState& s, double fraction) {
    s.progress_value = fraction;
    s.progress->setValue(static_cast<int>(fraction * PROGRESS_STEPS + 0.5));
}

// Replaces the whole log, so call it before any output worth keeping is there. Both preview and
// conversion return straight after it.
void refuse(FilesToTextState& s, const QString& text) {
    replace_log(s, text + QLatin1Char('\n'));
    set_status(s, text);
}

// The first refusal of a job's or a preview's settings, if any.
std::optional<QString> settings_refusal(FilesToTextState& s) {
    // The folder comes first, so when both settings are missing only the folder is reported. Only
    // emptiness is tested here, not whether the folder exists.
    if (s.folder_path->text().isEmpty())
        return QStringLiteral("Error: Please specify a folder path.");
    if (s.selected_file_types.isEmpty())
        return QStringLiteral("Error: Please select at least one file type.");
    return std::nullopt;
}

QString home_joined(const QString& name) {
    return QDir(QDir::homePath()).filePath(name);
}

// The default for FilesToTextState::select_items. The dialog lives on the stack: get_result()
// waits for the user, and the window is gone once the function returns. An empty optional means
// the user cancelled.
std::optional<QStringList> open_selection_dialog(QWidget* parent, const QString& folder,
                                                 bool include_subdirs, bool respect_gitignore) {
    FileSelectionDialog dialog(parent, folder, include_subdirs, respect_gitignore);
    return dialog.get_result();
}

// Reports the worker's progress on the GUI thread, one posted callback per call.
class PostingSink : public JobSink {
public:
    // Takes a share of the poster so that it stays alive for as long as the worker's sink does,
    // even if the tab's state is destroyed first.
    PostingSink(FileConverterApp& app, std::shared_ptr<JobPoster> poster)
        : app_(app), poster_(std::move(poster)) {}

    // The text is captured by value because the callback runs after this call may have returned.
    // The vantrel:: prefix is needed: inside the class, the plain name would find this member
    // instead of the free function.
    void set_status(const QString& text) override {
        poster_->post([&app = app_, text] { vantrel::set_status(state(app), text); });
    }
    void append_log(const QString& line) override { poster_->post_log(line); }
    void set_progress(double fraction) override { poster_->post_progress(fraction); }
    // Bar, summary and file list change in one callback, so the GUI thread cannot run other events
    // between them and see a finished status beside the previous job's files. The bar is filled
    // whatever the summary says.
    void finish(const QString& summary, const QStringList& output_files) override {
        poster_->post([&app = app_, summary, output_files] {
            vantrel::set_progress(state(app), 1.0);
            vantrel::set_status(state(app), summary);
            app.output_files = output_files;
        });
    }

private:
    // Not owned. The sink's methods only pass this reference on to posted callbacks; app's members
    // are read and written when those run.
    FileConverterApp& app_;
    std::shared_ptr<JobPoster> poster_;
};

} // namespace

void setup_files_to_text_tab(FileConverterApp& app, QWidget* tab) {
    // Has to come first, since state(app) on the next line dereferences it. A second call would
    // replace the state and destroy the old one.
    app.files_to_text = std::make_unique<FilesToTextState>();
    FilesToTextState& s = state(app);
    // browse_folder calls the picker through this member, so another function with the same
    // signature can stand in for the dialog.
    s.select_items = open_selection_dialog;
    // Gives each offered type an entry, all unticked, so a conversion is refused until the user
    // picks at least one.
    for (const QString& type : s.file_types)
        s.file_type_vars[type] = false;

    // The rows, the buttons and the status line keep their natural heights and the
    // log area takes whatever is left: at 700x600 everything shows without scrolling.
    auto* page = new QVBoxLayout(tab);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    auto* rows = new QVBoxLayout();
    rows->setContentsMargins(10, 8, 10, 0);
    rows->setSpacing(6);
    page->addLayout(rows);

    QWidget* row = make_row(tab, rows);
    row->layout()->addWidget(row_label(QStringLiteral("Folder Path:"), row));
    // QLayout itself has no addSpacing, hence the cast; it relies on make_row having installed a
    // QHBoxLayout.
    static_cast<QHBoxLayout*>(row->layout())->addSpacing(5);
    s.folder_path = row_entry(QDir::homePath(), 400, row);
    row->layout()->addWidget(s.folder_path);
    static_cast<QHBoxLayout*>(row->layout())->addSpacing(5);
    s.browse_button = make_button(QStringLiteral("Browse"), row);
    row->layout()->addWidget(s.browse_button);
    static_cast<QHBoxLayout*>(row->layout())->addStretch();

    row = make_row(tab, rows);
    row->layout()->addWidget(row_label(QStringLiteral("Output File:"), row));
    static_cast<QHBoxLayout*>(row->layout())->addSpacing(5);
    // The name begins with "NEWEST.", which on_output_type_change recognises as one it may
    // rewrite. Its extension has to agree with the type preselected below.
    s.output_file_text = row_entry(home_joined(QStringLiteral("NEWEST.txt")), 400, row);
    row->layout()->addWidget(s.output_file_text);
    static_cast<QHBoxLayout*>(row->layout())->addSpacing(5);
    s.save_as_button = make_button(QStringLiteral("Save As"), row);
    row->layout()->addWidget(s.save_as_button);
    static_cast<QHBoxLayout*>(row->layout())->addStretch();

    row = make_row(tab, rows);
    auto* type_row = static_cast<QHBoxLayout*>(row->layout());
    type_row->addWidget(row_label(QStringLiteral("File Types:"), row));
    type_row->addSpacing(5);
    s.file_type_button = make_button(s.file_type_label, row);
    s.file_type_button->setFixedWidth(200);
    type_row->addWidget(s.file_type_button);
    type_row->addSpacing(15);
    type_row->addWidget(row_label(QStringLiteral("Convert to:"), row));
    type_row->addSpacing(10);
    s.output_file_type = make_option_menu(s.file_types, 10, row);
    // Set before the signal is connected, and the signal used is activated, which fires for user
    // choices only. The output name therefore stays as it was filled in above.
    s.output_file_type->setCurrentText(QStringLiteral("txt"));
    s.output_file_type->setFixedWidth(100);
    type_row->addWidget(s.output_file_type);
    type_row->addStretch();

    // make_pattern_fields hands back its two entries through these pointers; run_copy later splits
    // their texts into pattern lists.
    QLineEdit* header = nullptr;
    QLineEdit* bullet = nullptr;
    rows->addWidget(make_pattern_fields(tab, BG_PANEL, BG_ENTRY, &header, &bullet));
    s.header_patterns = header;
    s.bullet_patterns = bullet;

    row = make_row(tab, rows);
    auto* option_row = static_cast<QHBoxLayout*>(row->layout());
    option_row->addSpacing(8);
    s.include_subdirs = make_checkbox(QStringLiteral("Include Subdirectories"), false, row);
    option_row->addWidget(s.include_subdirs);
    option_row->addSpacing(16);
    s.overwrite = make_checkbox(QStringLiteral("Overwrite Output File"), true, row);
    option_row->addWidget(s.overwrite);
    option_row->addSpacing(20);
    s.respect_gitignore = make_checkbox(QStringLiteral("Respect .gitignore"), false, row);
    option_row->addWidget(s.respect_gitignore);
    option_row->addStretch();

    auto* centre = new QVBoxLayout();
    centre->setContentsMargins(10, 8, 10, 0);
    centre->setSpacing(5);
    page->addLayout(centre);
    s.preview_button = make_button(QStringLiteral("Preview Files"), tab);
    centre->addWidget(s.preview_button, 0, Qt::AlignHCenter);
    s.progress = new QProgressBar(tab);
    s.progress->setRange(0, PROGRESS_STEPS);
    s.progress->setValue(0);
    s.progress->setTextVisible(false);
    s.progress->setFixedSize(300, 10);
    s.progress->setStyleSheet(
        QStringLiteral("QProgressBar { background-color: %1; border: none; border-radius: 4px; }"
                       "QProgressBar::chunk { background-color: #ffffff; border-radius: 4px; }")
            .arg(BG_WINDOW));
    centre->addWidget(s.progress, 0, Qt::AlignHCenter);
    s.convert_button = make_button(QStringLiteral("Convert Files"), tab);
    centre->addWidget(s.convert_button, 0, Qt::AlignHCenter);
    s.copy_button = make_button(QStringLiteral("Copy Output to Clipboard"), tab);
    centre->addWidget(s.copy_button, 0, Qt::AlignHCenter);
    s.cancel_button = make_button(QStringLiteral("Cancel Conversion"), tab);
    centre->addWidget(s.cancel_button, 0, Qt::AlignHCenter);

    s.log_text = new QPlainTextEdit(tab);
    s.log_text->setReadOnly(true);
    // 150 px tall when there is room; it gives way first on a small window (its
    // preferred height is ignored, so the page never asks for more than the window).
    s.log_text->setMinimumHeight(48);
    s.log_text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    s.log_text->setStyleSheet(QStringLiteral("QPlainTextEdit { background-color: %1; color: %2; "
                                             "border: 2px solid %1; border-radius: 4px; }"
                                             "QPlainTextEdit:focus { border-color: %3; }")
                                  .arg(BG_ENTRY, TEXT_COLOR, FOCUS_COLOR));
    auto* log_box = new QVBoxLayout();
    log_box->setContentsMargins(10, 8, 10, 6);
    log_box->addWidget(s.log_text);
    page->addLayout(log_box, 1);

    s.status_label_text = new QLabel(QStringLiteral("Ready"), tab);
    shape_status_label(s.status_label_text);
    s.status_label_text->setStyleSheet(
        QStringLiteral("color: %1; background-color: %2;").arg(TEXT_COLOR, BG_PANEL));
    auto* status_box = new QHBoxLayout();
    status_box->setContentsMargins(10, 0, 10, 6);
    status_box->addWidget(s.status_label_text);
    page->addLayout(status_box);

    // Created after the log area because it takes that widget. The sinks capture app and look the
    // state up on each call, so they depend on app.files_to_text still being set when they run.
    s.poster = std::make_shared<JobPoster>(s.log_text);
    s.poster->set_sinks([&app](const QStringList& lines) { append_log_lines(state(app), lines); },
                        [&app](double fraction) { set_progress(state(app), fraction); });

    // Passing tab as the context object makes Qt drop these connections when the tab is destroyed,
    // so no handler runs for a tab that is gone.
    QObject::connect(s.browse_button, &QPushButton::clicked, tab, [&app] { browse_folder(app); });
    QObject::connect(s.save_as_button, &QPushButton::clicked, tab, [&app] { save_as_text(app); });
    QObject::connect(s.file_type_button, &QPushButton::clicked, tab,
                     [&app] { show_file_type_menu(app); });
    // activated does not fire on setCurrentText, which is why set_output_file_type calls the
    // handler itself.
    QObject::connect(s.output_file_type, &QComboBox::activated, tab,
                     [&app](int) { on_output_type_change(app); });
    QObject::connect(s.preview_button, &QPushButton::clicked, tab, [&app] { preview_files(app); });
    QObject::connect(s.convert_button, &QPushButton::clicked, tab, [&app] { run_copy(app); });
    QObject::connect(s.copy_button, &QPushButton::clicked, tab, [&app] { copy_to_clipboard(app); });
    QObject::connect(s.cancel_button, &QPushButton::clicked, tab,
                     [&app] { set_cancel_conversion(app); });
}

// Rebuilds the list from the ticks instead of editing it, so the order follows file_types and not
// the order of clicking. If file_types lists a before b, ticking b and then a still gives "a, b".
void update_file_type_label(FileConverterApp& app) {
    FilesToTextState& s = state(app);
    s.selected_file_types.clear();
    for (const QString& type : s.file_types)
        if (s.file_type_vars[type])
            s.selected_file_types << type;
    s.file_type_label = s.selected_file_types.isEmpty() ? QStringLiteral("Select File Types")
                                                        : s.selected_file_types.join(", ");
    s.file_type_button->setText(s.file_type_label);
}

// Runs modally: exec() returns only when the window closes, which is what lets the handlers below
// refer to this stack object. Ticks take effect at once, so closing the window without OK keeps
// them too.
void show_file_type_menu(FileConverterApp& app) {
    FilesToTextState& s = state(app);
    QDialog window(app.root);
    window.setWindowTitle(QStringLiteral("Select File Types"));
    window.resize(200, 400);
    window.setModal(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, COLOR_WINDOW_BG);
    window.setPalette(palette);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(10, 2, 10, 2);
    layout->setSpacing(4);
    for (const QString& type : s.file_types) {
        QCheckBox* box = make_checkbox(type, s.file_type_vars[type], &window);
        box->setFont(helvetica(10));
        // Names the box after its type so that it can be looked up with findChild.
        box->setObjectName(type);
        // The type is copied into the lambda because the loop variable is gone by the time the box
        // is toggled.
        QObject::connect(box, &QCheckBox::toggled, &window, [&app, type](bool on) {
            state(app).file_type_vars[type] = on;
            update_file_type_label(app);
        });
        layout->addWidget(box, 0, Qt::AlignLeft);
    }
    auto* ok = make_button(QStringLiteral("OK"), &window);
    ok->setObjectName(QStringLiteral("ok"));
    layout->addSpacing(10);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
    layout->addSpacing(10);
    QObject::connect(ok, &QPushButton::clicked, &window, [&app, &window] {
        update_file_type_label(app);
        window.accept();
    });
    s.file_type_window = &window;
    window.exec();
}

// Sets the type from code and then does by hand what a user's choice would trigger, so that the
// output name follows.
void set_output_file_type(FileConverterApp& app, const QString& type) {
    state(app).output_file_type->setCurrentText(type);
    on_output_type_change(app);
}

// Rewrites the output path only when its name looks generated, leaving names the user chose alone.
// With the type now md, "/home/u/NEWEST.txt" splits at index 7 into "/home/u" and "NEWEST.txt" and
// becomes "/home/u/NEWEST.md", while "/home/u/notes.txt" stays as it is.
void on_output_type_change(FileConverterApp& app) {
    FilesToTextState& s = state(app);
    const QString type = s.output_file_type->currentText();
    const QString current = s.output_file_text->text();
    // Takes the later of the two separators, because on Windows a path may mix "/" with the native
    // backslash.
    const int slash = std::max(current.lastIndexOf('/'), current.lastIndexOf(QDir::separator()));
    QString folder = slash >= 0 ? current.left(slash) : QString();
    const QString name = slash >= 0 ? current.mid(slash + 1) : current;
    // For "/NEWEST.txt" the part before the slash is empty; without this the root folder would be
    // mistaken for no folder and replaced by the home folder.
    if (slash == 0)
        folder = QStringLiteral("/");
    if (folder.isEmpty())
        folder = QDir::homePath();
    // The "output_" test matches anywhere in the name, so "my_output_1.txt" is replaced as well.
    // An empty name, as in a path ending in a slash, gets the default name.
    if (name.isEmpty() || name.startsWith(QStringLiteral("NEWEST.")) ||
        name.contains(QStringLiteral("output_")))
        s.output_file_text->setText(QDir(folder).filePath(QStringLiteral("NEWEST.") + type));
}

// Changes nothing until both dialogs are accepted: cancelling either one keeps the previous folder
// and selection.
void browse_folder(FileConverterApp& app) {
    FilesToTextState& s = state(app);
    FileDialogOptions options;
    options.title = QStringLiteral("Select Folder");
    options.initial_dir = s.folder_path->text();
    const QString folder = app.desktop.choose_folder(options);
    if (folder.isEmpty())
        return;
    const std::optional<QStringList> chosen = s.select_items(
        app.root, folder, s.include_subdirs->isChecked(), s.respect_gitignore->isChecked());
    // Only a missing list means cancel. An empty list is an accepted choice and goes on to be
    // stored.
    if (!chosen) {
        set_status(s, QStringLiteral("File selection cancelled"));
        return;
    }
    s.folder_path->setText(folder);
    QString text = QStringLiteral("Selected folder: %1\n\nSelected files:\n").arg(folder);
    for (const QString& path : *chosen)
        text += QStringLiteral("- %1\n").arg(relative_name(folder, path));
    replace_log(s, text);
    set_status(s, QStringLiteral("Files selected"));
    // Used by later previews and conversions until another selection is accepted here.
    s.selected_files = *chosen;
}

// Leaves the field untouched when the user cancels; run_copy relies on this and tests the field
// again afterwards.
void save_as_text(FileConverterApp& app) {
    FilesToTextState& s = state(app);
    const QString type = s.output_file_type->currentText();
    FileDialogOptions options;
    options.title = QStringLiteral("Save As");
    options.default_extension = QLatin1Char('.') + type;
    // For txt the first filter reads "TXT files" with the pattern "*.txt".
    options.filters = {{type.toUpper() + QStringLiteral(" files"), QStringLiteral("*.") + type},
                       {QStringLiteral("All Files"), QStringLiteral("*.*")}};
    options.initial_file = s.output_file_text->text();
    const QString path = app.desktop.save_file(options);
    if (!path.isEmpty())
        s.output_file_text->setText(path);
}

// Collects the files directly on the GUI thread and lists them without starting a job, so a large
// tree holds up the window until it has been gathered.
void preview_files(FileConverterApp& app) {
    FilesToTextState& s = state(app);
    if (const auto refusal = settings_refusal(s)) {
        refuse(s, *refusal);
        return;
    }
    const QString folder = s.folder_path->text();
    // value_or makes "nothing was ever selected" and "an empty selection" the same for
    // get_file_list, whereas run_copy passes the optional itself.
    const FileListOutcome outcome =
        get_file_list(folder, s.selected_file_types, s.include_subdirs->isChecked(),
                      s.selected_files.value_or(QStringList()), s.respect_gitignore->isChecked());
    // The outcome holds either a failure or the collected files, so the std::get below is valid
    // only after this return.
    if (const auto* failure = std::get_if<CollectionFailure>(&outcome)) {
        refuse(s, failure->message);
        return;
    }
    const CollectedFiles& collected = std::get<CollectedFiles>(outcome);
    QString text;
    for (const QString& line : collected.log_messages)
        text += line + QLatin1Char('\n');
    text += QStringLiteral("\nFiles to be processed:\n");
    for (const QString& path : collected.files)
        text += QStringLiteral("- %1\n").arg(relative_name(folder, path));
    replace_log(s, text);
    set_status(s, QStringLiteral("Preview generated"));
}

// Reads all widgets up front, on the GUI thread, because the worker must not touch them. Every
// check that can refuse the job comes before the log is cleared and the thread started.
void run_copy(FileConverterApp& app) {
    FilesToTextState& s = state(app);
    ConversionSettings settings;
    settings.folder_path = s.folder_path->text();
    settings.overwrite = s.overwrite->isChecked();
    settings.include_subdirs = s.include_subdirs->isChecked();
    settings.respect_gitignore = s.respect_gitignore->isChecked();
    settings.output_file_type = s.output_file_type->currentText();
    settings.selected_file_types = s.selected_file_types;
    settings.selected_files = s.selected_files;
    settings.header_patterns = split_patterns(s.header_patterns->text());
    settings.bullet_patterns = split_patterns(s.bullet_patterns->text());
    if (const auto refusal = settings_refusal(s)) {
        refuse(s, *refusal);
        return;
    }
    // With overwriting on, an empty field gets the default name in the home folder; with it off,
    // the user is asked. The second test catches a cancelled Save As.
    if (s.output_file_text->text().isEmpty()) {
        if (settings.overwrite)
            s.output_file_text->setText(
                home_joined(QStringLiteral("NEWEST.") + settings.output_file_type));
        else
            save_as_text(app);
        if (s.output_file_text->text().isEmpty()) {
            refuse(s, QStringLiteral("Error: Please specify an output file."));
            return;
        }
    }
    // Read only now, since the block above may have just filled the field.
    settings.output_file = s.output_file_text->text();

    // The claim is made on the derived path and not on the typed text, so two entries that derive
    // the same path count as the same output.
    const QString output_path = derive_output_path(settings.output_file, settings.output_file_type);
    // Kept as the last check: past this point nothing returns early, so a claimed path always
    // reaches the worker, which is given the means to release it.
    if (!claim_output(output_path)) {
        refuse(s, QStringLiteral("Error: A conversion is already writing '%1'. Wait for it to "
                                 "finish.")
                      .arg(output_path));
        return;
    }

    s.log_text->clear();
    set_progress(s, 0);
    set_status(s, QStringLiteral("Processing..."));
    // Must be cleared before the thread starts, or a cancel pressed during or after an earlier job
    // would still be set when this one first looks.
    s.cancel_conversion->store(false);

    // Counted before the thread exists, so there is no moment when a started job is missing from
    // the count. The worker takes it off again after process returns.
    ++running_conversion_jobs();
    job_memory_begins();
    // Nothing joins the detached thread, so it owns copies of the settings and path and shares the
    // flag and the poster. Only app is held by reference, and it has to outlive the job's
    // callbacks.
    std::thread([&app, settings, output_path, cancel = s.cancel_conversion, poster = s.poster] {
        PostingSink sink(app, poster);
        // The claim is released through a callback handed to process, not by this thread function
        // after process returns.
        process(settings, *cancel, sink, [&output_path] { release_output(output_path); });
        --running_conversion_jobs();
        give_back_memory_after_job();
    }).detach();
}

// Only raises the flag and returns at once; it does not wait for the worker. Jobs started from
// this tab share the same flag, so it reaches each one still running.
void set_cancel_conversion(FileConverterApp& app) {
    state(app).cancel_conversion->store(true);
}

// Copies whatever file the output field names now, which need not be the one written by the last
// conversion.
void copy_to_clipboard(FileConverterApp& app) {
    FilesToTextState& s = state(app);
    const QString path = s.output_file_text->text();
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        app.desktop.show_error(
            QStringLiteral("Error"),
            QStringLiteral("No output file generated yet. Please run 'Convert Files' first."));
        set_status(s, QStringLiteral("Error: No output file to copy"));
        return;
    }
    auto fail = [&](const QString& error) {
        app.desktop.show_error(QStringLiteral("Error"),
                               QStringLiteral("Failed to copy to clipboard: %1").arg(error));
        set_status(s, QStringLiteral("Error: Failed to copy to clipboard: %1").arg(error));
    };
    // Never blocks on a named pipe typed into the output field.
    const FileBytes file = read_regular_file(path);
    if (!file.ok()) {
        fail(file.error);
        return;
    }
    const QByteArray& bytes = file.bytes;
    // The whole file is decoded in one call, so a multi-byte character cut off at the end must
    // count as an error; a stateful decoder would hold it back for a next piece.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() returns a lazy proxy, and storing it in a QString does the work. hasError() is
    // meaningful only after that.
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        fail(QStringLiteral("'utf-8' codec can't decode the file's bytes: not valid UTF-8"));
        return;
    }
    // CRLF pairs go first; handling single CRs first would turn each pair into two line ends.
    // "a\r\nb\rc" becomes "a\nb\nc".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
        .replace(QLatin1Char('\r'), QLatin1Char('\n'));
    app.desktop.set_clipboard_text(text);
    // Counts code points rather than UTF-16 units, so an emoji stored as a surrogate pair counts
    // once. Line ends are already unified, so "a\r\nb" counts as 3.
    const qsizetype count = text.toUcs4().size();
    set_status(s, QStringLiteral("Copied %1 characters to clipboard").arg(count));
    append_log(s, QStringLiteral("Copied %1 to clipboard (%2 characters)").arg(path).arg(count));
}

} // namespace vantrel
