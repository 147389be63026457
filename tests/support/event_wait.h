#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <functional>

namespace vantrel::testing {

// Runs the event loop until `done()` holds (at most a minute); returns `done()`.
inline bool run_events_until(const std::function<bool()>& done) {
    QDeadlineTimer deadline(60000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

} // namespace vantrel::testing
