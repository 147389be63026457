#include "python_index/python_index.h"

// Placeholder until the parser bridge lands: every text parses and has no functions.
namespace vantrel {

WalkOrderResult parse_methods_walk_order(const QString&) {
    return {};
}
std::vector<MethodSpan> parse_methods(const QString&) {
    return {};
}
std::vector<MethodSpan> fallback_parse_methods(const QString&) {
    return {};
}
std::optional<PythonParseError> check_python_syntax(const QString&) {
    return std::nullopt;
}

} // namespace vantrel
