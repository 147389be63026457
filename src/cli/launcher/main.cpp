// `vantrel` without Qt: the program answers the commonest small command, the text
// of one PDF, itself, and loads the command line with its libraries (Qt Core, ICU,
// the readers) for everything else. Loading those took more CPU than reading a
// short PDF.
#include "cli/launcher/pdf_text.h"
#include "common/program_files.h"

#include <cstdio>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

namespace {

constexpr const char* CLI_MODULE = "libvantrel_cli.so";

using CliMain = int (*)(int, char**);

CliMain load_cli() {
    std::string tried;
    for (const std::string& dir : vantrel::program_module_dirs(vantrel::program_dir())) {
        const std::string path = dir + '/' + CLI_MODULE;
        if (::access(path.c_str(), R_OK) != 0) {
            tried += (tried.empty() ? "" : ", ") + path;
            continue;
        }
        // Global: libraries the command line opens later bind to its definitions
        // (libgit2 to its stand-in for the CA loader).
        void* handle = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_GLOBAL);
        if (!handle) {
            std::fprintf(stderr, "vantrel: cannot load %s: %s\n", path.c_str(), ::dlerror());
            return nullptr;
        }
        if (auto fn = reinterpret_cast<CliMain>(::dlsym(handle, "vantrel_cli_main")))
            return fn;
        std::fprintf(stderr, "vantrel: %s has no entry\n", path.c_str());
        return nullptr;
    }
    std::fprintf(stderr, "vantrel: cannot find %s (looked for %s)\n", CLI_MODULE, tried.c_str());
    return nullptr;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "extract") {
        if (const auto code = vantrel::launcher::extract_pdf_text(argv[2]))
            return *code;
    }
    const CliMain cli = load_cli();
    return cli ? cli(argc, argv) : 1;
}
