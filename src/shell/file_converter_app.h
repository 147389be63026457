#pragma once

#include "shell/file_registry.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QLabel;
class QMainWindow;
class QScrollArea;
class QTabWidget;
class QTimer;
class QWidget;
struct sqlite3;

namespace vantrel {

class Desktop;
struct FilesToTextState;
struct TextToPdfState;
struct ImageConverterState;
struct StopwatchState;
struct FileEditorState;

// The promoted product's link in the banner: the text shown and the address opened.
inline constexpr const char* PROMO_LINK_HOST = "kelpwise.vantrel.com";
inline constexpr const char* PROMO_LINK_URL = "https://kelpwise.vantrel.com/";

inline constexpr const char* TAB_TITLES[] = {"Files to Text", "Text to PDF", "Image Converter",
                                             "Stopwatch", "File Editor"};

struct AppOptions {
    // Where "icon.ico" is looked for; empty means program_files_dir() of the executable.
    QString program_dir;
    // Registry database; empty means get_db_path().
    QString db_path;
    // Only the tab shown at start is set up in the constructor; the window icon and
    // then the others, in tab order, follow right after the window's first paint (a
    // tab shown before its turn is set up at once), so the window appears sooner.
    bool defer_hidden_tabs = false;
};

// The one application object: owns the window's content, the registry and one
// state record per tab. Tools are free functions taking it as first argument.
class FileConverterApp {
public:
    FileConverterApp(QMainWindow& root, Desktop& desktop, AppOptions options = {});
    ~FileConverterApp();
    FileConverterApp(const FileConverterApp&) = delete;
    FileConverterApp& operator=(const FileConverterApp&) = delete;

    QMainWindow* root;
    Desktop& desktop;
    // The registry (the open connection and its statements); `conn` is its handle.
    std::unique_ptr<FileRegistry> registry;
    sqlite3* conn = nullptr;
    QStringList output_files;
    QPointer<QTabWidget> tab_view;
    QPointer<QLabel> banner_title_label;
    QPointer<QLabel> banner_promo_label;
    QPointer<QLabel> banner_link_label;

    std::unique_ptr<FilesToTextState> files_to_text;
    std::unique_ptr<TextToPdfState> text_to_pdf;
    std::unique_ptr<ImageConverterState> image_converter;
    std::unique_ptr<StopwatchState> stopwatch;
    std::unique_ptr<FileEditorState> file_editor;

    // Registry operations (see FileRegistry).
    void init_file_database();
    std::optional<QString> compute_file_hash(const QString& path);
    bool add_file_to_db(const QString& path);
    std::vector<std::pair<QString, QString>> get_stored_files();
    bool verify_file(const QString& path);
    void remove_file_from_db(const QString& path);
    std::optional<QString> lookup_path_by_filename(const QString& filename);

    // Sets up, in tab order, every tab up to `last` that is not set up yet.
    void set_up_tabs_through(int last);
    bool all_tabs_set_up() const { return tabs_set_up_ == TAB_COUNT; }

private:
    static constexpr int TAB_COUNT = 5;

    void set_window_icon(const QString& program_dir);
    void build_banner(QWidget* central);

    QString db_path_;
    QPointer<QScrollArea> scrollers_[TAB_COUNT];
    int tabs_set_up_ = 0;
    // Sets up the next deferred tab each time it fires; it and its connections die
    // with the app.
    std::unique_ptr<QTimer> deferred_set_up_;
};

} // namespace vantrel
