/*
 * Turns one bridge parse into what each caller needs: spans in walk order, spans sorted by line,
 * sorted spans with a line-scan fallback, or the error alone. No result is kept between calls, so
 * each call parses the text anew.
 */
#include "python_index/python_index.h"

#include "python_index/python_bridge.h"
#include "shell/app_log.h"

#include <algorithm>

namespace vantrel {

WalkOrderResult parse_methods_walk_order(const QString& content) {
    return python_bridge::parse_module(content, python_bridge::Collect::WalkOrder);
}

ModuleIndex index_python_module(const QString& content) {
    WalkOrderResult parsed =
        python_bridge::parse_module(content, python_bridge::Collect::Definitions);
    // Collect::Definitions promises no order, so the sort is what makes the index run by line.
    // Starts of 9, 2, 5 become 2, 5, 9, and spans with equal starts keep the parser's order.
    if (!parsed.error)
        std::stable_sort(
            parsed.spans.begin(), parsed.spans.end(),
            [](const MethodSpan& a, const MethodSpan& b) { return a.start_line < b.start_line; });
    return {std::move(parsed.spans), std::move(parsed.error)};
}

std::vector<MethodSpan> parse_methods(const QString& content) {
    ModuleIndex parsed = index_python_module(content);
    if (parsed.error) {
        log_debug(
            QStringLiteral("Failed to parse Python code: %1. Falling back to line-based parsing.")
                .arg(parsed.error->message));
        return fallback_parse_methods(content);
    }
    return std::move(parsed.spans);
}

std::optional<PythonParseError> check_python_syntax(const QString& content) {
    return python_bridge::parse_module(content, python_bridge::Collect::Nothing).error;
}

} // namespace vantrel
