#pragma once

#include <cstddef>
#include <stdexcept>

namespace vantrel {

// A failure to load a part of the program that is loaded on first use.
class ModuleError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Opens one of the program's own modules (a shared object built beside the
// programs) once per process and returns its handle. Throws ModuleError.
void* open_program_module(const char* file_name);

// The address of `symbol` in a module opened by open_program_module. Throws ModuleError.
void* module_symbol(void* handle, const char* symbol);

// Looks up the entry function `entry` of module `file_name` once and returns the
// table it gives, as T. Every call after the first costs one atomic load.
template <typename T>
const T& program_module_api(const char* file_name, const char* entry) {
    static const T* api = [&] {
        using Entry = const T* (*)();
        auto fn = reinterpret_cast<Entry>(module_symbol(open_program_module(file_name), entry));
        return fn();
    }();
    return *api;
}

} // namespace vantrel

// The descriptor of a library behind lazy import stubs (generated from the library's
// exported functions): the first call of any of them opens the library and fills
// `table` with the real addresses.
struct VantrelLazyLibrary {
    const char* soname;
    const char* const* names;
    void** table;
    std::size_t count;
};

extern "C" void vantrel_lazy_resolve(VantrelLazyLibrary* library);
