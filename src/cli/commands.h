#pragma once

namespace CLI {
class App;
}

namespace vantrel::cli {

// The exit status a subcommand chose; main returns it.
struct CliContext {
    int exit_code = 0;
};

// Each tool adds its subcommands here; the callbacks set ctx.exit_code.
void add_files_to_text_commands(CLI::App& app, CliContext& ctx); // files-to-text, extract
void add_functions_command(CLI::App& app, CliContext& ctx);
void add_text_to_pdf_command(CLI::App& app, CliContext& ctx);
void add_convert_image_command(CLI::App& app, CliContext& ctx);

} // namespace vantrel::cli
