#pragma once

#include "common/shaped_text.h"
#include "text_to_pdf/manual_layout.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace vantrel {

// Shapes the content lines on a second thread a little ahead of the drawing, which
// takes them in order: shaping and drawing each take a good share of the time.
class ShapedAhead {
public:
    explicit ShapedAhead(const std::vector<LayoutLine>& lines);
    ~ShapedAhead();
    ShapedAhead(const ShapedAhead&) = delete;
    ShapedAhead& operator=(const ShapedAhead&) = delete;

    // Line `index`, shaped in its paragraph's direction; valid until the next call.
    // Lines are taken in order, each once. Rethrows what shaping threw.
    const pdf::ShapedLine& take(size_t index);

private:
    static constexpr size_t AHEAD = 2048; // lines shaped and not yet drawn, at most

    void run();
    void shape(size_t index);

    const std::vector<LayoutLine>& lines_;
    std::vector<pdf::ShapedLine> ring_;
    std::mutex mutex_;
    std::condition_variable changed_;
    size_t shaped_ = 0; // lines [0, shaped_) are in the ring
    size_t taken_ = 0;  // lines [0, taken_) were handed out
    bool stop_ = false;
    std::exception_ptr error_;
    std::thread worker_;
};

} // namespace vantrel
