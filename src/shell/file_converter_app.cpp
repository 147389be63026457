#include "shell/file_converter_app.h"

#include "common/program_files.h"
#include "desktop/desktop.h"
#include "file_editor/file_editor_tab.h"
#include "files_to_text/files_to_text_tab.h"
#include "image_converter/image_converter_tab.h"
#include "shell/app_log.h"
#include "shell/app_paths.h"
#include "shell/qt_style.h"
#include "stopwatch/stopwatch_tab.h"
#include "text_to_pdf/text_to_pdf_tab.h"

#include <QFile>
#include <QDir>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QScrollArea>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <functional>
#include <utility>

namespace vantrel {

namespace {

// A label that runs an action on a left-button click.
class LinkLabel : public QLabel {
public:
    LinkLabel(const QString& text, std::function<void()> on_click, QWidget* parent)
        : QLabel(text, parent), on_click_(std::move(on_click)) {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && on_click_)
            on_click_();
        QLabel::mousePressEvent(event);
    }

private:
    std::function<void()> on_click_;
};

// Starts a timer once, right after the first paint of a window's widgets.
class AfterFirstPaint : public QObject {
public:
    AfterFirstPaint(QWidget* window, QTimer* timer)
        : QObject(timer), window_(window), timer_(timer) {
        qApp->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!done_ && event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == window_) {
            done_ = true;
            qApp->removeEventFilter(this);
            // A timer runs on a later turn of the event loop: the paint and the
            // flush to the screen finish first.
            timer_->start();
        }
        return false;
    }

private:
    QWidget* window_;
    QTimer* timer_;
    bool done_ = false;
};

} // namespace

FileConverterApp::FileConverterApp(QMainWindow& root_window, Desktop& desktop_, AppOptions options)
    : root(&root_window), desktop(desktop_), db_path_(options.db_path) {
    root->setWindowTitle(QStringLiteral("Vantrel File Manager"));
    root->resize(700, 600);
    QPalette palette = root->palette();
    palette.setColor(QPalette::Window, COLOR_WINDOW_BG);
    root->setPalette(palette);

    const QString icon_dir = options.program_dir.isEmpty()
                                 ? QFile::decodeName(program_files_dir(program_dir()).c_str())
                                 : options.program_dir;
    if (!options.defer_hidden_tabs)
        set_window_icon(icon_dir);
    init_file_database();
    output_files.clear();

    auto* central = new QWidget(root);
    set_background(central, BG_WINDOW);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    root->setCentralWidget(central);
    build_banner(central);

    tab_view = new QTabWidget(central);
    tab_view->setStyleSheet(
        QStringLiteral("QTabWidget::pane { background: %1; border: none; border-radius: 6px; }"
                       "QTabBar::tab { background: %2; color: %3; padding: 4px 10px; "
                       "border: 2px solid transparent; border-radius: 4px; margin: 2px; }"
                       "QTabBar::tab:selected { background: #1f6aa5; color: white; }"
                       "QTabBar::tab:hover:!selected { background: %4; }"
                       "QTabBar::tab:focus { border-color: %5; }")
            .arg(BG_PANEL, BG_BUTTON, TEXT_COLOR, BG_HOVER, FOCUS_COLOR));
    auto* tab_holder = new QWidget(central);
    auto* tab_holder_layout = new QVBoxLayout(tab_holder);
    tab_holder_layout->setContentsMargins(10, 10, 10, 10);
    tab_holder_layout->addWidget(tab_view);
    layout->addWidget(tab_holder, 1);

    for (int i = 0; i < TAB_COUNT; ++i) {
        // Each page scrolls when its tool needs more room than the window has,
        // so no tab can stretch the window past its 700x600.
        auto* scroller = new QScrollArea();
        scroller->setWidgetResizable(true);
        scroller->setFrameShape(QFrame::NoFrame);
        // The page is no focus stop of its own: Tab from the tab bar goes straight
        // to the first control, which shows the focus.
        scroller->setFocusPolicy(Qt::NoFocus);
        scrollers_[i] = scroller;
        tab_view->addTab(scroller, QString::fromUtf8(TAB_TITLES[i]));
    }
    tab_view->setCurrentIndex(0);

    if (!options.defer_hidden_tabs) {
        set_up_tabs_through(TAB_COUNT - 1);
        return;
    }
    set_up_tabs_through(0);
    // One tab per turn of the event loop, so input is handled in between.
    deferred_set_up_ = std::make_unique<QTimer>();
    deferred_set_up_->setSingleShot(true);
    deferred_set_up_->setInterval(0);
    // The icon goes to the title bar, not into the window: reading it (and looking
    // through the image plugins for its format) waits until the first paint too.
    QObject::connect(deferred_set_up_.get(), &QTimer::timeout, deferred_set_up_.get(),
                     [this, icon_dir, icon_set = false]() mutable {
                         if (!std::exchange(icon_set, true)) {
                             set_window_icon(icon_dir);
                             deferred_set_up_->start();
                             return;
                         }
                         set_up_tabs_through(tabs_set_up_);
                         if (!all_tabs_set_up())
                             deferred_set_up_->start();
                     });
    new AfterFirstPaint(root, deferred_set_up_.get());
    // A tab shown before its turn is set up at once, after those before it.
    QObject::connect(tab_view, &QTabWidget::currentChanged, deferred_set_up_.get(),
                     [this](int index) { set_up_tabs_through(index); });
}

FileConverterApp::~FileConverterApp() = default;

void FileConverterApp::set_up_tabs_through(int last) {
    static constexpr void (*SET_UPS[TAB_COUNT])(FileConverterApp&, QWidget*) = {
        setup_files_to_text_tab, setup_text_to_pdf_tab, setup_image_converter_tab,
        setup_stopwatch_tab, setup_file_editor_tab};
    while (tabs_set_up_ <= last && tabs_set_up_ < TAB_COUNT) {
        const int i = tabs_set_up_++;
        QScrollArea* scroller = scrollers_[i];
        if (!scroller)
            return; // the window is going away
        // A page is built apart and attached when complete: attaching shows it with
        // all its widgets, even when its tab is on screen already.
        auto page = std::make_unique<QWidget>();
        set_background(page.get(), BG_PANEL);
        SET_UPS[i](*this, page.get());
        scroller->setWidget(page.release());
    }
}

void FileConverterApp::set_window_icon(const QString& program_dir) {
    const QString icon_path = QDir(program_dir).filePath(QStringLiteral("icon.ico"));
    QImageReader reader(icon_path);
    const QImage image = reader.read();
    if (image.isNull()) {
        log_error(QStringLiteral("Failed to set window icon: %1: %2")
                      .arg(QDir::toNativeSeparators(icon_path), reader.errorString()));
        std::printf("Warning: Could not load icon.ico. Ensure it exists in %s.\n",
                    QDir::toNativeSeparators(program_dir).toLocal8Bit().constData());
        std::fflush(stdout);
        return;
    }
    root->setWindowIcon(QIcon(icon_path));
    log_debug(QStringLiteral("Set window icon to %1").arg(QDir::toNativeSeparators(icon_path)));
}

void FileConverterApp::build_banner(QWidget* central) {
    auto* banner = new QWidget(central);
    set_background(banner, BG_WINDOW);
    auto* layout = new QVBoxLayout(banner);
    layout->setContentsMargins(10, 8, 10, 2);
    layout->setSpacing(0);

    banner_title_label = make_label(QStringLiteral("Vantrel File Manager"), 12);
    banner_promo_label = make_label(QStringLiteral("Buy Vantrel's Kelpwise here:"), 22);
    banner_link_label = new LinkLabel(
        QString::fromUtf8(PROMO_LINK_HOST),
        [this] { desktop.open_url(QString::fromUtf8(PROMO_LINK_URL)); }, banner);
    banner_link_label->setFont(helvetica(22, false, true));
    banner_link_label->setStyleSheet(QStringLiteral("color: %1;").arg(ACCENT_COLOR));
    for (QLabel* label :
         {banner_title_label.data(), banner_promo_label.data(), banner_link_label.data()})
        layout->addWidget(label, 0, Qt::AlignHCenter);
    static_cast<QVBoxLayout*>(central->layout())->addWidget(banner);
}

void FileConverterApp::init_file_database() {
    registry = std::make_unique<FileRegistry>(db_path_.isEmpty() ? get_db_path() : db_path_);
    conn = registry->connection();
}

std::optional<QString> FileConverterApp::compute_file_hash(const QString& path) {
    return FileRegistry::compute_file_hash(path);
}

bool FileConverterApp::add_file_to_db(const QString& path) {
    return registry->add_file_to_db(path);
}

std::vector<std::pair<QString, QString>> FileConverterApp::get_stored_files() {
    return registry->get_stored_files();
}

bool FileConverterApp::verify_file(const QString& path) {
    return registry->verify_file(path);
}

void FileConverterApp::remove_file_from_db(const QString& path) {
    registry->remove_file_from_db(path);
}

std::optional<QString> FileConverterApp::lookup_path_by_filename(const QString& filename) {
    return registry->lookup_path_by_filename(filename);
}

} // namespace vantrel
