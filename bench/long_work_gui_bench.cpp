// The window's responsiveness during the long conversions: an 11 MB text to PDF, a
// folder of text files to Files to Text's PDF form and a 24-megapixel image to WEBP,
// each started through its tab as the Convert button would. A 1 ms timer on the
// window's thread measures the longest gap in its event loop while a conversion runs.
// Then the resident memory at rest, 2 s after each PDF job, right after the last job
// and 2 s later.
// Usage: long_work_gui_bench TEXT IMAGE FOLDER; prints "key value" lines.
#include "files_to_text/conversion_job.h"
#include "files_to_text/files_to_text_tab.h"
#include "image_converter/image_converter_tab.h"
#include "shell/file_converter_app.h"
#include "support/fake_desktop.h"
#include "text_to_pdf/text_to_pdf_tab.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

namespace {

struct Run {
    double total_ms = 0;
    double longest_stall_ms = 0;
    double cpu_ms = 0; // of the whole process, user and system
};

double process_cpu_ms() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Starts the conversion and runs the event loop until `running()` turns false.
Run measure(const std::function<void()>& start, const std::function<bool()>& running) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    probe.start();
    const double cpu_before = process_cpu_ms();
    last = clock.nsecsElapsed();
    start(); // the button's handler: part of the stall it causes
    while (running())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const qint64 now = clock.nsecsElapsed();
    longest = std::max(longest, now - last);
    return {double(now) / 1e6, double(longest) / 1e6, process_cpu_ms() - cpu_before};
}

// The process's resident memory now, in MB: VmRSS of /proc/self/status, or another
// of its lines (RssAnon: the heap and other private memory, no mapped files).
double resident_mb(const char* key = "VmRSS:") {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, key, std::strlen(key)) == 0)
            kib = std::atol(line + std::strlen(key));
    std::fclose(f);
    return kib / 1024.0;
}

// Runs the event loop for `ms` milliseconds, as a window at rest would.
void rest(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s TEXT IMAGE FOLDER\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qt(argc, argv);
    QTemporaryDir work;
    vantrel::testing::FakeDesktop desktop;
    QMainWindow root;
    vantrel::AppOptions options;
    options.program_dir = work.path();
    options.db_path = work.filePath("file_manager.db");
    vantrel::FileConverterApp app(root, desktop, options);

    // The same probe over an idle event loop: what the machine's own load causes.
    QElapsedTimer idle_clock;
    idle_clock.start();
    Run idle = measure([] {}, [&idle_clock] { return idle_clock.elapsed() < 3000; });
    std::printf("idle_longest_stall_ms %.1f\n", idle.longest_stall_ms);
    std::printf("rest_rss_mb %.1f\n", resident_mb());
    std::printf("rest_anon_mb %.1f\n", resident_mb("RssAnon:"));

    vantrel::TextToPdfState& pdf = *app.text_to_pdf;
    pdf.selected_file_paths = {QString::fromLocal8Bit(argv[1])};
    pdf.output_file_pdf->setText(work.filePath("manual.pdf"));
    int pdf_steps = 0;
    QObject::connect(pdf.progress_pdf, &QProgressBar::valueChanged, [&pdf_steps] { ++pdf_steps; });
    Run text = measure([&app] { vantrel::convert_to_pdf(app); }, [&pdf] { return pdf.converting; });
    std::printf("text_status %s\n", qPrintable(pdf.pdf_status_label->text()));
    std::printf("text_total_ms %.0f\n", text.total_ms);
    std::printf("text_cpu_ms %.0f\n", text.cpu_ms);
    std::printf("text_longest_stall_ms %.1f\n", text.longest_stall_ms);
    std::printf("text_progress_updates %d\n", pdf_steps);
    std::printf("text_progress_end %d/%d\n", pdf.progress_pdf->value(),
                pdf.progress_pdf->maximum());
    // What a Text to PDF job leaves: the writer's heap included.
    rest(2000);
    std::printf("after_text_2s_rss_mb %.1f\n", resident_mb());

    vantrel::FilesToTextState& files = *app.files_to_text;
    files.folder_path->setText(QString::fromLocal8Bit(argv[3]));
    for (const char* type : {"py", "txt", "md"})
        files.file_type_vars[QString::fromLatin1(type)] = true;
    vantrel::update_file_type_label(app);
    vantrel::set_output_file_type(app, QStringLiteral("pdf"));
    files.output_file_text->setText(work.filePath("combined.pdf"));
    Run combined = measure([&app] { vantrel::run_copy(app); },
                           [] { return vantrel::running_conversion_jobs().load() > 0; });
    std::printf("files_status %s\n", qPrintable(files.status_label_text->text()));
    std::printf("files_total_ms %.0f\n", combined.total_ms);
    std::printf("files_cpu_ms %.0f\n", combined.cpu_ms);
    std::printf("files_longest_stall_ms %.1f\n", combined.longest_stall_ms);
    rest(2000);
    std::printf("after_files_2s_rss_mb %.1f\n", resident_mb());

    vantrel::ImageConverterState& image = *app.image_converter;
    image.selected_image_path = QString::fromLocal8Bit(argv[2]);
    image.output_image_entry->setText(work.filePath("photo.webp"));
    image.output_format_menu->setCurrentText(QStringLiteral("WEBP"));
    Run picture =
        measure([&app] { vantrel::convert_image(app); }, [&image] { return image.converting; });
    std::printf("image_status %s\n", qPrintable(image.image_status_label->text()));
    std::printf("image_total_ms %.0f\n", picture.total_ms);
    std::printf("image_cpu_ms %.0f\n", picture.cpu_ms);
    std::printf("image_longest_stall_ms %.1f\n", picture.longest_stall_ms);
    // What the window keeps once the work is over: 2 s after the last job ended.
    std::printf("after_jobs_now_rss_mb %.1f\n", resident_mb());
    rest(2000);
    std::printf("after_jobs_2s_rss_mb %.1f\n", resident_mb());
    std::printf("after_jobs_2s_anon_mb %.1f\n", resident_mb("RssAnon:"));
    return 0;
}
