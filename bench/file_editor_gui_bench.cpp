// File editor figures: the colouring pass over a big Python file (CPU time),
// key release to coloured text on screen, and loading a big file. CPU figures are
// the window thread's (the time it is busy); a big file's function index is made
// on another thread, and the function list figure waits for it.
// Usage: file_editor_gui_bench PASS_FILE RUNS KEY_FILE KEYS LOAD_FILE...
//        file_editor_gui_bench --dump FILE   (the spans, to compare with the reference)
//        file_editor_gui_bench --load FILE...   (the loads alone, for profiling)
//        [SHOT_SIZE=WxH] [SHOT_TYPE=TEXT] file_editor_gui_bench --screenshot PNG FILE
//            [METHOD_ROW [FIND [NEXTS]]]
#include "common/text_decoding.h"
#include "desktop/desktop.h"
#include "file_editor/editor_file_codec.h"
#include "file_editor/file_editor_tab.h"
#include "file_editor/method_editing.h"
#include "file_editor/syntax_highlighting.h"
#include "file_editor/text_area_widget.h"
#include "file_editor/text_positions.h"
#include "shell/file_converter_app.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPlainTextDocumentLayout>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest/QTest>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

using namespace vantrel;

namespace {

class BenchDesktop : public Desktop {
public:
    void show_error(const QString&, const QString& m) override {
        std::fprintf(stderr, "error box: %s\n", qPrintable(m));
    }
    void show_warning(const QString&, const QString&) override {}
    void show_info(const QString&, const QString&) override {}
    bool ask_yes_no(const QString&, const QString&) override { return true; }
    SaveChoice ask_save_discard_cancel(const QString&, const QString&) override {
        return SaveChoice::Discard;
    }
    int ask_choice(const QString&, const QString&, const QStringList& answers) override {
        return int(answers.size()) - 1;
    }
    QString open_file(const FileDialogOptions&) override { return {}; }
    QStringList open_files(const FileDialogOptions&) override { return {}; }
    QString save_file(const FileDialogOptions&) override { return {}; }
    QString choose_folder(const FileDialogOptions&) override { return {}; }
    void set_clipboard_text(const QString& text) override { clipboard = text; }
    std::optional<QString> clipboard_text() override { return clipboard; }
    void open_url(const QString&) override {}

    std::optional<QString> clipboard;
};

double cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

QString read_text(const char* path) {
    QFile f(QString::fromLocal8Bit(path));
    f.open(QIODevice::ReadOnly);
    return normalize_line_breaks(QString::fromUtf8(f.readAll()));
}

void bench_pass(const char* path, int runs) {
    const QString text = read_text(path);
    std::vector<double> cpu;
    std::vector<double> wall;
    size_t spans = 0;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        const double c0 = cpu_ms();
        const auto s = compute_token_spans(text);
        resolve_token_kinds(int(text.size()), s);
        cpu.push_back(cpu_ms() - c0);
        wall.push_back(double(t.nsecsElapsed()) / 1e6);
        spans = s.size();
    }
    std::printf("highlight_pass_cpu_ms %.3f\nhighlight_pass_wall_ms %.3f\nhighlight_spans %zu\n",
                median(cpu), median(wall), spans);
}

struct Timing {
    double wall_ms;
    double cpu_ms;
    // Until the window is painted with the text, before the work that follows it.
    double first_screen_wall_ms;
    double first_screen_cpu_ms;
    // Until the function list is filled (a big file is indexed in the background).
    double function_list_wall_ms;
    // Until the whole text is in the area (a long one goes in a piece at a time
    // after the first screen) and the CPU time of the window's thread till then.
    double filled_wall_ms;
    double filled_cpu_ms;
    // The longest turn of the event loop meanwhile, each scrolled to the end and
    // painted: how long the window can go without answering while the text goes in.
    double fill_turn_max_ms;
};

// Registers `path`, selects it in the file list and times the load until it is on screen.
Timing load(FileConverterApp& app, const QString& path) {
    app.add_file_to_db(path);
    update_file_list(app);
    QListWidget* list = app.file_editor->file_listbox;
    list->clearSelection();
    QElapsedTimer t;
    t.start();
    const double c0 = cpu_ms();
    list->item(list->count() - 1)->setSelected(true);
    app.file_editor->content_text->window()->repaint();
    const double first_wall = double(t.nsecsElapsed()) / 1e6;
    const double first_cpu = cpu_ms() - c0;
    QCoreApplication::processEvents();
    const double wall = double(t.nsecsElapsed()) / 1e6;
    const double cpu = cpu_ms() - c0;
    TextAreaWidget* area = app.file_editor->content_text;
    double turn_max = 0;
    while (area->is_filling()) {
        QElapsedTimer turn;
        turn.start();
        QCoreApplication::processEvents();
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        area->viewport()->repaint();
        turn_max = std::max(turn_max, double(turn.nsecsElapsed()) / 1e6);
        if (qEnvironmentVariableIsSet("SHOT_WHILE_FILLING") && turn_max > 0 &&
            area->verticalScrollBar()->maximum() > 20000)
            return {};
    }
    const double filled_wall = double(t.nsecsElapsed()) / 1e6;
    const double filled_cpu = cpu_ms() - c0;
    if (!QTest::qWaitFor([&app] { return !app.file_editor->indexer.busy(); }, 60000))
        std::fprintf(stderr, "no function list after a minute\n");
    return {wall,        cpu,        first_wall, first_cpu, double(t.nsecsElapsed()) / 1e6,
            filled_wall, filled_cpu, turn_max};
}

void bench_keys(FileConverterApp& app, const char* path, int keys) {
    const Timing loaded = load(app, QString::fromLocal8Bit(path));
    std::printf("key_file_first_screen_wall_ms %.1f\nkey_file_first_screen_cpu_ms %.1f\n"
                "key_file_load_wall_ms %.1f\nkey_file_load_cpu_ms %.1f\n"
                "key_file_function_list_wall_ms %.1f\n",
                loaded.first_screen_wall_ms, loaded.first_screen_cpu_ms, loaded.wall_ms,
                loaded.cpu_ms, loaded.function_list_wall_ms);
    TextAreaWidget* area = app.file_editor->content_text;
    area->setFocus();
    std::vector<double> latency;
    std::vector<double> latency_cpu;
    std::vector<double> settled;
    const int lines = area->line_count();
    const Qt::Key typed[] = {Qt::Key_X,      Qt::Key_QuoteDbl,   Qt::Key_Backspace,
                             Qt::Key_Return, Qt::Key_NumberSign, Qt::Key_Backspace};
    for (int i = 0; i < keys; ++i) {
        if (i % 6 == 0) {
            // Somewhere else in the file each round.
            const int line = 1 + (i * 7919) % std::max(1, lines - 1);
            QTextCursor c(area->document()->findBlockByNumber(line - 1));
            area->setTextCursor(c);
            area->see({line, 0});
            area->viewport()->repaint();
            QCoreApplication::processEvents();
        }
        const Qt::Key key = typed[i % 6];
        QTest::keyPress(area, key);
        QCoreApplication::processEvents();
        QElapsedTimer t;
        t.start();
        const double c0 = cpu_ms();
        QTest::keyRelease(area, key);
        area->viewport()->repaint();
        latency.push_back(double(t.nsecsElapsed()) / 1e6);
        latency_cpu.push_back(cpu_ms() - c0);
        // The whole text's colours follow once the screen is up to date.
        QCoreApplication::processEvents();
        settled.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::printf(
        "key_release_to_colour_median_ms %.2f\nkey_release_to_colour_worst_ms %.2f\n"
        "key_release_to_colour_cpu_median_ms %.2f\nkey_release_to_colour_cpu_worst_ms %.2f\n"
        "key_release_to_whole_text_coloured_median_ms %.2f\n",
        median(latency), *std::max_element(latency.begin(), latency.end()), median(latency_cpu),
        *std::max_element(latency_cpu.begin(), latency_cpu.end()), median(settled));
}

// Replace Method on a function in the middle of a freshly loaded file, with the
// function's own text from the clipboard: the time the window is frozen.
void bench_replace(FileConverterApp& app, BenchDesktop& desktop, const char* path, int runs) {
    FileEditorState& s = *app.file_editor;
    std::vector<double> frozen;
    std::vector<double> frozen_cpu;
    for (int i = 0; i < runs; ++i) {
        load(app, QString::fromLocal8Bit(path));
        QListWidget* list = s.new_method_listbox;
        if (s.methods.empty()) {
            std::fprintf(stderr, "no functions in %s\n", path);
            return;
        }
        const int row = int(s.methods.size()) / 2 + i;
        list->item(row)->setSelected(true);
        QTest::qWait(80);
        const TextRange range = method_range(s.methods[size_t(row)]);
        desktop.clipboard = s.content_text->text_between(range.first, range.second);
        QElapsedTimer t;
        t.start();
        const double c0 = cpu_ms();
        replace_selected_method(app);
        s.content_text->viewport()->repaint();
        QCoreApplication::processEvents();
        frozen.push_back(double(t.nsecsElapsed()) / 1e6);
        frozen_cpu.push_back(cpu_ms() - c0);
        if (!s.editor_status_label->text().startsWith(QStringLiteral("Replaced method"))) {
            std::fprintf(stderr, "replace failed: %s\n", qPrintable(s.editor_status_label->text()));
            return;
        }
    }
    std::printf("replace_method_frozen_median_ms %.1f\nreplace_method_frozen_worst_ms %.1f\n"
                "replace_method_frozen_cpu_median_ms %.1f\n",
                median(frozen), *std::max_element(frozen.begin(), frozen.end()),
                median(frozen_cpu));
}

} // namespace

// Writes the spans of a file as "kind start end" lines with code-point offsets.
int dump_spans(const char* path) {
    const QString text = read_text(path);
    for (const TokenSpan& s : to_code_point_spans(text, compute_token_spans(text)))
        std::printf("%s %d %d\n", token_tag_name(s.kind), s.start, s.end);
    return 0;
}

// Loads a file in the whole window, optionally selects a function (by list row)
// and finds a text, and saves a picture of the window.
int screenshot(FileConverterApp& app, QMainWindow& root, const QStringList& args) {
    load(app, args.value(1));
    FileEditorState& s = *app.file_editor;
    if (args.size() > 2 && args[2].toInt() >= 0 && args[2].toInt() < s.new_method_listbox->count())
        s.new_method_listbox->setCurrentRow(args[2].toInt()); // selects and scrolls to it
    // The selection scrolls to the function 50 ms later; the search comes after that.
    QTest::qWait(200);
    if (args.size() > 3) {
        s.find_entry->setText(args[3]);
        find_text(app);
        for (int i = 0; i < args.value(4).toInt(); ++i)
            find_next(app);
    }
    // SHOT_TYPE=X types X at the start of the text and saves it
    // first (not with SHOT_SAVE=0).
    const QString typed = QString::fromLocal8Bit(qgetenv("SHOT_TYPE"));
    if (!typed.isEmpty()) {
        s.content_text->setFocus();
        s.content_text->moveCursor(QTextCursor::Start);
        QTest::keyClicks(s.content_text, typed);
        if (qgetenv("SHOT_SAVE") != "0")
            save_file(app);
    }
    QTest::qWait(200);
    return root.grab().save(args[0]) ? 0 : 1;
}

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--dump") == 0)
        return dump_spans(argv[2]);
    const bool shot = argc >= 4 && std::strcmp(argv[1], "--screenshot") == 0;
    if (!shot)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    if (shot) {
        QTemporaryDir tmp;
        BenchDesktop desktop;
        QMainWindow root;
        AppOptions options;
        options.db_path = tmp.filePath(QStringLiteral("file_manager.db"));
        FileConverterApp app(root, desktop, options);
        // SHOT_SIZE=1280x900 takes the picture in a larger window.
        const QList<QByteArray> size = qgetenv("SHOT_SIZE").split('x');
        if (size.size() == 2)
            root.resize(size[0].toInt(), size[1].toInt());
        root.show();
        app.tab_view->setCurrentIndex(4);
        QStringList args;
        for (int i = 2; i < argc; ++i)
            args << QString::fromLocal8Bit(argv[i]);
        return screenshot(app, root, args);
    }
    const bool loads_only = argc >= 3 && std::strcmp(argv[1], "--load") == 0;
    if (argc < 6 && !loads_only) {
        std::fprintf(stderr, "usage: %s PASS_FILE RUNS KEY_FILE KEYS LOAD_FILE...\n", argv[0]);
        return 2;
    }
    if (!loads_only)
        bench_pass(argv[1], std::atoi(argv[2]));

    QTemporaryDir tmp;
    BenchDesktop desktop;
    QMainWindow root;
    AppOptions options;
    options.db_path = tmp.filePath(QStringLiteral("file_manager.db"));
    options.program_dir = tmp.path();
    FileConverterApp app(root, desktop, options);
    root.show();
    app.tab_view->setCurrentIndex(4);
    QCoreApplication::processEvents();
    if (!loads_only) {
        bench_keys(app, argv[3], std::atoi(argv[4]));
        bench_replace(app, desktop, argv[3], 5);
    }
    for (int i = loads_only ? 2 : 5; i < argc; ++i) {
        const QString path = QString::fromLocal8Bit(argv[i]);
        const Timing t = load(app, path);
        const QByteArray name = QFileInfo(path).fileName().toLocal8Bit();
        std::printf("load_wall_ms %s %.1f\nload_cpu_ms %s %.1f\n", name.constData(), t.wall_ms,
                    name.constData(), t.cpu_ms);
        std::printf("load_filled_wall_ms %s %.1f\nload_filled_cpu_ms %s %.1f\n"
                    "load_fill_turn_max_ms %s %.1f\n",
                    name.constData(), t.filled_wall_ms, name.constData(), t.filled_cpu_ms,
                    name.constData(), t.fill_turn_max_ms);
        {
            // A key pressed as soon as the text is on screen (Ctrl+End, to the last
            // line) waits for the rest of the text: how long it takes to be handled.
            TextAreaWidget* area = app.file_editor->content_text;
            app.file_editor->file_listbox->clearSelection();
            app.file_editor->file_listbox->item(app.file_editor->file_listbox->count() - 1)
                ->setSelected(true);
            area->window()->repaint();
            QElapsedTimer k;
            k.start();
            QTest::keyClick(area, Qt::Key_End, Qt::ControlModifier);
            area->viewport()->repaint();
            std::printf("load_then_key_wall_ms %s %.1f (at line %d of %d)\n", name.constData(),
                        double(k.nsecsElapsed()) / 1e6, area->textCursor().blockNumber() + 1,
                        area->line_count());
        }
        // Finding the encoding: the UTF-8 check, and the detector when that fails.
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        const QByteArray bytes = file.readAll();
        QElapsedTimer detect;
        detect.start();
        if (valid_utf8_prefix(bytes.constData(), bytes.size()) != bytes.size())
            guess_file_encoding(bytes);
        const double detect_ms = double(detect.nsecsElapsed()) / 1e6;
        std::printf("detect_ms %s %.1f\nencoding %s %s\n", name.constData(), detect_ms,
                    name.constData(), qPrintable(describe_format(app.file_editor->file_format)));
        // The whole decoding (detection, text, line endings) apart from the text area,
        // the best of three: the share of the load that is ours.
        std::vector<double> decode_cpu;
        for (int run = 0; run < 3; ++run) {
            const double c0 = cpu_ms();
            const DecodedFile decoded = decode_file(bytes);
            decode_cpu.push_back(cpu_ms() - c0);
        }
        // Filling a text document of the area's kind with the decoded text: the
        // share of the toolkit's document model.
        const DecodedFile decoded = decode_file(bytes);
        QTextDocument document;
        document.setDocumentLayout(new QPlainTextDocumentLayout(&document));
        const double f0 = cpu_ms();
        document.setPlainText(decoded.text);
        const double fill_cpu = cpu_ms() - f0;
        std::printf("decode_cpu_ms %s %.1f\ndocument_fill_cpu_ms %s %.1f (%d lines)\n",
                    name.constData(), *std::min_element(decode_cpu.begin(), decode_cpu.end()),
                    name.constData(), fill_cpu, document.blockCount());
        if (path.endsWith(QStringLiteral(".py")))
            std::printf("load_function_list_wall_ms %s %.1f\n", name.constData(),
                        t.function_list_wall_ms);
    }
    return 0;
}
