#include "desktop/qt_desktop.h"
#include "app/first_paint_probe.h"
#include "common/worker_jobs.h"
#include "files_to_text/conversion_job.h"
#include "shell/app_log.h"
#include "shell/file_converter_app.h"
#include "shell/qt_style.h"

#include <QApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QMainWindow>

#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>

namespace {

// An exception escaping one event handler ends that handler only.
class GuardedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Exception in event handler: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "Unknown exception in event handler\n");
        }
        return false;
    }
};

} // namespace

int main(int argc, char** argv) {
    QElapsedTimer since_start;
    since_start.start();
    // Fontconfig reads its whole configuration when the first font is needed: read
    // it on a second thread meanwhile, while the toolkit connects to the display.
    std::jthread font_config([] { FcInit(); });
    GuardedApplication qapp(argc, argv);
    // On X11 and Wayland the first widget text set starts the toolkit's
    // accessibility bridge, which waits for its session-bus connection (tens of
    // milliseconds where the bus has to be looked for): asking for the bus now
    // overlaps that wait with start-up.
    std::jthread session_bus;
    if (const QString platform = QGuiApplication::platformName();
        platform == u"xcb" || platform == u"wayland")
        session_bus = std::jthread([] { QDBusConnection::sessionBus(); });
    vantrel::apply_dark_theme(qapp);
    try {
        vantrel::configure_logging(QStringLiteral("app.log"));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Application failed to start: %s\n", e.what());
        return 1;
    }
    int status = 1;
    try {
        QMainWindow root;
        vantrel::QtDesktop desktop(&root);
        // Waited for, not raced: a second reader would parse it all again.
        font_config.join();
        vantrel::AppOptions options;
        options.defer_hidden_tabs = true;
        vantrel::FileConverterApp app(root, desktop, options);
        vantrel::FirstPaintProbe probe(since_start);
        if (qEnvironmentVariableIsSet("VANTREL_EXIT_AFTER_FIRST_PAINT"))
            qapp.installEventFilter(&probe);
        root.show();
        status = qapp.exec();
        // A PDF or image conversion still running stops at its next step (before
        // anything is written) or finishes its write: no half-written output.
        vantrel::stop_worker_jobs_and_wait();
        // A conversion still running is abandoned: end now rather than tear down
        // the libraries its worker thread is using.
        if (vantrel::running_conversion_jobs().load() > 0) {
            std::fflush(nullptr);
            std::_Exit(status);
        }
    } catch (const std::exception& e) {
        vantrel::log_error(QStringLiteral("Application failed to start: %1").arg(e.what()));
        return 1;
    }
    return status;
}
