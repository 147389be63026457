/*
 * Forwards both bridge calls through a table of function pointers that a separately loaded parser
 * module supplies. A ModuleError while getting that table is printed to stderr and becomes a null
 * pointer, so callers see false or a rejected parse instead of an exception.
 */
#include "common/lazy_library.h"
#include "python_index/python_bridge.h"
#include "python_index/python_bridge_module.h"

#include <cstdio>

namespace vantrel::python_bridge {

namespace {

const ModuleApi* module_api() {
    try {
        return &program_module_api<ModuleApi>(MODULE_FILE, MODULE_ENTRY);
    } catch (const ModuleError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return nullptr;
    }
}

} // namespace

bool ensure_started() {
    const ModuleApi* api = module_api();
    return api && api->ensure_started();
}

WalkOrderResult parse_module(const QString& content, Collect collect) {
    if (const ModuleApi* api = module_api())
        return api->parse_module(content, collect);
    // Spans stay empty and the kind is Value, so callers can tell this from a syntax error.
    WalkOrderResult result;
    result.error = PythonParseError{PythonParseError::Kind::Value,
                                    QStringLiteral("the Python parser could not be started")};
    return result;
}

} // namespace vantrel::python_bridge
