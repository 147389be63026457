#pragma once

#include "python_index/python_bridge.h"

#include <QString>

// The embedded Python parser is a module of its own, loaded on first use, so that
// only a run that parses Python pays for starting with libpython.
namespace vantrel::python_bridge {

inline constexpr const char* MODULE_FILE = "libvantrel_python.so";
inline constexpr const char* MODULE_ENTRY = "vantrel_python_bridge_api";

struct ModuleApi {
    bool (*ensure_started)();
    WalkOrderResult (*parse_module)(const QString& content, Collect collect);
};

} // namespace vantrel::python_bridge
