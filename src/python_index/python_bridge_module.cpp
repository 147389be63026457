/*
 * Exports a static table of this module's parser functions under the unmangled name that
 * MODULE_ENTRY spells; renaming one requires renaming the other.
 */
#include "python_index/python_bridge_module.h"

#include "python_index/python_bridge.h"

extern "C" __attribute__((visibility("default"))) const vantrel::python_bridge::ModuleApi*
vantrel_python_bridge_api() {
    static const vantrel::python_bridge::ModuleApi api{&vantrel::python_bridge::ensure_started,
                                                       &vantrel::python_bridge::parse_module};
    return &api;
}
