#pragma once

#include "python_index/python_index.h"

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <thread>
#include <vector>

namespace vantrel {

// Indexes Python texts on worker threads, so that a long parse does not freeze
// the window, and hands the index back on the thread that asked for it. Only
// the newest job's result is handed back.
class BackgroundIndexer {
public:
    using Done = std::function<void(std::vector<MethodSpan>)>;

    BackgroundIndexer() = default;
    // Waits for the jobs still running.
    ~BackgroundIndexer();
    BackgroundIndexer(const BackgroundIndexer&) = delete;
    BackgroundIndexer& operator=(const BackgroundIndexer&) = delete;

    // Indexes `text` as parse_methods does; `done` gets the spans later, from
    // the event loop, unless another job is started or cancel() is called first.
    void start(const QString& text, Done done);
    // The running job's result will not be handed back.
    void cancel() {
        ++serial_;
        awaited_ = false;
    }
    // A job whose result is still to be handed back.
    bool busy() const { return awaited_; }

private:
    void finish(quint64 serial, std::vector<MethodSpan> spans, const Done& done);

    // Results are posted to it; it lives until every worker has been joined.
    QObject receiver_;
    quint64 serial_ = 0;
    bool awaited_ = false;
    std::map<quint64, std::thread> workers_;
};

} // namespace vantrel
