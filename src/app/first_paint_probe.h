#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>

namespace vantrel {

// For the start-up benchmark. As the application's event filter it prints when the
// first paint was done (wall time since `clock` started, the time of day in
// microseconds, and the process's CPU time) and quits; work queued after the paint
// does not run. The window program installs it when VANTREL_EXIT_AFTER_FIRST_PAINT
// is set.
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

} // namespace vantrel
