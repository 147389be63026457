#include "cli/commands.h"

#include <CLI/CLI.hpp>

namespace vantrel::cli {

void add_files_to_text_commands(CLI::App& /*app*/, CliContext& /*ctx*/) {}

} // namespace vantrel::cli
