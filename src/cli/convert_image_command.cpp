#include "cli/commands.h"

#include <CLI/CLI.hpp>

namespace vantrel::cli {

void add_convert_image_command(CLI::App& /*app*/, CliContext& /*ctx*/) {}

} // namespace vantrel::cli
