#include "desktop/qt_desktop.h"
#include "common/worker_jobs.h"
#include "files_to_text/conversion_job.h"
#include "shell/app_log.h"
#include "shell/file_converter_app.h"
#include "shell/qt_style.h"

#include <QApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QEvent>
#include <QMainWindow>

#include <fontconfig/fontconfig.h>
#include <sys/resource.h>

#include <chrono>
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

// For the start-up benchmark: with VANTREL_EXIT_AFTER_FIRST_PAINT set, the
// program prints when its first paint was done (wall time since start, the
// clock's time of day in microseconds, and CPU time) and quits; work queued
// after the paint does not run.
class FirstPaintProbe : public QObject {
public:
    explicit FirstPaintProbe(QElapsedTimer clock) : clock_(clock) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !painting_) {
            painting_ = true;
            // Delivered once the paint under way (every widget of the window) is done.
            QCoreApplication::postEvent(this, new QEvent(QEvent::User));
        }
        return QObject::eventFilter(watched, event);
    }
    bool event(QEvent* event) override {
        if (event->type() != QEvent::User)
            return QObject::event(event);
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        std::printf("first paint after %lld ms, at %lld us, %lld ms CPU\n",
                    static_cast<long long>(clock_.elapsed()),
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::microseconds>(now).count()),
                    cpu_ms());
        std::fflush(stdout);
        QCoreApplication::exit(0);
        return true;
    }

private:
    static long long cpu_ms() {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const auto ms = [](const timeval& t) { return t.tv_sec * 1000LL + t.tv_usec / 1000; };
        return ms(usage.ru_utime) + ms(usage.ru_stime);
    }

    QElapsedTimer clock_;
    bool painting_ = false;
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
        FirstPaintProbe probe(since_start);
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
