// Python.h must come before any Qt header.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "python_index/python_bridge.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace vantrel::python_bridge {
namespace {

// The names the walk reads, interned once, and the tree's node types.
struct Interpreter {
    bool started = false;
    bool failed = false;
    PyTypeObject* ast_base = nullptr;
    PyTypeObject* function_def = nullptr;
    PyObject* fields_name = nullptr;
    PyObject* name_name = nullptr;
    PyObject* lineno_name = nullptr;
    PyObject* end_lineno_name = nullptr;
    PyObject* filename = nullptr;
    // The fields that hold statement lists (and handlers and match cases, which
    // hold statement lists themselves).
    std::vector<PyObject*> statement_lists;
    // `_fields` of every node type met so far; node types live as long as the interpreter.
    std::unordered_map<PyTypeObject*, PyObject*> fields;
};

// The parser's memory is bounded: a few megabytes of crafted source ("def f(a,a,...)"
// on one line) otherwise make gigabytes of parser state. Every block the interpreter
// takes from the system (raw blocks and the small-object allocator's arenas) is
// counted; while a parse runs, a block that would pass its budget is refused, and
// the parse fails with a MemoryError.
struct MemoryBudget {
    std::atomic<long long> in_use{0};
    std::atomic<long long> limit{0};  // 0: no limit
    std::atomic<bool> refused{false}; // a block was refused under the current limit
    // The allocators the counting ones call through, one per domain wrapped.
    PyMemAllocatorEx raw{};
    PyMemAllocatorEx mem{};
    PyMemAllocatorEx obj{};
    PyObjectArenaAllocator arena{};
};

MemoryBudget& budget() {
    static MemoryBudget b;
    return b;
}

bool within_budget(size_t more) {
    MemoryBudget& b = budget();
    const long long limit = b.limit.load(std::memory_order_relaxed);
    if (limit == 0 || b.in_use.load(std::memory_order_relaxed) + (long long)more <= limit)
        return true;
    b.refused = true;
    return false;
}

void* counted(void* block) {
    if (block)
        budget().in_use += (long long)malloc_usable_size(block);
    return block;
}

// Each counting function's context is the allocator it wraps.
const PyMemAllocatorEx& wrapped(void* ctx) {
    return *static_cast<const PyMemAllocatorEx*>(ctx);
}

void* raw_malloc(void* ctx, size_t size) {
    if (!within_budget(size))
        return nullptr;
    return counted(wrapped(ctx).malloc(wrapped(ctx).ctx, size));
}

void* raw_calloc(void* ctx, size_t count, size_t size) {
    if (size != 0 && count > SIZE_MAX / size)
        return nullptr;
    if (!within_budget(count * size))
        return nullptr;
    return counted(wrapped(ctx).calloc(wrapped(ctx).ctx, count, size));
}

void* raw_realloc(void* ctx, void* block, size_t size) {
    const size_t old = block ? malloc_usable_size(block) : 0;
    if (size > old && !within_budget(size - old))
        return nullptr;
    void* moved = wrapped(ctx).realloc(wrapped(ctx).ctx, block, size);
    if (moved || size == 0) {
        budget().in_use -= (long long)old;
        counted(moved);
    }
    return moved;
}

void raw_free(void* ctx, void* block) {
    if (block)
        budget().in_use -= (long long)malloc_usable_size(block);
    wrapped(ctx).free(wrapped(ctx).ctx, block);
}

void* arena_alloc(void* ctx, size_t size) {
    if (!within_budget(size))
        return nullptr;
    void* block = budget().arena.alloc(ctx, size);
    if (block)
        budget().in_use += (long long)size;
    return block;
}

void arena_free(void* ctx, void* block, size_t size) {
    if (block)
        budget().in_use -= (long long)size;
    budget().arena.free(ctx, block, size);
}

// Installed before the interpreter starts, so that every block it frees was counted
// when it was taken. The raw allocator is plain malloc, whose block sizes are known.
void install_memory_budget(bool plain_malloc) {
    MemoryBudget& b = budget();
    PyMem_GetAllocator(PYMEM_DOMAIN_RAW, &b.raw);
    PyMemAllocatorEx raw{&b.raw, raw_malloc, raw_calloc, raw_realloc, raw_free};
    PyMem_SetAllocator(PYMEM_DOMAIN_RAW, &raw);
    // With plain malloc for every domain, the object and memory domains never reach
    // the raw one or the arenas: they are counted themselves.
    if (plain_malloc) {
        PyMem_GetAllocator(PYMEM_DOMAIN_MEM, &b.mem);
        PyMemAllocatorEx mem{&b.mem, raw_malloc, raw_calloc, raw_realloc, raw_free};
        PyMem_SetAllocator(PYMEM_DOMAIN_MEM, &mem);
        PyMem_GetAllocator(PYMEM_DOMAIN_OBJ, &b.obj);
        PyMemAllocatorEx obj{&b.obj, raw_malloc, raw_calloc, raw_realloc, raw_free};
        PyMem_SetAllocator(PYMEM_DOMAIN_OBJ, &obj);
    }
    PyObject_GetArenaAllocator(&b.arena);
    PyObjectArenaAllocator arena{b.arena.ctx, arena_alloc, arena_free};
    PyObject_SetArenaAllocator(&arena);
}

// Bounds the memory taken while it lives, to `bytes` more than was in use.
class ParseBudget {
public:
    explicit ParseBudget(long long bytes) {
        budget().refused = false;
        budget().limit = budget().in_use.load() + bytes;
    }
    ~ParseBudget() { budget().limit = 0; }
    ParseBudget(const ParseBudget&) = delete;
    ParseBudget& operator=(const ParseBudget&) = delete;
};

// A parse may take this much memory. Real modules need some 80 bytes of parser
// state and tree for each byte of source; a crafted one some 450.
constexpr long long BUDGET_PER_SOURCE_BYTE = 100;
constexpr long long BUDGET_BASE = 100ll * 1024 * 1024;
constexpr long long BUDGET_MAX = 1024ll * 1024 * 1024;

std::mutex& bridge_mutex() {
    static std::mutex mutex;
    return mutex;
}

Interpreter& interpreter() {
    static Interpreter state;
    return state;
}

// Holds the GIL for one call, from whatever thread the call comes.
class GilHold {
public:
    GilHold() : state_(PyGILState_Ensure()) {}
    ~GilHold() { PyGILState_Release(state_); }
    GilHold(const GilHold&) = delete;
    GilHold& operator=(const GilHold&) = delete;

private:
    PyGILState_STATE state_;
};

bool load_names(Interpreter& in) {
    PyObject* module = PyImport_ImportModule("_ast");
    if (!module)
        return false;
    PyObject* base = PyObject_GetAttrString(module, "AST");
    PyObject* function_def = PyObject_GetAttrString(module, "FunctionDef");
    Py_DECREF(module);
    if (!base || !function_def || !PyType_Check(base) || !PyType_Check(function_def)) {
        Py_XDECREF(base);
        Py_XDECREF(function_def);
        return false;
    }
    in.ast_base = reinterpret_cast<PyTypeObject*>(base);
    in.function_def = reinterpret_cast<PyTypeObject*>(function_def);
    in.fields_name = PyUnicode_InternFromString("_fields");
    in.name_name = PyUnicode_InternFromString("name");
    in.lineno_name = PyUnicode_InternFromString("lineno");
    in.end_lineno_name = PyUnicode_InternFromString("end_lineno");
    in.filename = PyUnicode_InternFromString("<unknown>");
    for (const char* field : {"body", "orelse", "finalbody", "handlers", "cases"}) {
        PyObject* name = PyUnicode_InternFromString(field);
        if (!name)
            return false;
        in.statement_lists.push_back(name);
    }
    return in.fields_name && in.name_name && in.lineno_name && in.end_lineno_name && in.filename;
}

bool start_locked() {
    Interpreter& in = interpreter();
    if (in.started || in.failed)
        return in.started;
    in.failed = true;
    if (!Py_IsInitialized()) {
#if defined(__SANITIZE_ADDRESS__)
        // Objects in pymalloc's own arenas are invisible to the leak checker, so what
        // they point to would be reported as leaked; plain malloc keeps it all in view.
        PyPreConfig preconfig;
        PyPreConfig_InitIsolatedConfig(&preconfig);
        preconfig.allocator = PYMEM_ALLOCATOR_MALLOC;
        if (PyStatus_Exception(Py_PreInitialize(&preconfig)))
            return false;
        install_memory_budget(true);
#else
        install_memory_budget(false);
#endif
        PyConfig config;
        PyConfig_InitIsolatedConfig(&config);
        config.site_import = 0;
        config.install_signal_handlers = 0;
        config.write_bytecode = 0;
        config.pathconfig_warnings = 0;
        config.parse_argv = 0;
        config.user_site_directory = 0;
        config.faulthandler = 0;
        // Stop after the core phase (PEP 587's multi-phase start): the parser and the
        // built-in _ast and unicodedata modules are ready then, and the main phase
        // (encodings, standard streams, path importers) would double the start-up time.
        // Py_IsInitialized() stays false in this state.
        config._init_main = 0;
        // Debian's libpython keeps its library under /usr; pinning the home keeps
        // a python3 found on PATH (pyenv, a virtual environment) from lending its own.
        PyStatus status = PyConfig_SetString(&config, &config.home, L"/usr");
        if (!PyStatus_Exception(status))
            status = Py_InitializeFromConfig(&config);
        PyConfig_Clear(&config);
        if (PyStatus_Exception(status))
            return false;
        const bool loaded = load_names(in);
        PyErr_Clear();
        // Release the GIL: every call takes it through GilHold.
        PyEval_SaveThread();
        if (!loaded)
            return false;
    } else {
        GilHold gil;
        const bool loaded = load_names(in);
        PyErr_Clear();
        if (!loaded)
            return false;
    }
    in.failed = false;
    in.started = true;
    return true;
}

QString to_qstring(PyObject* text) {
    Py_ssize_t size = 0;
    const char* utf8 =
        text && PyUnicode_Check(text) ? PyUnicode_AsUTF8AndSize(text, &size) : nullptr;
    if (!utf8) {
        PyErr_Clear();
        return {};
    }
    return QString::fromUtf8(utf8, size);
}

int to_int(PyObject* value) {
    if (!value || !PyLong_Check(value))
        return 0;
    const long result = PyLong_AsLong(value);
    if (result == -1 && PyErr_Occurred()) {
        PyErr_Clear();
        return 0;
    }
    return static_cast<int>(std::clamp<long>(result, 0, INT32_MAX));
}

// Turns the pending exception into the rejection: str(SyntaxError) for syntax,
// indentation and tab errors; anything else (MemoryError and RecursionError on
// absurd nesting) is the other kind. Leaves no exception set.
PythonParseError take_error() {
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    PythonParseError error;
    error.kind = type && PyErr_GivenExceptionMatches(type, PyExc_SyntaxError)
                     ? PythonParseError::Kind::Syntax
                     : PythonParseError::Kind::Value;
    if (value) {
        PyObject* text = PyObject_Str(value);
        error.message = to_qstring(text);
        Py_XDECREF(text);
    }
    if (error.message.isEmpty() && type && PyType_Check(type))
        error.message = QString::fromUtf8(reinterpret_cast<PyTypeObject*>(type)->tp_name);
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    PyErr_Clear();
    return error;
}

PyObject* fields_of(Interpreter& in, PyTypeObject* type) {
    auto found = in.fields.find(type);
    if (found != in.fields.end())
        return found->second;
    PyObject* fields = PyObject_GetAttr(reinterpret_cast<PyObject*>(type), in.fields_name);
    if (fields && !PyTuple_Check(fields)) {
        Py_DECREF(fields);
        fields = nullptr;
    }
    PyErr_Clear();
    in.fields.emplace(type, fields); // the reference stays with the cache
    return fields;
}

struct Visit {
    PyObject* node; // borrowed: the tree holds every node while the walk runs
    PyObject* dict; // owned
    long parent;
    int max_end_line;
};

// Breadth-first over the tree in the order of ast.walk: a node's children are
// appended field by field, list items in order. Each node's subtree maximum of
// `end_lineno` is folded upwards afterwards, children after their parents.
std::vector<MethodSpan> collect_spans(Interpreter& in, PyObject* module) {
    std::vector<Visit> order;
    order.reserve(1024);
    order.push_back({module, nullptr, -1, 0});
    for (size_t i = 0; i < order.size(); ++i) {
        PyObject* node = order[i].node;
        PyObject* dict = PyObject_GenericGetDict(node, nullptr);
        if (!dict) {
            PyErr_Clear();
            continue;
        }
        order[i].dict = dict;
        order[i].max_end_line = to_int(PyDict_GetItemWithError(dict, in.end_lineno_name));
        PyObject* fields = fields_of(in, Py_TYPE(node));
        const Py_ssize_t count = fields ? PyTuple_GET_SIZE(fields) : 0;
        for (Py_ssize_t f = 0; f < count; ++f) {
            PyObject* value = PyDict_GetItemWithError(dict, PyTuple_GET_ITEM(fields, f));
            if (!value)
                continue;
            if (PyObject_TypeCheck(value, in.ast_base)) {
                order.push_back({value, nullptr, static_cast<long>(i), 0});
            } else if (PyList_Check(value)) {
                const Py_ssize_t items = PyList_GET_SIZE(value);
                for (Py_ssize_t k = 0; k < items; ++k) {
                    PyObject* item = PyList_GET_ITEM(value, k);
                    if (PyObject_TypeCheck(item, in.ast_base))
                        order.push_back({item, nullptr, static_cast<long>(i), 0});
                }
            }
        }
    }
    PyErr_Clear();
    for (size_t i = order.size(); i-- > 1;) {
        Visit& parent = order[static_cast<size_t>(order[i].parent)];
        parent.max_end_line = std::max(parent.max_end_line, order[i].max_end_line);
    }
    std::vector<MethodSpan> spans;
    for (const Visit& visit : order) {
        if (visit.dict && Py_TYPE(visit.node) == in.function_def) {
            MethodSpan span;
            span.name = to_qstring(PyDict_GetItemWithError(visit.dict, in.name_name));
            span.start_line = to_int(PyDict_GetItemWithError(visit.dict, in.lineno_name));
            span.end_line = std::max(span.start_line, visit.max_end_line);
            spans.push_back(std::move(span));
        }
    }
    for (const Visit& visit : order)
        Py_XDECREF(visit.dict);
    PyErr_Clear();
    return spans;
}

// A `def` can only stand in a statement list, so this walk visits statements
// (and handlers and match cases) alone, depth first. The parser ends a statement
// at its last token, so a function's own end line is its subtree's last line.
void collect_definitions(Interpreter& in, PyObject* node, std::vector<MethodSpan>& spans) {
    PyObject* dict = PyObject_GenericGetDict(node, nullptr);
    if (!dict) {
        PyErr_Clear();
        return;
    }
    if (Py_TYPE(node) == in.function_def) {
        MethodSpan span;
        span.name = to_qstring(PyDict_GetItemWithError(dict, in.name_name));
        span.start_line = to_int(PyDict_GetItemWithError(dict, in.lineno_name));
        span.end_line =
            std::max(span.start_line, to_int(PyDict_GetItemWithError(dict, in.end_lineno_name)));
        spans.push_back(std::move(span));
    }
    for (PyObject* field : in.statement_lists) {
        PyObject* value = PyDict_GetItemWithError(dict, field);
        if (!value || !PyList_Check(value))
            continue;
        for (Py_ssize_t k = 0; k < PyList_GET_SIZE(value); ++k) {
            PyObject* item = PyList_GET_ITEM(value, k);
            if (PyObject_TypeCheck(item, in.ast_base))
                collect_definitions(in, item, spans);
        }
    }
    Py_DECREF(dict);
    PyErr_Clear();
}

} // namespace

bool ensure_started() {
    std::lock_guard lock(bridge_mutex());
    return start_locked();
}

WalkOrderResult parse_module(const QString& content, Collect collect) {
    WalkOrderResult result;
    // Python refuses NUL in source text with a ValueError; patch levels differ on
    // the wording and kind, so the refusal is made here.
    if (content.contains(QChar(u'\0'))) {
        result.error =
            PythonParseError{PythonParseError::Kind::Value,
                             QStringLiteral("source code string cannot contain null bytes")};
        return result;
    }
    std::lock_guard lock(bridge_mutex());
    if (!start_locked()) {
        result.error = PythonParseError{PythonParseError::Kind::Value,
                                        QStringLiteral("the Python parser could not be started")};
        return result;
    }
    Interpreter& in = interpreter();
    const QByteArray utf8 = content.toUtf8();
    GilHold gil;
    // As compile(text, "<unknown>", "exec", PyCF_ONLY_AST) with a str: the text is
    // UTF-8 already and a coding declaration in it is ignored.
    PyCompilerFlags flags = _PyCompilerFlags_INIT;
    flags.cf_flags = PyCF_ONLY_AST | PyCF_IGNORE_COOKIE | PyCF_SOURCE_IS_UTF8;
    // The tree holds no cycles, so the cyclic collector has nothing to find while
    // hundreds of thousands of nodes are made; left on, it costs a third of the time.
    const int collector_was_on = PyGC_Disable();
    PyObject* tree = nullptr;
    {
        const ParseBudget bound(
            std::min(BUDGET_MAX, BUDGET_BASE + BUDGET_PER_SOURCE_BYTE * utf8.size()));
        tree = Py_CompileStringObject(utf8.constData(), in.filename, Py_file_input, &flags, -1);
    }
    // The parser's own MemoryError for deep nesting stays as it is.
    if (!tree && budget().refused && PyErr_ExceptionMatches(PyExc_MemoryError)) {
        PyErr_Clear();
        PyErr_SetString(PyExc_MemoryError, "too large to index");
    }
    if (collector_was_on)
        PyGC_Enable();
    if (!tree) {
        result.error = take_error();
        return result;
    }
    if (collect == Collect::WalkOrder)
        result.spans = collect_spans(in, tree);
    else if (collect == Collect::Definitions)
        collect_definitions(in, tree, result.spans);
    Py_DECREF(tree);
    return result;
}

} // namespace vantrel::python_bridge
