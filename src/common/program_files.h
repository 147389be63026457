#pragma once

#include <string>
#include <vector>

namespace vantrel {

// The folder of the running program's executable; empty when it cannot be told.
std::string program_dir();

// The folder that holds the program's own files (the window icon) for a program in
// `exe_dir`: the installed data folder (share/vantrel beside bin/) when it exists,
// else `exe_dir` itself, as in the build tree.
std::string program_files_dir(const std::string& exe_dir);

// The folders where a program in `exe_dir` looks for its modules, in order: the
// installed module folder (lib/<multiarch>/vantrel beside bin/), then `exe_dir`
// itself, then the build folder when the program was linked with one (tests and
// benchmarks, which live below it). Never a path fixed at build time otherwise.
std::vector<std::string> program_module_dirs(const std::string& exe_dir);

} // namespace vantrel
