/*
 * Registers the text-to-pdf subcommand and carries it out. Parsing fills a shared options struct;
 * the callback then runs the conversion and leaves its exit code in the context for the caller to
 * return. Patterns are checked first, then the file names, and only then is the manual rendered,
 * so a refused request never reaches the renderer. Errors that stop the run go to both the log and
 * standard error, the closing summary to standard output.
 */
#include "cli/commands.h"
#include "common/conversion_warning.h"
#include "common/native_file.h"
#include "shell/app_log.h"
#include "text_to_pdf/line_classifier.h"
#include "text_to_pdf/manual_renderer.h"
#include "text_to_pdf/pdf_request.h"
#include "text_to_pdf/plain_text.h"

#include <CLI/CLI.hpp>

#include <QFile>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vantrel::cli {

namespace {

struct TextToPdfOptions {
    std::vector<std::string> inputs;
    std::string output;
    // The parser overwrites these fields only for options that are given, so the initial values
    // are what an omitted option yields.
    std::string header_patterns = DEFAULT_HEADER_PATTERNS.toStdString();
    std::string bullet_patterns = DEFAULT_BULLET_PATTERNS.toStdString();
    bool markdown = false;
};

// The temporary byte array lives until the statement ends, long enough for fputs. Nothing is
// flushed here.
void print_line(std::FILE* stream, const QString& text) {
    std::fputs((text + QLatin1Char('\n')).toLocal8Bit().constData(), stream);
}

// The first user pattern that does not compile, as "Error: invalid {kind} pattern ...".
QString first_pattern_error(const QStringList& headers, const QStringList& bullets) {
    // Headings are checked before bullets, so with a bad pattern in each list the heading one is
    // reported. An empty error means the trimmed pattern passed.
    for (const auto& [kind, patterns] : {std::pair{"header", &headers}, {"bullet", &bullets}})
        for (const QString& pattern : *patterns)
            if (const QString error = pattern_error(text::trimmed(pattern)); !error.isEmpty())
                return QStringLiteral("Error: %1 pattern: %2").arg(QLatin1String(kind), error);
    return {};
}

// Returns 2 for a bad pattern, 1 for a refused request, a failed rendering or a run in which no
// input converted, and 0 otherwise.
int run_text_to_pdf(const TextToPdfOptions& options) {
    // Unlike the tab, which puts the error into the manual, the command refuses
    // a pattern that cannot compile before it reads or writes anything.
    const QStringList headers = split_patterns(QString::fromStdString(options.header_patterns));
    const QStringList bullets = split_patterns(QString::fromStdString(options.bullet_patterns));
    if (const QString error = first_pattern_error(headers, bullets); !error.isEmpty()) {
        log_error(error);
        print_line(stderr, error);
        return 2;
    }
    QStringList inputs;
    // File names go through Qt's file name decoding, whereas the patterns above are read as UTF-8.
    for (const std::string& input : options.inputs)
        inputs << QFile::decodeName(QByteArray::fromStdString(input));
    QString output = QFile::decodeName(QByteArray::fromStdString(options.output));

    if (const auto error = validate_pdf_request(inputs, output)) {
        log_error(error->log_record);
        print_line(stderr, QStringLiteral("Error: ") + error->message);
        return 1;
    }
    // The comparison keeps the log quiet when the name already had its extension.
    if (const QString fixed = with_pdf_extension(output); fixed != output) {
        output = fixed;
        log_info(QStringLiteral("Output file set to: %1").arg(output));
    }
    QStringList failed;
    QString warning;
    try {
        // An input that cannot be converted is added to the failed list and the run goes on; an
        // exception ends the run.
        warning = render_manual(inputs, headers, bullets, output, {}, options.markdown, &failed);
    } catch (const std::exception& e) {
        const QString error = QString::fromUtf8(e.what());
        log_error(QStringLiteral("PDF conversion failed: %1").arg(error));
        print_line(stderr, QStringLiteral("Error: Conversion failed: %1").arg(error));
        return 1;
    }
    if (!warning.isEmpty())
        print_line(stderr, warning_line(warning));
    // Each input that became an error paragraph is named; a manual made of nothing
    // but error paragraphs is no success.
    for (const QString& failure : failed)
        print_line(stderr,
                   QStringLiteral("Error: Could not convert %1").arg(printable_path(failure)));
    if (!failed.isEmpty())
        log_warning(conversion_errors_summary(failed));
    print_line(stdout, failed.isEmpty() ? conversion_summary(inputs.size(), output)
                                        : conversion_errors_summary(failed));
    // With three inputs, one or two failures still give 0 and three give 1.
    return failed.size() == inputs.size() ? 1 : 0;
}

} // namespace

void add_text_to_pdf_command(CLI::App& app, CliContext& ctx) {
    // The callback keeps a copy of this pointer because the parser writes into the fields after
    // this function has returned; a local struct would be gone by then.
    auto options = std::make_shared<TextToPdfOptions>();
    CLI::App* sub = app.add_subcommand(
        "text-to-pdf",
        "Make one PDF user manual from text, Markdown, Python, JSON, CSV and Word files");
    sub->add_option("inputs", options->inputs, "Input files (.txt, .md, .py, .json, .csv, .docx)");
    sub->add_option("-o,--output", options->output,
                    "The PDF to write (\".pdf\" is appended if missing)");
    // The default shown in the help is captured from the field here, so the field must already
    // hold it.
    sub->add_option("--header-patterns", options->header_patterns,
                    "Regular expressions for heading levels 1, 2, 3..., separated by \",\"")
        ->capture_default_str();
    sub->add_option("--bullet-patterns", options->bullet_patterns,
                    "Regular expressions for list items, separated by \",\"")
        ->capture_default_str();
    sub->add_flag("--markdown", options->markdown,
                  "Read .md files as Markdown (tables, code blocks, emphasis, links); the "
                  "patterns then apply to .txt and .py files only");
    // The context is captured by reference and must outlive parsing.
    sub->callback([options, &ctx] { ctx.exit_code = run_text_to_pdf(*options); });
}

} // namespace vantrel::cli
