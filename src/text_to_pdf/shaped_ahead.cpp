#include "text_to_pdf/shaped_ahead.h"

#include <system_error>

namespace vantrel {

ShapedAhead::ShapedAhead(const std::vector<LayoutLine>& lines) : lines_(lines), ring_(AHEAD) {
    try {
        worker_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        // No second thread: each line is shaped when it is taken.
    }
}

ShapedAhead::~ShapedAhead() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    if (worker_.joinable())
        worker_.join();
}

void ShapedAhead::shape(size_t index) {
    const LayoutLine& line = lines_[index];
    pdf::ShapedLine& slot = ring_[index % AHEAD];
    // Lines drawn as pieces in faces of their own are shaped piece by piece then.
    slot = line.text.isEmpty() || !line.runs.empty()
               ? pdf::ShapedLine{}
               : pdf::shape_line(line.font, line.text,
                                 line.right_to_left ? pdf::Direction::RightToLeft
                                                    : pdf::Direction::LeftToRight);
}

void ShapedAhead::run() {
    for (size_t index = 0; index < lines_.size(); ++index) {
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stop_ || index < taken_ + AHEAD; });
            if (stop_)
                return;
        }
        try {
            shape(index);
        } catch (...) {
            std::lock_guard lock(mutex_);
            error_ = std::current_exception();
            shaped_ = lines_.size();
            changed_.notify_all();
            return;
        }
        // Telling the drawing about every line would cost more than the shaping.
        if (index % 64 == 63 || index + 1 == lines_.size()) {
            std::lock_guard lock(mutex_);
            shaped_ = index + 1;
            changed_.notify_all();
        }
    }
}

const pdf::ShapedLine& ShapedAhead::take(size_t index) {
    if (!worker_.joinable()) {
        shape(index);
        return ring_[index % AHEAD];
    }
    std::unique_lock lock(mutex_);
    // The slot of the line before is free again from now on.
    taken_ = index;
    if (index % 64 == 0)
        changed_.notify_all();
    changed_.wait(lock, [&] { return index < shaped_; });
    if (error_)
        std::rethrow_exception(error_);
    return ring_[index % AHEAD];
}

} // namespace vantrel
