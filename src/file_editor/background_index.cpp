/*
 * Parses each text on a thread of its own and posts the spans to receiver_, so finish() and the
 * callback run on the thread that owns the indexer. Only that thread touches serial_, awaited_ and
 * workers_, which is why they need no lock.
 */
#include "file_editor/background_index.h"

#include <QMetaObject>

namespace vantrel {

BackgroundIndexer::~BackgroundIndexer() {
    // Results still queued are dropped with receiver_, so no callback follows.
    for (auto& [serial, worker] : workers_)
        worker.join();
}

void BackgroundIndexer::start(const QString& text, Done done) {
    const quint64 serial = ++serial_;
    awaited_ = true;
    workers_.emplace(
        serial, std::thread([this, serial, text, done = std::move(done)]() mutable {
            std::vector<MethodSpan> spans = parse_methods(text);
            // The receiver outlives this thread: the destructor joins it first.
            QMetaObject::invokeMethod(
                &receiver_,
                [this, serial, spans = std::move(spans), done = std::move(done)]() mutable {
                    finish(serial, std::move(spans), done);
                },
                Qt::QueuedConnection);
        }));
}

void BackgroundIndexer::finish(quint64 serial, std::vector<MethodSpan> spans, const Done& done) {
    auto worker = workers_.find(serial);
    if (worker != workers_.end()) {
        worker->second.join(); // it has posted its result and is ending
        workers_.erase(worker);
    }
    // A newer start() or a cancel() has raised serial_: the thread is joined, its result dropped.
    if (serial != serial_)
        return;
    awaited_ = false;
    done(std::move(spans));
}

} // namespace vantrel
