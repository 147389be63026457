// Times the Image Converter's preview: from choosing a file to the thumbnail
// shown in the tab, on the real tab with a scripted file dialog.
// Usage: image_converter_gui_bench IMAGE [RUNS]; prints "key value" lines in
// milliseconds: the first preview (it also initialises the codec library) and
// the median of RUNS later ones.
#include "desktop/desktop.h"
#include "image_converter/image_converter_tab.h"
#include "shell/file_converter_app.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Answers every open-file dialog with one path and ignores everything else.
class ChoosingDesktop : public vantrel::Desktop {
public:
    explicit ChoosingDesktop(QString path) : path_(std::move(path)) {}
    void show_error(const QString&, const QString&) override {}
    void show_warning(const QString&, const QString&) override {}
    void show_info(const QString&, const QString&) override {}
    bool ask_yes_no(const QString&, const QString&) override { return false; }
    vantrel::SaveChoice ask_save_discard_cancel(const QString&, const QString&) override {
        return vantrel::SaveChoice::Cancel;
    }
    int ask_choice(const QString&, const QString&, const QStringList& answers) override {
        return int(answers.size()) - 1;
    }
    QString open_file(const vantrel::FileDialogOptions&) override { return path_; }
    QStringList open_files(const vantrel::FileDialogOptions&) override { return {}; }
    QString save_file(const vantrel::FileDialogOptions&) override { return {}; }
    QString choose_folder(const vantrel::FileDialogOptions&) override { return {}; }
    void set_clipboard_text(const QString&) override {}
    std::optional<QString> clipboard_text() override { return std::nullopt; }
    void open_url(const QString&) override {}

private:
    QString path_;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s IMAGE [RUNS]\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qt(argc, argv);
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    QTemporaryDir data;
    ChoosingDesktop desktop(QString::fromLocal8Bit(argv[1]));
    QMainWindow root;
    vantrel::AppOptions options;
    options.program_dir = data.path();
    options.db_path = data.filePath("file_manager.db");
    vantrel::FileConverterApp app(root, desktop, options);
    QLabel& preview = *app.image_converter->preview_label;

    auto show_preview = [&] {
        QElapsedTimer timer;
        timer.start();
        vantrel::browse_input_image(app);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (preview.pixmap().isNull()) {
            std::fprintf(stderr, "no preview: %s\n",
                         qPrintable(app.image_converter->image_status_label->text()));
            std::exit(1);
        }
        preview.clear();
        return ms;
    };
    std::printf("preview_first_ms %.1f\n", show_preview());
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
        times.push_back(show_preview());
    std::sort(times.begin(), times.end());
    std::printf("preview_median_ms %.1f\n", times[times.size() / 2]);
    std::printf("preview_max_ms %.1f\n", times.back());
    return 0;
}
