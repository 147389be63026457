/*
 * Drives the text-to-PDF tab inside a real application object, with a fake desktop that answers
 * file dialogs from a queue and records message boxes. Input checks report before convert_to_pdf
 * returns, whereas a conversion runs on a worker and reports back through the event loop, so tests
 * wait for it before they look at the outcome. An outcome is checked in several places: the box,
 * the status label, the log and the file on disk. The last test stops a conversion midway, using a
 * named pipe to hold the worker at its input.
 */
#include "common/worker_jobs.h"
#include "support/app_fixture.h"
#include "support/event_wait.h"
#include "support/window_fit.h"
#include "text_to_pdf/log_capture.h"
#include "text_to_pdf/pdf_probe.h"
#include "text_to_pdf/text_to_pdf_tab.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace vantrel;
using vantrel::testing::AppFixture;
using vantrel::testing::LogCapture;
using vantrel::testing::TempDir;

namespace {

// The state belongs to the application in the fixture, so the reference must not outlive it.
TextToPdfState& tab(AppFixture& f) {
    return *f.app->text_to_pdf;
}

// Waits until the conversion running on the worker has reported back.
void wait_for_conversion(TextToPdfState& s) {
    // The flag is cleared by an event on this thread, so a plain sleep or join would never see it
    // change; the loop has to keep running events.
    EXPECT_TRUE(vantrel::testing::run_events_until([&s] { return !s.converting; }));
}

TEST(TextToPdfTab, StartsWithDefaults) {
    AppFixture f;
    TextToPdfState& s = tab(f);
    // The fields hold the patterns joined by commas, and the blanks after the hashes are part of
    // the patterns, the last one included.
    EXPECT_EQ(s.header_patterns->text(), "^# ,^## ,^### ");
    EXPECT_EQ(s.bullet_patterns->text(), "^-,^\\*,^\\d+\\. ");
    EXPECT_TRUE(s.input_files->text().isEmpty());
    EXPECT_TRUE(s.input_files->isReadOnly());
    EXPECT_FALSE(s.output_file_pdf->isReadOnly());
    EXPECT_EQ(s.pdf_status_label->text(), "Ready");
    EXPECT_EQ(s.progress_pdf->value(), 0);
    EXPECT_EQ(s.convert_button->text(), "Convert to PDF");
    EXPECT_EQ(s.read_markdown_check->text(), "Read Markdown as Markdown");
    EXPECT_FALSE(s.read_markdown_check->isChecked());
}

TEST(TextToPdfTab, FitsTheStartWindowAndAStatusChangeMovesNothing) {
    AppFixture f;
    TextToPdfState& s = tab(f);
    QScrollArea* page = vantrel::testing::show_tab_at_start_size(f, 1);
    vantrel::testing::expect_fully_visible(page, s.pdf_status_label);
    vantrel::testing::expect_fully_visible(page, s.bullet_patterns);
    vantrel::testing::expect_fully_visible(page, s.read_markdown_check);
    // The button's position is taken before the status grows to two lines and compared afterwards,
    // so a label that pushes its neighbours about fails the test.
    const QPoint convert = s.convert_button->mapTo(page, QPoint(0, 0));
    s.pdf_status_label->setText(vantrel::testing::TWO_LINE_STATUS);
    // Layout changes are carried out by posted events; without this the positions below would
    // still be the old ones.
    QCoreApplication::processEvents();
    vantrel::testing::expect_fully_visible(page, s.pdf_status_label);
    EXPECT_EQ(s.convert_button->mapTo(page, QPoint(0, 0)), convert);
}

TEST(TextToPdfTab, BrowseKeepsExistingFilesAndLogsThem) {
    AppFixture f;
    TextToPdfState& s = tab(f);
    const QString a = f.tmp.write("a.md", "x");
    const QString quote = f.tmp.write("it's.txt", "x");
    // gone.txt is never created and must be dropped from the choice. Just one answer is queued, so
    // the second browse below finds none and counts as cancelled.
    f.desktop.files_answers.push_back({a, f.tmp.file("gone.txt"), quote});
    LogCapture log;
    QTest::mouseClick(s.browse_input_button, Qt::LeftButton);

    const auto dialog = f.desktop.of_kind("open_files");
    ASSERT_EQ(dialog.size(), 1u);
    QStringList filters;
    // Flattened to "name: patterns" so that one comparison covers the texts and their order.
    for (const FileFilter& filter : dialog[0].options.filters)
        filters << filter.name + ": " + filter.patterns;
    EXPECT_EQ(filters, (QStringList{"Supported files: *.txt *.md *.py *.json *.csv *.docx",
                                    "Text files: *.txt", "Markdown files: *.md",
                                    "Python files: *.py", "JSON files: *.json", "CSV files: *.csv",
                                    "Word files: *.docx", "All files: *.*"}));
    EXPECT_EQ(s.selected_file_paths, (QStringList{a, quote}));
    EXPECT_EQ(s.input_files->text(), "2 file(s) selected");
    // A path with an apostrophe is logged in double quotes, the others in single quotes.
    EXPECT_EQ(log.records(),
              QStringList{"INFO - Selected input files: ['" + a + "', \"" + quote + "\"]"});

    // A cancelled dialog keeps the earlier choice.
    browse_input_pdf(*f.app);
    EXPECT_EQ(s.selected_file_paths, (QStringList{a, quote}));
    EXPECT_EQ(s.input_files->text(), "2 file(s) selected");
}

TEST(TextToPdfTab, BrowseOutputFillsTheField) {
    AppFixture f;
    f.desktop.file_answers.push_back(f.tmp.file("out.pdf"));
    LogCapture log;
    browse_output_pdf(*f.app);
    const auto dialog = f.desktop.of_kind("save_file");
    ASSERT_EQ(dialog.size(), 1u);
    // The dialog adds the extension to a name typed without one, so the field normally receives a
    // complete name.
    EXPECT_EQ(dialog[0].options.default_extension, ".pdf");
    ASSERT_EQ(dialog[0].options.filters.size(), 1);
    EXPECT_EQ(dialog[0].options.filters[0].patterns, "*.pdf");
    EXPECT_EQ(tab(f).output_file_pdf->text(), f.tmp.file("out.pdf"));
    EXPECT_EQ(log.records(), QStringList{"INFO - Selected output file: " + f.tmp.file("out.pdf")});
    browse_output_pdf(*f.app); // cancelled
    EXPECT_EQ(tab(f).output_file_pdf->text(), f.tmp.file("out.pdf"));
}

TEST(TextToPdfTab, ValidationStopsAtTheFirstFailure) {
    AppFixture f;
    TextToPdfState& s = tab(f);
    const QString good = f.tmp.write("good.txt", "x");
    const QString other = f.tmp.write("data.xml", "x");
    const QString gone = f.tmp.file("gone.md");
    struct Case {
        QStringList inputs;
        QString output;
        // The three texts differ on purpose: the wrong-type case has a long message in the box, a
        // short one in the status, and the log record leaves out "Error: ".
        QString box, status, record;
    };
    // Cases with two faults fix the order. A missing input is reported before the empty output,
    // and the wrong type of the first input before the absence of the second.
    const Case cases[] = {
        {{},
         "x.pdf",
         "Please select at least one input file!",
         "Error: Please select at least one input file!",
         "No input files selected"},
        {{good, gone},
         "",
         "Input file does not exist: " + gone,
         "Error: Input file does not exist: " + gone,
         "Input file does not exist: " + gone},
        {{other, gone},
         "x.pdf",
         "Input file must be .txt, .md, .py, .json, .csv, or .docx: " + other,
         "Error: Invalid file type: " + other,
         "Invalid file type: " + other},
        {{good},
         "",
         "Please specify an output PDF file!",
         "Error: Please specify an output PDF file!",
         "No output file specified"},
    };
    for (const Case& c : cases) {
        // Boxes add up in the fake desktop, so they are cleared to make the count below belong to
        // this case alone.
        f.desktop.calls.clear();
        s.selected_file_paths = c.inputs;
        s.output_file_pdf->setText(c.output);
        LogCapture log;
        // No wait is needed here: a refused input never reaches the worker, and the box is there
        // on return.
        convert_to_pdf(*f.app);
        const auto boxes = f.desktop.boxes();
        ASSERT_EQ(boxes.size(), 1u) << c.box.toStdString();
        EXPECT_EQ(boxes[0].kind, "error");
        EXPECT_EQ(boxes[0].title, "Error");
        EXPECT_EQ(boxes[0].message, c.box);
        EXPECT_EQ(s.pdf_status_label->text(), c.status);
        EXPECT_EQ(log.records(), QStringList{"ERROR - " + c.record});
    }
    // The last case had an empty output, and the field must not have become ".pdf".
    EXPECT_EQ(s.output_file_pdf->text(), "");
}

TEST(TextToPdfTab, ConvertAppendsPdfAndNamesTheFilesThatFailed) {
    AppFixture f;
    TextToPdfState& s = tab(f);
    // One good file, one broken one and one table, so the run has both converted files and a
    // failure to name.
    s.selected_file_paths = {f.tmp.write("a.md", "# A\ntext\n"), f.tmp.write("b.json", "{oops"),
                             f.tmp.write("c.csv", "x,y\n")};
    s.output_file_pdf->setText(f.tmp.file("manual"));
    s.header_patterns->setText("");
    LogCapture log;
    // Collects each value the bar shows. The connection stays for the later conversions, so the
    // vector is checked before they start.
    std::vector<int> progress;
    QObject::connect(s.progress_pdf, &QProgressBar::valueChanged,
                     [&progress](int v) { progress.push_back(v); });
    QTest::mouseClick(s.convert_button, Qt::LeftButton);
    // The events that report the outcome have not run yet, so the button is certain to be seen in
    // its disabled state.
    EXPECT_FALSE(s.convert_button->isEnabled());
    EXPECT_TRUE(f.desktop.boxes().empty()) << "the outcome arrives from the worker";
    wait_for_conversion(s);
    EXPECT_TRUE(s.convert_button->isEnabled());

    const QString out = f.tmp.file("manual.pdf");
    EXPECT_EQ(s.output_file_pdf->text(), out);
    EXPECT_TRUE(log.records().contains("INFO - Output file set to: " + out));
    const auto boxes = f.desktop.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    // A file that became an error paragraph makes the outcome a warning that names it.
    EXPECT_EQ(boxes[0].kind, "warning");
    EXPECT_EQ(boxes[0].title, "Warning");
    EXPECT_TRUE(boxes[0].message.startsWith("Converted with 1 errors in " + out + ":\n" +
                                            f.tmp.file("b.json") + ": "))
        << boxes[0].message.toStdString();
    EXPECT_EQ(s.pdf_status_label->text(), "Converted with 1 errors");
    EXPECT_EQ(
        log.records().filter("WARNING - Converted with 1 errors: " + f.tmp.file("b.json")).size(),
        1);
    // The bar moved with the work, never back, and ended full.
    ASSERT_GE(progress.size(), 3u);
    // Sorted in ascending order means that the bar never moved backwards; equal neighbours would
    // be allowed.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), s.progress_pdf->maximum());
    // Index 2 is the third page, where the content begins after the pages before it.
    const QString content = vantrel::testing::pdf_page_texts(out).value(2);
    EXPECT_TRUE(content.contains("[Error processing b.json: ")) << content.toStdString();
    // The empty header field makes every line that reaches the pattern rule a heading.
    EXPECT_EQ(vantrel::testing::pdf_links(out).size(), 4u);

    // Characters no installed font has are named under the summary (the line is a
    // heading under the empty pattern: drawn in the contents and the content).
    s.selected_file_paths = {f.tmp.write("odd.txt", "odd \xcd\xb8 one\n")};
    // The upper-case extension is accepted as it is, so the field must keep this text and not
    // become "Upper.PDF.pdf".
    s.output_file_pdf->setText(f.tmp.file("Upper.PDF"));
    convert_to_pdf(*f.app);
    wait_for_conversion(s);
    EXPECT_EQ(s.output_file_pdf->text(), f.tmp.file("Upper.PDF"));
    EXPECT_TRUE(QFile::exists(f.tmp.file("Upper.PDF")));
    EXPECT_EQ(s.pdf_status_label->text(),
              "Converted 1 file(s) to " + f.tmp.file("Upper.PDF") +
                  "\n2 characters (1 distinct) had no font and were drawn as \"?\": U+0378")
        << s.pdf_status_label->text().toStdString();

    // Without a failed file the outcome is a plain success.
    s.selected_file_paths = {f.tmp.file("a.md")};
    // Reuses a.md from the first run and the output that already exists, which is replaced without
    // a question.
    convert_to_pdf(*f.app);
    wait_for_conversion(s);
    // back() is the newest box; those of the earlier two runs are still recorded before it.
    EXPECT_EQ(f.desktop.boxes().back().title, "Success");
    EXPECT_EQ(s.pdf_status_label->text(), "Converted 1 file(s) to " + f.tmp.file("Upper.PDF"));
}

TEST(TextToPdfTab, TickedBoxReadsMarkdownFilesOnly) {
    AppFixture f;
    TextToPdfState& s = tab(f);
    const QByteArray table = "| a | b |\n|---|---|\n| 1 | 2 |\n";
    // The same bytes under two extensions, so a difference in the result can only come from the
    // file type.
    s.selected_file_paths = {f.tmp.write("t.md", table), f.tmp.write("t.txt", table)};
    s.output_file_pdf->setText(f.tmp.file("md.pdf"));
    // The click goes to the left edge, onto the box itself: the widget may be wider than its
    // label, and its centre may not respond.
    QTest::mouseClick(s.read_markdown_check, Qt::LeftButton, {},
                      QPoint(6, s.read_markdown_check->height() / 2));
    ASSERT_TRUE(s.read_markdown_check->isChecked());
    convert_to_pdf(*f.app);
    wait_for_conversion(s);
    const QString content = vantrel::testing::pdf_page_texts(f.tmp.file("md.pdf")).value(2);
    // The text file keeps its pipes; the Markdown file became a table.
    EXPECT_EQ(content.count("|---|---|"), 1) << content.toStdString();
}

TEST(TextToPdfTab, RenderFailureIsReportedThreeWays) {
    AppFixture f;
    TextToPdfState& s = tab(f);
    s.selected_file_paths = {f.tmp.write("a.txt", "x")};
    // The folders do not exist, and the conversion must not create them. The check of the inputs
    // passes, so the failure comes from the worker.
    s.output_file_pdf->setText(f.tmp.file("no/dir/out.pdf"));
    LogCapture log;
    convert_to_pdf(*f.app);
    wait_for_conversion(s);
    const auto boxes = f.desktop.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Error");
    ASSERT_TRUE(boxes[0].message.startsWith("Conversion failed: "));
    // "Conversion failed: " is 19 characters long. The rest is the bare error, which must be the
    // same in the status and in the log.
    const QString error = boxes[0].message.mid(19);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(s.pdf_status_label->text(), "Error: Conversion failed: " + error);
    EXPECT_EQ(log.records().last(), "ERROR - PDF conversion failed: " + error);
    EXPECT_FALSE(QFile::exists(f.tmp.file("no/dir/out.pdf")));
}

TEST(TextToPdfTab, SecondConvertWhileOneRunsIsRefused) {
    AppFixture f;
    TextToPdfState& s = tab(f);
    s.selected_file_paths = {f.tmp.write("a.md", "# A\ntext\n")};
    s.output_file_pdf->setText(f.tmp.file("out.pdf"));
    LogCapture log;
    convert_to_pdf(*f.app);
    // No events run between the two calls, so the first conversion still counts as running even if
    // the worker has already finished.
    convert_to_pdf(*f.app);
    wait_for_conversion(s);

    const auto boxes = f.desktop.boxes();
    ASSERT_EQ(boxes.size(), 2u);
    // The refusal comes first because it is shown at once, while the success box waits for the
    // event loop.
    EXPECT_EQ(boxes[0].kind, "error");
    EXPECT_EQ(boxes[0].message, vantrel::CONVERSION_RUNNING_TEXT);
    EXPECT_EQ(boxes[1].kind, "info");
    EXPECT_EQ(boxes[1].message, "Converted 1 file(s) to " + f.tmp.file("out.pdf"));
    // The refused call must leave the status to the conversion that was running.
    EXPECT_EQ(s.pdf_status_label->text(), boxes[1].message);
}

// Closing the window asks the running conversion to stop: it ends before writing,
// and the PDF already at the output path stays as it was.
TEST(TextToPdfTab, StopDuringAConversionKeepsTheExistingOutput) {
    AppFixture f;
    TextToPdfState& s = tab(f);
    // Opening a pipe for reading blocks until a writer appears, which holds the worker inside the
    // conversion for as long as the test needs.
    const QString fifo = f.tmp.file("slow.txt");
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const QString out = f.tmp.write("out.pdf", "the earlier manual");
    s.selected_file_paths = {fifo};
    s.output_file_pdf->setText(out);
    // Hidden and system entries are included, so that a leftover temporary file shows up and the
    // pipe itself is listed.
    const auto entries = [&f] {
        return QDir(f.tmp.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    };
    const QStringList before = entries();
    convert_to_pdf(*f.app);
    ASSERT_TRUE(s.converting);

    // The worker waits on the input until the stop has been asked for. A worker that
    // saw the stop before opening the input never opens it: the feeder then gives up
    // instead of waiting for a reader forever.
    std::atomic<bool> stopped{false};
    std::thread feeder([&fifo, &stopped] {
        // Gives the main thread time to ask for the stop before the input can be read to its end.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const QByteArray name = fifo.toLocal8Bit();
        while (!stopped) {
            // With O_NONBLOCK, opening the pipe for writing fails while it has no reader, where a
            // plain open would block; the loop can then check the flag and try again.
            const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                // Five bytes are one short line. Closing the pipe afterwards gives the reader its
                // end of file, so the worker can go on and notice the stop.
                EXPECT_EQ(::write(fd, "text\n", 5), 5);
                ::close(fd);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    // Returns once the worker has ended, which may depend on the feeder, so the feeder has to be
    // running before this call.
    vantrel::stop_worker_jobs_and_wait();
    // Must come before join(): if the worker never opened the pipe, this flag is the feeder's only
    // way out of its loop.
    stopped = true;
    feeder.join();
    // Gives a late report from the worker the chance to arrive; without this the check for no
    // boxes could pass too early.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();

    EXPECT_EQ(TempDir::read(out), "the earlier manual");
    // Neither a new file nor a missing one: the stop must leave the folder as it found it.
    EXPECT_EQ(entries(), before);
    EXPECT_TRUE(f.desktop.boxes().empty());
}

} // namespace
