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
class QTabWidget;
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
    // Where "icon.ico" is looked for; empty means the executable's directory.
    QString program_dir;
    // Registry database; empty means get_db_path().
    QString db_path;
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

private:
    void set_window_icon(const QString& program_dir);
    void build_banner(QWidget* central);

    QString db_path_;
};

} // namespace vantrel
