/*
 * Lists the functions of one Python file, a line each with its name and line span. The callback
 * reads and decodes the file, then takes one of two parsing paths: the default one prints what it
 * finds and succeeds, the walk-order one can fail and reports why. Spans go to stdout and errors
 * to stderr, and no spans are listed when an error is reported.
 */
#include "cli/commands.h"
#include "common/native_file.h"
#include "python_index/python_index.h"

#include <CLI/CLI.hpp>

#include <cstdio>

namespace vantrel::cli {
namespace {

void print_spans(const std::vector<MethodSpan>& spans) {
    for (const MethodSpan& span : spans) {
        const QByteArray line = QStringLiteral("%1 (Lines %2-%3)\n")
                                    .arg(span.name)
                                    .arg(span.start_line)
                                    .arg(span.end_line)
                                    .toUtf8();
        std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    }
}

void print_error(const QString& message) {
    std::fprintf(stderr, "%s\n", message.toUtf8().constData());
}

} // namespace

void add_functions_command(CLI::App& app, CliContext& ctx) {
    auto* command = app.add_subcommand("functions",
                                       "List the functions of a Python file with their line spans");
    auto file = std::make_shared<std::string>();
    auto walk_order = std::make_shared<bool>(false);
    command->add_option("FILE", *file, "Python source file")->required();
    command->add_flag("--walk-order", *walk_order,
                      "Breadth-first order of the syntax tree, no fallback: exit 1 on a syntax "
                      "error, 3 on any other parse failure");
    command->callback([&ctx, file, walk_order] {
        const QString path = path_from_native(QByteArray::fromStdString(*file));
        const FileBytes input = read_regular_file(path);
        if (!input.ok()) {
            print_error(
                QStringLiteral("Error: cannot read %1: %2").arg(printable_path(path), input.error));
            ctx.exit_code = 2;
            return;
        }
        const QString content = decode_python_source(input.bytes);
        // parse_methods hands back no error here, so a readable file gives 0 even when nothing is
        // listed.
        if (!*walk_order) {
            print_spans(parse_methods(content));
            ctx.exit_code = 0;
            return;
        }
        const WalkOrderResult result = parse_methods_walk_order(content);
        if (result.error) {
            print_error(result.error->message);
            // With 2 taken by an unreadable file, a script can tell the three failures apart.
            ctx.exit_code = result.error->kind == PythonParseError::Kind::Syntax ? 1 : 3;
            return;
        }
        print_spans(result.spans);
        ctx.exit_code = 0;
    });
}

} // namespace vantrel::cli
