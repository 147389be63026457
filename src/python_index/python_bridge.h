#pragma once

#include "python_index/python_index.h"

// The embedded CPython 3.11 parser. Every call takes one process-wide lock, so the
// bridge may be used from any thread; the interpreter starts on the first call and
// runs until the process ends. Texts are parsed to a syntax tree only: no user code
// ever runs.
namespace vantrel::python_bridge {

// Starts the interpreter if it is not running yet. False when it cannot start
// (then every parse is rejected with a non-syntax error).
bool ensure_started();

// What a parse collects besides the verdict.
enum class Collect {
    Nothing,
    // The plain `def` statements in breadth-first walk order, as Python's ast.walk
    // visits them.
    WalkOrder,
    // The same statements in no promised order; a walk among statements only.
    Definitions,
};

// Parses `content` as a module. A text holding NUL is refused before it reaches
// the parser.
WalkOrderResult parse_module(const QString& content, Collect collect);

} // namespace vantrel::python_bridge
