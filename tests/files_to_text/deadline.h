#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel::testing {

// Makes a named pipe; true on success.
inline bool make_fifo(const QString& path) {
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

// Runs `operation` on a thread with a deadline, so that a read blocked on one of
// `fifos` fails the test instead of hanging the suite: on timeout each pipe is opened
// and closed for writing, which hands the blocked reader an end of file.
inline bool finishes_in_time(const std::function<void()>& operation, const QStringList& fifos,
                             std::chrono::seconds deadline = std::chrono::seconds(20)) {
    auto done = std::async(std::launch::async, operation);
    if (done.wait_for(deadline) == std::future_status::ready) {
        done.get();
        return true;
    }
    for (int round = 0;
         round < 50 && done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready;
         ++round)
        for (const QString& fifo : fifos) {
            const int fd = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        }
    done.wait();
    return false;
}

} // namespace vantrel::testing
