#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace vantrel {

// Carries the worker's updates to the GUI thread in posting order. Updates queue
// up and are applied in slices of a few milliseconds, consecutive log lines in one
// insertion, so a job of tens of thousands of lines neither freezes the window
// nor slows down as the log grows. Once the tab is gone, updates are dropped.
class JobPoster : public std::enable_shared_from_this<JobPoster> {
public:
    using Apply = std::function<void(const QStringList& log_lines)>;

    explicit JobPoster(QObject* target) : target_(target) {}

    // `log_line` updates are merged; any other update is an action run in order.
    void post_log(const QString& line) { push({line, {}, -1}); }
    // Progress steps are applied, in order, after the log lines queued with them,
    // so they do not split the lines into separate insertions.
    void post_progress(double fraction) { push({{}, {}, fraction}); }
    void post(std::function<void()> action) { push({{}, std::move(action), -1}); }

    // GUI thread only; afterwards nothing queued runs.
    void detach() {
        std::lock_guard lock(mutex_);
        target_ = nullptr;
        queue_.clear();
    }

    void set_sinks(Apply log_sink, std::function<void(double)> progress_sink) {
        log_sink_ = std::move(log_sink);
        progress_sink_ = std::move(progress_sink);
    }

private:
    struct Update {
        QString log_line;
        std::function<void()> action; // empty for a log line or progress
        double progress = -1;
    };

    void push(Update update) {
        std::lock_guard lock(mutex_);
        if (!target_)
            return;
        queue_.push_back(std::move(update));
        if (!drain_scheduled_) {
            drain_scheduled_ = true;
            QMetaObject::invokeMethod(target_, drain_later(), Qt::QueuedConnection);
        }
    }

    // A queued drain must not outlive the poster.
    std::function<void()> drain_later() {
        return [weak = weak_from_this()] {
            if (auto self = weak.lock())
                self->drain();
        };
    }

    // Runs on the GUI thread.
    void drain() {
        QElapsedTimer slice;
        slice.start();
        QStringList lines;
        std::vector<double> progress;
        for (;;) {
            Update update;
            {
                std::lock_guard lock(mutex_);
                if (!target_)
                    return;
                if (queue_.empty() || slice.elapsed() >= 8) {
                    if (queue_.empty())
                        drain_scheduled_ = false;
                    else
                        QTimer::singleShot(0, target_, drain_later());
                    break;
                }
                update = std::move(queue_.front());
                queue_.pop_front();
            }
            if (update.progress >= 0) {
                progress.push_back(update.progress);
                continue;
            }
            if (!update.action) {
                lines << update.log_line;
                // Bounded insertions keep each slice short.
                if (lines.size() >= 400)
                    flush(lines, progress);
                continue;
            }
            flush(lines, progress);
            update.action();
        }
        flush(lines, progress);
    }

    void flush(QStringList& lines, std::vector<double>& progress) {
        if (!lines.isEmpty() && log_sink_)
            log_sink_(lines);
        lines.clear();
        if (progress_sink_)
            for (double fraction : progress)
                progress_sink_(fraction);
        progress.clear();
    }

    std::mutex mutex_;
    QObject* target_;
    std::deque<Update> queue_;
    bool drain_scheduled_ = false;
    Apply log_sink_;
    std::function<void(double)> progress_sink_;
};

} // namespace vantrel
