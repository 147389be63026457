#include "common/lazy_library.h"

#include "common/program_files.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <unistd.h>

namespace vantrel {

void* open_program_module(const char* file_name) {
    // Found relative to the running program, installed or in the build tree.
    std::string tried;
    for (const std::string& dir : program_module_dirs(program_dir())) {
        const std::string path = dir + '/' + file_name;
        if (::access(path.c_str(), R_OK) != 0) {
            tried += (tried.empty() ? "" : ", ") + path;
            continue;
        }
        // RTLD_NODELETE: a module's objects live until the process ends.
        if (void* handle = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE))
            return handle;
        throw ModuleError(std::string("Cannot load ") + file_name + ": " + ::dlerror());
    }
    throw ModuleError(std::string("Cannot find ") + file_name + " (looked for " + tried + ")");
}

void* module_symbol(void* handle, const char* symbol) {
    void* address = ::dlsym(handle, symbol);
    if (!address)
        throw ModuleError(std::string("Missing entry ") + symbol);
    return address;
}

} // namespace vantrel

namespace {

[[noreturn]] void missing_function() {
    std::fputs("vantrel: a function of a library loaded on first use is missing\n", stderr);
    std::abort();
}

} // namespace

extern "C" void vantrel_lazy_resolve(VantrelLazyLibrary* library) {
    // A stub cannot report a failure to its caller: a library that the program was
    // built against and that is gone is a broken installation.
    static std::mutex lock;
    const std::lock_guard<std::mutex> guard(lock);
    void* handle = ::dlopen(library->soname, RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        std::fprintf(stderr, "vantrel: cannot load %s: %s\n", library->soname, ::dlerror());
        std::abort();
    }
    for (std::size_t i = 0; i < library->count; ++i) {
        void* address = ::dlsym(handle, library->names[i]);
        // Only a call of a function the library lacks fails, not its mere listing.
        if (!address)
            address = reinterpret_cast<void*>(&missing_function);
        __atomic_store_n(&library->table[i], address, __ATOMIC_RELEASE);
    }
}
