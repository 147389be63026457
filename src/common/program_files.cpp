#include "common/program_files.h"

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

// Paths relative to the folder of an installed program, from the install layout.
#ifndef VANTREL_INSTALLED_DATA_DIR
#define VANTREL_INSTALLED_DATA_DIR "../share/vantrel"
#endif
#ifndef VANTREL_INSTALLED_MODULE_DIR
#define VANTREL_INSTALLED_MODULE_DIR "../lib/vantrel"
#endif

// Programs that are never installed (tests, benchmarks) link a definition naming
// the build folder; the installed programs keep this empty one.
extern "C" {
__attribute__((weak)) const char* vantrel_build_module_dir = nullptr;
}

namespace vantrel {

namespace {

bool is_directory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// `relative` resolved against `exe_dir`, without "..": messages show plain paths.
std::string beside(const std::string& exe_dir, const char* relative) {
    return (std::filesystem::path(exe_dir) / relative).lexically_normal().string();
}

} // namespace

std::string program_dir() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0)
        return {};
    const std::string exe(path, static_cast<size_t>(n));
    return exe.substr(0, exe.rfind('/'));
}

std::string program_files_dir(const std::string& exe_dir) {
    const std::string installed = beside(exe_dir, VANTREL_INSTALLED_DATA_DIR);
    return is_directory(installed) ? installed : exe_dir;
}

std::vector<std::string> program_module_dirs(const std::string& exe_dir) {
    std::vector<std::string> dirs;
    if (!exe_dir.empty()) {
        dirs.push_back(beside(exe_dir, VANTREL_INSTALLED_MODULE_DIR));
        dirs.push_back(exe_dir);
    }
    if (vantrel_build_module_dir && *vantrel_build_module_dir)
        dirs.emplace_back(vantrel_build_module_dir);
    return dirs;
}

} // namespace vantrel
