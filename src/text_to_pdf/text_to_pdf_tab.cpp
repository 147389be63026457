/*
 * Builds the tab that converts files to PDF and runs its conversions. The browse buttons fill in
 * the selection and the output path; the convert button checks them, copies the settings and
 * starts a worker job. The worker does not touch the widgets: progress and the final result go
 * through the poster back to the window's thread, where finish_conversion shows the outcome and
 * makes the tab usable again. The widgets, the selection and the `converting` flag live in one
 * state object reached through the app, which setup_text_to_pdf_tab has to create before the other
 * functions run.
 */
#include "text_to_pdf/text_to_pdf_tab.h"

#include "common/conversion_warning.h"
#include "common/job_poster.h"
#include "common/worker_jobs.h"
#include "desktop/desktop.h"
#include "shell/app_log.h"
#include "shell/file_converter_app.h"
#include "shell/qt_style.h"
#include "text_to_pdf/manual_renderer.h"
#include "text_to_pdf/pdf_request.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>

namespace vantrel {

namespace {

// The bar counts in thousandths. The worker uses the same scale to decide when a step is worth
// posting, so this also limits the updates of one conversion to about a thousand.
constexpr int PDF_PROGRESS_STEPS = 1000;

QLineEdit* make_entry(QWidget* parent, int width) {
    auto* entry = new QLineEdit(parent);
    entry->setFixedWidth(width);
    entry->setFont(helvetica(10));
    entry->setStyleSheet(entry_style(BG_BUTTON));
    return entry;
}

QPushButton* make_button(const QString& text, int pixels, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    style_button(button, BG_BUTTON, pixels);
    return button;
}

// One failure goes to three places with a wording for each. The log record is written before the
// box opens, and the status label changes last.
void report_failure(FileConverterApp& app, const QString& message, const QString& status,
                    const QString& record) {
    log_error(record);
    app.desktop.show_error(QStringLiteral("Error"), message);
    app.text_to_pdf->pdf_status_label->setText(status);
}

// Adding 0.5 rounds to the nearest step: 0.4996 gives 500.1, which is cut to 500. The argument is
// a fraction from 0 to 1.
void set_progress(TextToPdfState& s, double done) {
    s.progress_pdf->setValue(static_cast<int>(done * PDF_PROGRESS_STEPS + 0.5));
}

// Back on the window's thread once the worker has made the manual or failed.
void finish_conversion(FileConverterApp& app, const std::optional<QString>& error, int count,
                       const QString& output, const QStringList& failed, const QString& warning) {
    TextToPdfState& s = *app.text_to_pdf;
    // The flag and the button are reset before any message box and ahead of the branches, so each
    // outcome leaves the tab ready for another conversion.
    s.converting = false;
    s.convert_button->setEnabled(true);
    if (error) {
        set_progress(s, 0);
        report_failure(app, QStringLiteral("Conversion failed: %1").arg(*error),
                       QStringLiteral("Error: Conversion failed: %1").arg(*error),
                       QStringLiteral("PDF conversion failed: %1").arg(*error));
        return;
    }
    // The worker's last report may have fallen short of the end, so the bar is filled here. This
    // holds for a partly failed run too, since a PDF was still made.
    set_progress(s, 1.0);
    if (!failed.isEmpty()) {
        // Inputs that became error paragraphs are no success: named in the log and the box.
        const QString summary = conversion_errors_summary(failed);
        // The log gets the failed inputs on one line, parted by semicolons; the box below lists
        // them one to a line.
        log_warning(QStringLiteral("%1: %2").arg(summary, failed.join(QLatin1String("; "))));
        app.desktop.show_warning(
            QStringLiteral("Warning"),
            QStringLiteral("%1 in %2:\n%3").arg(summary, output, failed.join(QLatin1Char('\n'))));
        s.pdf_status_label->setText(summary_with_warning(summary, warning));
        return;
    }
    const QString summary = conversion_summary(count, output);
    app.desktop.show_info(QStringLiteral("Success"), summary);
    // Characters drawn as "?" are named under the summary.
    s.pdf_status_label->setText(summary_with_warning(summary, warning));
}

// Quotes a path in the style of a Python string literal, so that spaces, quotes and line breaks in
// a name stay visible in the log. Control characters other than line feed, carriage return and tab
// pass through unchanged.
QString python_repr(const QString& s) {
    // Double quotes are used only where they save escaping: it's.md becomes "it's.md". A name
    // holding both kinds goes in single quotes, and its apostrophes get a backslash.
    const bool double_quoted = s.contains(QLatin1Char('\'')) && !s.contains(QLatin1Char('"'));
    const QChar quote = double_quoted ? QLatin1Char('"') : QLatin1Char('\'');
    QString out = quote;
    for (const QChar c : s) {
        if (c == QLatin1Char('\\'))
            out += QLatin1String("\\\\");
        else if (c == quote)
            out += QLatin1Char('\\') + c;
        else if (c == QLatin1Char('\n'))
            out += QLatin1String("\\n");
        else if (c == QLatin1Char('\r'))
            out += QLatin1String("\\r");
        else if (c == QLatin1Char('\t'))
            out += QLatin1String("\\t");
        else
            out += c;
    }
    return out + quote;
}

} // namespace

TextToPdfState::~TextToPdfState() {
    // A running job holds its own shared pointer to the poster and can keep it alive after this
    // object is gone, so releasing ours is not enough. The pointer is null if the state was never
    // set up.
    if (poster)
        poster->detach();
}

// Two paths come out as ['a.txt', 'b.md'], and an empty list as [].
QString quoted_path_list(const QStringList& paths) {
    QStringList quoted;
    for (const QString& p : paths)
        quoted << python_repr(p);
    return QLatin1Char('[') + quoted.join(QLatin1String(", ")) + QLatin1Char(']');
}

void setup_text_to_pdf_tab(FileConverterApp& app, QWidget* tab) {
    // The state comes first because the callbacks connected below look it up through `app` each
    // time they run, instead of holding a reference to it.
    app.text_to_pdf = std::make_unique<TextToPdfState>();
    TextToPdfState& s = *app.text_to_pdf;

    auto* page_layout = new QVBoxLayout(tab);
    page_layout->setContentsMargins(10, 10, 10, 0);
    page_layout->setSpacing(0);
    auto* frame = new QWidget(tab);
    set_background(frame, BG_WINDOW);
    page_layout->addWidget(frame, 1);

    // The room below the Convert button is the first to give way on a short page.
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The layout's own spacing is zero, so the gaps between items are exactly the `above` and
    // `below` given here. Items are centred unless told otherwise.
    auto add = [layout](QWidget* w, int above, int below, Qt::Alignment align = Qt::AlignHCenter) {
        layout->addSpacing(above);
        layout->addWidget(w, 0, align);
        layout->addSpacing(below);
    };
    auto padded = [frame](QWidget* w) {
        // 10 px left and right of a left-aligned item.
        auto* holder = new QWidget(frame);
        auto* h = new QHBoxLayout(holder);
        h->setContentsMargins(10, 0, 10, 0);
        h->addWidget(w);
        return holder;
    };

    add(make_label(QStringLiteral("Convert Files to PDF"), 16, TEXT_COLOR, true, frame), 10, 10);
    add(padded(
            make_label(QStringLiteral("Select input files (.txt, .md, .py, .json, .csv, .docx):"),
                       10, TEXT_COLOR, false, frame)),
        0, 0, Qt::AlignLeft);
    s.input_files = make_entry(frame, 350);
    // The field shows only how many files were chosen. The paths themselves are in
    // selected_file_paths, so typed text would have no effect.
    s.input_files->setReadOnly(true);
    add(s.input_files, 5, 5);
    s.browse_input_button = make_button(QStringLiteral("Browse"), 10, frame);
    add(s.browse_input_button, 0, 5);

    add(padded(make_label(QStringLiteral("Save PDF as:"), 10, TEXT_COLOR, false, frame)), 0, 0,
        Qt::AlignLeft);
    s.output_file_pdf = make_entry(frame, 350);
    add(s.output_file_pdf, 5, 5);
    s.browse_output_button = make_button(QStringLiteral("Browse"), 10, frame);
    add(s.browse_output_button, 0, 5);

    QLineEdit* header = nullptr;
    QLineEdit* bullet = nullptr;
    // The two edit fields are handed back through the pointers, while the returned widget holds
    // them for the layout.
    QWidget* patterns = make_pattern_fields(frame, BG_WINDOW, BG_BUTTON, &header, &bullet);
    s.header_patterns = header;
    s.bullet_patterns = bullet;
    layout->addSpacing(10);
    auto* pattern_holder = new QHBoxLayout;
    pattern_holder->setContentsMargins(10, 0, 10, 0);
    pattern_holder->addWidget(patterns);
    layout->addLayout(pattern_holder);
    layout->addSpacing(5);
    s.read_markdown_check =
        make_check_box(QStringLiteral("Read Markdown as Markdown"), BG_BUTTON, frame);
    add(padded(s.read_markdown_check), 0, 0, Qt::AlignLeft);

    s.progress_pdf = new QProgressBar(frame);
    s.progress_pdf->setRange(0, PDF_PROGRESS_STEPS);
    s.progress_pdf->setValue(0);
    s.progress_pdf->setTextVisible(false);
    s.progress_pdf->setFixedHeight(8);
    s.progress_pdf->setStyleSheet(
        QStringLiteral("QProgressBar { background-color: %1; border: 1px solid #3a3a3a; "
                       "border-radius: 4px; } QProgressBar::chunk { background-color: #ffffff; }")
            .arg(BG_WINDOW));
    s.progress_pdf->setFixedWidth(300);
    add(s.progress_pdf, 10, 10);

    s.convert_button = make_button(QStringLiteral("Convert to PDF"), 12, frame);
    add(s.convert_button, 20, 0);
    layout->addStretch();

    // The label belongs to the tab, not to the frame, so it keeps its row at the bottom when the
    // frame runs short of height.
    s.pdf_status_label = make_label(QStringLiteral("Ready"), 10, TEXT_COLOR, false, tab);
    shape_status_label(s.pdf_status_label);
    page_layout->addSpacing(6);
    // In a row of its own, which centres it in a wider window.
    auto* status_row = new QHBoxLayout;
    status_row->addWidget(s.pdf_status_label);
    page_layout->addLayout(status_row);
    page_layout->addSpacing(6);

    // The poster is built on the progress bar, so the bar has to exist by now. Only the progress
    // sink is filled; the other one stays empty.
    s.poster = std::make_shared<JobPoster>(s.progress_pdf);
    s.poster->set_sinks({}, [&app](double done) { set_progress(*app.text_to_pdf, done); });

    // Each button is also the context object of its connection, which therefore ends with the
    // button. `app` is captured by reference and must outlive the buttons.
    QObject::connect(s.browse_input_button, &QPushButton::clicked, s.browse_input_button,
                     [&app] { browse_input_pdf(app); });
    QObject::connect(s.browse_output_button, &QPushButton::clicked, s.browse_output_button,
                     [&app] { browse_output_pdf(app); });
    QObject::connect(s.convert_button, &QPushButton::clicked, s.convert_button,
                     [&app] { convert_to_pdf(app); });
}

void browse_input_pdf(FileConverterApp& app) {
    TextToPdfState& s = *app.text_to_pdf;
    FileDialogOptions options;
    options.title = QStringLiteral("Select Input Files");
    options.filters = {
        {QStringLiteral("Supported files"), QStringLiteral("*.txt *.md *.py *.json *.csv *.docx")},
        {QStringLiteral("Text files"), QStringLiteral("*.txt")},
        {QStringLiteral("Markdown files"), QStringLiteral("*.md")},
        {QStringLiteral("Python files"), QStringLiteral("*.py")},
        {QStringLiteral("JSON files"), QStringLiteral("*.json")},
        {QStringLiteral("CSV files"), QStringLiteral("*.csv")},
        {QStringLiteral("Word files"), QStringLiteral("*.docx")},
        {QStringLiteral("All files"), QStringLiteral("*.*")}};
    const QStringList chosen = app.desktop.open_files(options);
    // A cancelled dialog keeps the earlier selection.
    if (chosen.isEmpty())
        return;
    s.selected_file_paths.clear();
    // Paths that do not exist are dropped, and the count shown covers what is left. If none
    // remain, the field reads "0 file(s) selected" and validate_pdf_request refuses the
    // conversion.
    for (const QString& path : chosen)
        if (QFileInfo::exists(path))
            s.selected_file_paths << path;
    s.input_files->setText(QStringLiteral("%1 file(s) selected").arg(s.selected_file_paths.size()));
    log_info(
        QStringLiteral("Selected input files: %1").arg(quoted_path_list(s.selected_file_paths)));
}

void browse_output_pdf(FileConverterApp& app) {
    FileDialogOptions options;
    options.title = QStringLiteral("Save PDF As");
    options.filters = {{QStringLiteral("PDF files"), QStringLiteral("*.pdf")}};
    options.default_extension = QStringLiteral(".pdf");
    const QString path = app.desktop.save_file(options);
    if (path.isEmpty())
        return;
    // The text field is the one place where the output path is kept, so a path typed by hand works
    // just as well as one picked here.
    app.text_to_pdf->output_file_pdf->setText(path);
    log_info(QStringLiteral("Selected output file: %1").arg(path));
}

// Runs on the window's thread and returns once the job is started. The order matters: refuse a
// second run, read the widgets, validate, complete the output name, and only then lock the tab, so
// that a refusal leaves the button enabled.
void convert_to_pdf(FileConverterApp& app) {
    TextToPdfState& s = *app.text_to_pdf;
    // The button is disabled during a run, but a call that arrives another way is stopped here,
    // before it can start a second job on the same state.
    if (s.converting) {
        report_failure(app, CONVERSION_RUNNING_TEXT,
                       QStringLiteral("Error: ") + CONVERSION_RUNNING_TEXT,
                       QStringLiteral("PDF conversion refused: ") + CONVERSION_RUNNING_TEXT);
        return;
    }
    const QStringList inputs = s.selected_file_paths;
    QString output = s.output_file_pdf->text();
    const QStringList headers = split_patterns(s.header_patterns->text());
    const QStringList bullets = split_patterns(s.bullet_patterns->text());
    const bool markdown = s.read_markdown_check->isChecked();

    if (const auto error = validate_pdf_request(inputs, output)) {
        report_failure(app, error->message, error->status, error->log_record);
        return;
    }
    // The completed name is written back to the field, so the user sees where the file will go:
    // "out" becomes "out.pdf". It must happen before the job copies `output`.
    if (const QString fixed = with_pdf_extension(output); fixed != output) {
        output = fixed;
        s.output_file_pdf->setText(output);
        log_info(QStringLiteral("Output file set to: %1").arg(output));
    }

    s.converting = true;
    s.convert_button->setEnabled(false);
    set_progress(s, 0);
    // The worker sees only these copies; every change it makes is posted back.
    start_worker_job([&app, inputs, headers, bullets, output, markdown,
                      poster = s.poster](const std::atomic<bool>& stop) {
        int shown_step = 0;
        // Handed to render_manual as its progress callback. Each call also checks the stop flag,
        // so how soon a stop takes effect depends on how often the renderer reports.
        const auto progress = [&](double done) {
            check_stop(stop);
            // Cut down, not rounded, and posted only when the step grows: 0.0125 gives 12 and is
            // posted, 0.0128 gives 12 again and is not. Step 0 is never posted, and a smaller
            // value cannot move the bar back.
            const int step = static_cast<int>(done * PDF_PROGRESS_STEPS);
            if (step > shown_step) {
                shown_step = step;
                poster->post_progress(done);
            }
        };
        std::optional<QString> error;
        QStringList failed;
        QString warning;
        try {
            check_stop(stop);
            // Inputs that could not be read do not end the run: they are collected in `failed`,
            // while an exception means the manual as a whole failed.
            warning = render_manual(inputs, headers, bullets, output, progress, markdown, &failed);
        } catch (const JobStopped&) {
            // This handler stands before the general ones so that a stop is never taken for a
            // failure. It goes on to the job runner, and finish_conversion is not posted.
            throw;
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        } catch (...) {
            // Anything else thrown still becomes an error text, so finish_conversion runs and the
            // convert button is enabled again.
            error = QStringLiteral("unknown error");
        }
        // The results are captured by value because the posted call may run after this job has
        // returned. `count` covers the inputs that failed as well, but it is shown only when there
        // were none.
        poster->post([&app, error, count = static_cast<int>(inputs.size()), output, failed,
                      warning] { finish_conversion(app, error, count, output, failed, warning); });
    });
}

} // namespace vantrel
