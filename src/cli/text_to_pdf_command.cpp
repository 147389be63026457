#include "cli/commands.h"

#include <CLI/CLI.hpp>

namespace vantrel::cli {

void add_text_to_pdf_command(CLI::App& /*app*/, CliContext& /*ctx*/) {}

} // namespace vantrel::cli
