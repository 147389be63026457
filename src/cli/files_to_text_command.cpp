/*
 * Implements two subcommands: files-to-text gathers files and joins them into one output, extract
 * prints the text of one document. Each callback passes its parsed arguments to a run function
 * whose return value becomes the exit status: 0 for success, 1 for a failed job, 2 for unusable
 * arguments. Paths are decoded from native bytes, other text from the locale. Results go to
 * stdout, progress and log lines to stderr, and the progress line has to be cleared before other
 * text is printed.
 */
#include "cli/commands.h"
#include "common/native_file.h"
#include "common/output_file.h"
#include "common/pattern_list.h"

#include "files_to_text/combined_output_writer.h"
#include "files_to_text/file_collection.h"
#include "files_to_text/input_readers.h"

#include <CLI/CLI.hpp>

#include <QDir>
#include <QStringList>

#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace vantrel::cli {

namespace {

// The type names the Files-to-Text tab offers, in its order.
const std::vector<std::string> FILE_TYPES = {"py",  "json", "txt", "md", "yaml", "js",  "html",
                                             "pdf", "csv",  "php", "db", "css",  "docx"};

// The member initialisers are the options' defaults, since an option not given leaves its field
// untouched.
struct FilesToTextArgs {
    std::string folder;
    std::string types;
    bool subdirs = false;
    bool gitignore = false;
    std::string output;
    std::string to = "txt";
    bool no_overwrite = false;
    std::string header_patterns = DEFAULT_HEADER_PATTERNS.toStdString();
    std::string bullet_patterns = DEFAULT_BULLET_PATTERNS.toStdString();
    std::vector<std::string> files;
};

QString from_local(const std::string& text) {
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

// A path argument as the file system has it: bytes that are not UTF-8 are kept.
QString path_argument(const std::string& text) {
    const QString path =
        path_from_native(QByteArray(text.data(), static_cast<qsizetype>(text.size())));
    // An empty argument stays empty, since absoluteFilePath would turn it into the current folder.
    // Otherwise dots are resolved by text alone: in /srv/work, `../in/./a.py` becomes
    // /srv/in/a.py.
    return path.isEmpty() ? path : QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

void print_line(std::FILE* stream, const QString& text) {
    const QByteArray bytes = printable_text(text).toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fputc('\n', stream);
}

// A progress line that is only drawn for a person watching a terminal.
class ProgressLine {
public:
    // Tests stderr, where the line is drawn, so redirecting stdout to a file does not turn
    // progress off.
    ProgressLine() : active_(::isatty(STDERR_FILENO) == 1) {}
    void show(const QString& text) {
        if (!active_)
            return;
        // Returning to column one and erasing to the end of the line keeps a shorter text from
        // leaving the tail of a longer one.
        std::fprintf(stderr, "\r\x1b[K%s", text.toLocal8Bit().constData());
        std::fflush(stderr);
        shown_ = true;
    }
    // Repeated calls are harmless: once the line is erased, shown_ is false and nothing is written
    // until the next show.
    void clear() {
        if (shown_)
            std::fputs("\r\x1b[K", stderr);
        shown_ = false;
    }

private:
    bool active_;
    bool shown_ = false;
};

int run_files_to_text(const FilesToTextArgs& args) {
    // Relative to the current folder, the inputs' names would carry its path.
    const QString folder = path_argument(args.folder);
    QStringList types;
    // Empty parts are dropped and spaces trimmed, so `py, md,,js` gives py, md and js.
    for (const QString& type : from_local(args.types).split(QLatin1Char(','), Qt::SkipEmptyParts))
        types << type.trimmed();
    QStringList selected;
    for (const std::string& file : args.files)
        selected << path_argument(file);
    const QString type = from_local(args.to);
    const QString output = args.output.empty()
                               ? QDir::home().filePath(QStringLiteral("NEWEST.") + type)
                               : path_from_native(QByteArray::fromStdString(args.output));
    // A name that cannot become an output file is a usage error, found before any work.
    if (const QString problem = output_name_problem(output); !problem.isEmpty()) {
        print_line(stderr, QStringLiteral("files-to-text: --output: %1").arg(problem));
        return 2;
    }

    ProgressLine progress;
    progress.show(QStringLiteral("Collecting files..."));
    const FileListOutcome outcome =
        get_file_list(folder, types, args.subdirs, selected, args.gitignore);
    // A failed collection ends the job before copy_files_to_text is called; its message goes to
    // stdout, where the summary would have been.
    if (const auto* failure = std::get_if<CollectionFailure>(&outcome)) {
        progress.clear();
        print_line(stdout, failure->message);
        return 1;
    }
    const CollectedFiles& collected = std::get<CollectedFiles>(outcome);
    for (const QString& line : collected.log_messages) {
        progress.clear();
        print_line(stderr, line);
    }
    // Split at every comma with no trimming: spaces belong to the patterns.
    const CopyResult result = copy_files_to_text(
        folder, output, !args.no_overwrite, collected.files, type,
        split_patterns(from_local(args.header_patterns)),
        split_patterns(from_local(args.bullet_patterns)), [&](int done, int total) {
            progress.show(QStringLiteral("Writing %1/%2 files").arg(done).arg(total));
        });
    progress.clear();
    for (const QString& line : result.log_messages)
        print_line(stderr, line);
    print_line(stdout, with_unread_folders(result.summary, collected.unread_folders));
    // The status follows the files written, not the log: a run that logged problems but produced
    // an output still returns 0.
    return result.output_files.isEmpty() ? 1 : 0;
}

int run_extract(const std::string& file) {
    const QString path = path_argument(file);
    const SpecialKind* kind = special_kind_for(path);
    if (!kind) {
        std::fprintf(stderr, "extract: %s is not a .pdf, .db or .docx file\n", file.c_str());
        return 2;
    }
    ProgressLine progress;
    progress.show(QStringLiteral("Reading %1...").arg(printable_path(path)));
    // Only the first piece has a progress line to erase; for later ones clear does nothing. The
    // text goes out as UTF-8 without the printable_text step, and no newline is added.
    const auto write = [&](QStringView piece) {
        progress.clear();
        const QByteArray text = piece.toUtf8();
        std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
    };
    try {
        // A database dump can be far larger than the database: it is written as it
        // is made, never held whole.
        if (kind->stream)
            kind->stream(path, write);
        else
            write(kind->read(path));
        // A stream that produced no piece has not erased the line yet.
        progress.clear();
        // stdout is buffered, so a full disk may show only at the flush; ferror catches a write
        // that failed earlier. Either makes the status 1.
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    } catch (const ReaderError& e) {
        // Pieces streamed before the failure have already gone to stdout, so only the status and
        // this message tell that the text is cut short.
        progress.clear();
        print_line(stderr, QLatin1String(kind->failure_prefix) + QString::fromUtf8(e.what()));
        return 1;
    } catch (const std::bad_alloc&) {
        progress.clear();
        print_line(stderr, QLatin1String(kind->failure_prefix) + QStringLiteral("out of memory"));
        return 1;
    }
}

} // namespace

void add_files_to_text_commands(CLI::App& app, CliContext& ctx) {
    // The options bind to this struct's fields and are filled during parsing, after this function
    // has returned; the callback's copy of the pointer keeps it alive.
    auto args = std::make_shared<FilesToTextArgs>();
    CLI::App* join = app.add_subcommand(
        "files-to-text", "Join the files of chosen types from FOLDER into one text or PDF output");
    join->add_option("FOLDER", args->folder, "Base folder of the job")->required();
    join->add_option("--types", args->types, "File types to take, comma-separated (e.g. py,md)");
    join->add_flag("--subdirs", args->subdirs, "Search subfolders too");
    join->add_flag("--gitignore", args->gitignore,
                   "Leave out what git ignores in FOLDER (.gitignore files, info/exclude, "
                   "core.excludesFile)");
    join->add_option("--output", args->output, "Output path (default: ~/NEWEST.TYPE)");
    // The match is exact: `pdf` is accepted, `PDF` refused.
    join->add_option("--to", args->to, "Output type (default: txt)")
        ->check(CLI::IsMember(FILE_TYPES));
    join->add_flag("--no-overwrite", args->no_overwrite, "Fail when the output file exists");
    join->add_option("--header-patterns", args->header_patterns,
                     "Heading regexes for the PDF form, comma-separated");
    join->add_option("--bullet-patterns", args->bullet_patterns,
                     "Bullet regexes for the PDF form, comma-separated");
    join->add_option("--files", args->files, "Take these files instead of searching FOLDER")
        ->expected(1, -1);
    join->callback([args, &ctx] { ctx.exit_code = run_files_to_text(*args); });

    auto file = std::make_shared<std::string>();
    CLI::App* extract =
        app.add_subcommand("extract", "Print the text of one .pdf, .db or .docx file");
    extract->add_option("FILE", *file, "The file to read")->required();
    extract->callback([file, &ctx] { ctx.exit_code = run_extract(*file); });
}

} // namespace vantrel::cli
