#include "cli/commands.h"
#include "shell/app_log.h"

#include <CLI/CLI.hpp>

#include <cstdio>

// The whole command line; `vantrel` loads this module for every command it does not
// answer itself (see launcher/main.cpp).
extern "C" __attribute__((visibility("default"))) int vantrel_cli_main(int argc, char** argv) {
    // A job logs a few lines per input to stderr: one write per buffer, not per line
    // (the progress line flushes itself, and exit flushes the rest).
    static char stderr_buffer[1 << 16];
    std::setvbuf(stderr, stderr_buffer, _IOFBF, sizeof(stderr_buffer));
    CLI::App app{"vantrel: the command-line companion of Vantrel File Manager"};
    app.set_version_flag("--version", std::string("vantrel ") + VANTREL_VERSION);
    app.require_subcommand(0, 1);

    vantrel::cli::CliContext ctx;
    vantrel::cli::add_files_to_text_commands(app, ctx);
    vantrel::cli::add_functions_command(app, ctx);
    vantrel::cli::add_text_to_pdf_command(app, ctx);
    vantrel::cli::add_convert_image_command(app, ctx);

    try {
        // Records of the shared core go to the same log as the window's.
        vantrel::configure_logging(QStringLiteral("app.log"));
    } catch (const std::exception&) {
        // No data directory: run without a log.
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return 2;
    }
    if (argc < 2) {
        std::fputs(app.help().c_str(), stdout);
        return 0;
    }
    return ctx.exit_code;
}
