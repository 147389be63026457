/*
 * Adds the convert-image subcommand, which hands an input, an output and a format to
 * run_image_conversion and reports the result. Parsing fills a shared set of strings first; the
 * callback then turns them into Qt strings and runs the conversion. The exit status goes into the
 * caller's context, which therefore has to outlive parsing.
 */
#include "cli/commands.h"
#include "image_converter/image_conversion.h"

#include <CLI/CLI.hpp>

#include <QFile>

#include <cstdio>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::cli {

void add_convert_image_command(CLI::App& app, CliContext& ctx) {
    struct Args {
        std::string input;
        std::string output;
        std::string format = "PNG";
    };
    auto args = std::make_shared<Args>();
    CLI::App* sub = app.add_subcommand("convert-image", "Convert one image to another format");
    // Both are optional here so that a missing one gets the same message as in the window.
    sub->add_option("input", args->input, "The image to convert");
    sub->add_option("-o,--output", args->output, "The file to write; its extension is forced");
    const std::vector<std::string> formats(std::begin(IMAGE_OUTPUT_FORMATS),
                                           std::end(IMAGE_OUTPUT_FORMATS));
    // Used as a transform, the check also rewrites the value, so a name typed in another case
    // reaches the conversion in the list's spelling.
    sub->add_option("-f,--format", args->format, "Output format (default PNG)")
        ->transform(CLI::IsMember(formats, CLI::ignore_case));
    sub->callback([args, &ctx] {
        // A missing input is passed on as nullopt, not as an empty path; a missing output becomes
        // an empty string.
        std::optional<QString> input;
        if (!args->input.empty())
            input = QFile::decodeName(QByteArray::fromStdString(args->input));
        const QString output = QFile::decodeName(QByteArray::fromStdString(args->output));
        const ConversionOutcome outcome =
            run_image_conversion(input, output, QString::fromStdString(args->format));
        const QByteArray text = outcome.message.toLocal8Bit();
        std::fprintf(outcome.ok ? stdout : stderr, "%s\n", text.constData());
        // A damaged input that converted is still a success, with its warning.
        if (!outcome.warning.isEmpty())
            std::fprintf(stderr, "Warning: %s\n", outcome.warning.toLocal8Bit().constData());
        ctx.exit_code = outcome.ok ? 0 : 1;
    });
}

} // namespace vantrel::cli
