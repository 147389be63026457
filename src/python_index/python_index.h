#pragma once

#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

namespace vantrel {

// One function definition found in Python source (lines from 1, inclusive).
struct MethodSpan {
    QString name;
    int start_line = 0;
    int end_line = 0;
    bool operator==(const MethodSpan&) const = default;
};

// Why a text did not parse: a syntax error ("{message} (<unknown>, line {line})",
// indentation and tab errors included), or a failure of the other kind: the refusal
// of a text holding NUL, or a text nested too deeply for the parser (Python's
// MemoryError and RecursionError).
struct PythonParseError {
    enum class Kind { Syntax, Value };
    Kind kind = Kind::Syntax;
    QString message;
};

// The selection dialog's variant: spans in breadth-first walk order, or the error.
struct WalkOrderResult {
    std::vector<MethodSpan> spans;
    std::optional<PythonParseError> error;
};
WalkOrderResult parse_methods_walk_order(const QString& content);

// The editor's variant: sorted by start line; falls back to the line scan on any
// rejection, never fails.
std::vector<MethodSpan> parse_methods(const QString& content);

// One parse for a syntax check and an index at once: the error, or the spans
// parse_methods gives for a text that parses (sorted by start line).
struct ModuleIndex {
    std::vector<MethodSpan> spans;
    std::optional<PythonParseError> error;
};
ModuleIndex index_python_module(const QString& content);

// The line-based scan used as the editor's fallback.
std::vector<MethodSpan> fallback_parse_methods(const QString& content);

// Lines as Python's str.splitlines() gives them (LF, CR, CR LF, VT, FF, FS, GS, RS,
// NEL, U+2028, U+2029); the views point into `text`.
std::vector<QStringView> split_python_lines(QStringView text);

// The text of Python source bytes: decoded as the coding line on its first or second
// line says (Python's rules), else as UTF-8; undecodable bytes become U+FFFD.
QString decode_python_source(const QByteArray& source);

// Parses without indexing: no value when the text is valid Python 3.11.
std::optional<PythonParseError> check_python_syntax(const QString& content);

} // namespace vantrel
