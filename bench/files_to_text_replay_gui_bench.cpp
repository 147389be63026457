// A Files-to-Text job of 10,000 small files run through the tab: how long the
// replay of its log takes on the GUI thread, and the longest stall of the event
// loop meanwhile (a 5 ms probe timer). Goals: replay <= 2 s, no stall > 100 ms.

#include "support/fake_desktop.h"
#include "files_to_text/files_to_text_tab.h"
#include "shell/file_converter_app.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

// Writes numbered text files into a temporary folder, fills in the tab's fields and starts the
// job, then lets the event loop run. A probe timer on that same loop watches the log's block count
// and the status label to mark where the replay starts and ends. The exit code tells only whether
// the summary appeared, not whether the goals were met.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    const int file_count = argc > 1 ? std::atoi(argv[1]) : 10000;

    QTemporaryDir tmp;
    QDir().mkpath(tmp.filePath("src"));
    for (int i = 0; i < file_count; ++i) {
        // Zero padding to five digits, so 42 gives file_00042.txt.
        QFile f(tmp.filePath(QString("src/file_%1.txt").arg(i, 5, 10, QChar('0'))));
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray("line one of a small file\nline two\n"));
    }

    vantrel::testing::FakeDesktop desktop;
    QMainWindow root;
    vantrel::AppOptions options;
    options.program_dir = tmp.path();
    options.db_path = tmp.filePath("registry.db");
    vantrel::FileConverterApp app(root, desktop, options);
    root.show();
    vantrel::FilesToTextState& s = *app.files_to_text;
    s.folder_path->setText(tmp.filePath("src"));
    s.output_file_text->setText(tmp.filePath("out/combined.txt"));
    s.file_type_vars["txt"] = true;
    vantrel::update_file_type_label(app);

    QElapsedTimer clock;
    qint64 last_tick = 0;
    qint64 worst_gap_replay = 0;
    qint64 replay_start = -1;
    qint64 replay_end = -1;
    // With 1 here the replay counts as started at the fourth block; an empty document already has
    // one.
    const int collection_lines = 1;

    QTimer probe;
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        const int blocks = s.log_text->document()->blockCount();
        if (replay_start < 0 && blocks > collection_lines + 2)
            replay_start = now;
        // Tested after the start is set, so the gap leading up to the first replayed lines counts
        // too.
        if (replay_start >= 0 && replay_end < 0)
            worst_gap_replay = std::max(worst_gap_replay, now - last_tick);
        // Comes after the gap check, so the stall just before the summary is still measured.
        if (replay_end < 0 && s.status_label_text->text().startsWith("All files processed")) {
            replay_end = now;
            qapp.quit();
        }
        last_tick = now;
    });

    clock.start();
    probe.start();
    vantrel::run_copy(app);
    // Gives up after five minutes; replay_end then stays -1 and the exit code is 1.
    QTimer::singleShot(300000, &qapp, &QCoreApplication::quit);
    qapp.exec();

    const int lines = s.log_text->document()->blockCount() - 1;
    std::printf("files-to-text job of %d files: %d log lines shown\n", file_count, lines);
    std::printf("  total from Convert to the summary: %lld ms\n",
                static_cast<long long>(replay_end));
    std::printf(
        "  replay (first replayed line to the summary): %lld ms (goal <= 2000 ms, ratio %.2f)\n",
        static_cast<long long>(replay_end - replay_start), (replay_end - replay_start) / 2000.0);
    std::printf("  longest GUI stall during the replay: %lld ms (goal <= 100 ms, ratio %.2f)\n",
                static_cast<long long>(worst_gap_replay), worst_gap_replay / 100.0);
    return replay_end < 0 ? 1 : 0;
}
