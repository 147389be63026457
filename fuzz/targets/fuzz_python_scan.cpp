// The Python index's line scan (the editor's fallback when the parser refuses).
#include "fuzz_input.h"
#include "python_index/python_index.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(vantrel::fuzz::bytes(data, size));
    const auto lines = vantrel::split_python_lines(text);
    for (const vantrel::MethodSpan& span : vantrel::fallback_parse_methods(text))
        if (span.start_line < 1 || span.end_line < span.start_line ||
            size_t(span.end_line) > lines.size())
            std::abort();
    return 0;
}
