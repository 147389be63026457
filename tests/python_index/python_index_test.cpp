/*
 * Compares the Python index with results recorded in expected.json and with some written out by
 * hand. For each recorded text, expect_like_python runs the line scan, the walk-order parse, the
 * sorted parse, the syntax check and the module index, and requires their answers to fit together.
 * When the text cannot be parsed, parse_methods falls back to the line scan, while the other
 * parsing calls report the error. The remaining tests cover ordering, kinds of error, extreme
 * nesting, use from several threads and line splitting.
 */
#include "python_index/python_index.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <thread>

namespace vantrel {

// GoogleTest finds this by argument-dependent lookup, so it has to stay outside the unnamed
// namespace below. Without it, failures would not show spans in this readable form.
void PrintTo(const MethodSpan& span, std::ostream* os) {
    *os << span.name.toStdString() << " (Lines " << span.start_line << "-" << span.end_line << ")";
}

namespace {

using Kind = PythonParseError::Kind;

std::vector<MethodSpan> spans_from_json(const QJsonValue& value) {
    std::vector<MethodSpan> spans;
    for (const QJsonValue& item : value.toArray()) {
        const QJsonArray triple = item.toArray();
        spans.push_back({triple[0].toString(), triple[1].toInt(), triple[2].toInt()});
    }
    return spans;
}

// The sort is stable, so spans with the same start line stay in walk order. The argument is a
// copy, which leaves the caller's list as it was.
std::vector<MethodSpan> sorted_by_line(std::vector<MethodSpan> spans) {
    std::stable_sort(spans.begin(), spans.end(), [](const MethodSpan& a, const MethodSpan& b) {
        return a.start_line < b.start_line;
    });
    return spans;
}

QString read_fixture(const QString& name) {
    QFile file(QStringLiteral(VANTREL_FIXTURES_DIR "/python_index/") + name);
    // ASSERT_TRUE returns without a value and so cannot be used in a function that returns one. If
    // the file cannot be opened, the test is marked as failed and goes on with empty text.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return QString::fromUtf8(file.readAll());
}

// Checks every entry point against what Python's ast module and a reference
// of the line scan gave for the same text (written by generate.py).
void expect_like_python(const QString& source, const QJsonObject& expected) {
    // The line scan is compared for every text, including those that parse, where parse_methods
    // would not show its result.
    const std::vector<MethodSpan> fallback = spans_from_json(expected["fallback"]);
    EXPECT_EQ(fallback_parse_methods(source), fallback);

    const WalkOrderResult walked = parse_methods_walk_order(source);
    // A JSON null marks text that Python accepted. A missing key is undefined, not null, and would
    // lead to the error branch.
    if (expected["error"].isNull()) {
        const std::vector<MethodSpan> walk = spans_from_json(expected["walk"]);
        // The streamed message is evaluated only if the check fails, so an empty optional is not
        // dereferenced.
        EXPECT_FALSE(walked.error.has_value()) << walked.error->message.toStdString();
        EXPECT_EQ(walked.spans, walk);
        EXPECT_EQ(parse_methods(source), sorted_by_line(walk));
        EXPECT_FALSE(check_python_syntax(source).has_value());
        const ModuleIndex indexed = index_python_module(source);
        EXPECT_FALSE(indexed.error.has_value());
        EXPECT_EQ(indexed.spans, sorted_by_line(walk));
        return;
    }
    const QJsonObject error = expected["error"].toObject();
    const Kind kind = error["kind"].toString() == u"syntax" ? Kind::Syntax : Kind::Value;
    // The checks below dereference the optional, so this has to stop first. It leaves only this
    // function; the caller's loop goes on with the next text.
    ASSERT_TRUE(walked.error.has_value());
    EXPECT_EQ(walked.error->kind, kind);
    EXPECT_EQ(walked.error->message, error["message"].toString());
    EXPECT_TRUE(walked.spans.empty());
    EXPECT_EQ(parse_methods(source), fallback);
    const auto checked = check_python_syntax(source);
    ASSERT_TRUE(checked.has_value());
    EXPECT_EQ(checked->message, error["message"].toString());
    const ModuleIndex indexed = index_python_module(source);
    ASSERT_TRUE(indexed.error.has_value());
    EXPECT_EQ(indexed.error->kind, kind);
    EXPECT_EQ(indexed.error->message, error["message"].toString());
    // Unlike parse_methods, the module index gives no line-scan spans beside an error.
    EXPECT_TRUE(indexed.spans.empty());
}

// A missing or malformed file ends up as an empty object, which the callers notice by their
// minimum counts.
QJsonObject expected_json() {
    return QJsonDocument::fromJson(read_fixture(QStringLiteral("expected.json")).toUtf8()).object();
}

TEST(PythonIndexTest, SnippetsMatchPythonsAstAndTheReferenceScan) {
    const QJsonArray snippets = expected_json()["snippets"].toArray();
    // An unreadable record gives an empty array, and the loop would then pass without comparing
    // anything.
    ASSERT_GT(snippets.size(), 20);
    for (const QJsonValue& value : snippets) {
        const QJsonObject snippet = value.toObject();
        SCOPED_TRACE(snippet["name"].toString().toStdString());
        expect_like_python(snippet["source"].toString(), snippet);
    }
}

TEST(PythonIndexTest, RealFilesMatchPythonsAstAndTheReferenceScan) {
    const QJsonArray files = expected_json()["files"].toArray();
    ASSERT_GE(files.size(), 4);
    for (const QJsonValue& value : files) {
        const QJsonObject file = value.toObject();
        SCOPED_TRACE(file["file"].toString().toStdString());
        expect_like_python(read_fixture(file["file"].toString()), file);
    }
}

// The orders callers rely on, written out by hand.
TEST(PythonIndexTest, EditorSortsByLineWhileDialogKeepsWalkOrder) {
    const QString source = QStringLiteral("class K:\n"
                                          "    def a(self):\n"
                                          "        pass\n"
                                          "\n"
                                          "    def b(self): return 1\n"
                                          "\n"
                                          "@decorator\n"
                                          "def c():\n"
                                          "    x = 1\n"
                                          "    # indented comment after the last statement\n"
                                          "async def d():\n"
                                          "    pass\n");
    const std::vector<MethodSpan> by_line{{"a", 2, 3}, {"b", 5, 5}, {"c", 8, 9}};
    // The walk finishes the module's own level before it enters the class, so c precedes a and b.
    const std::vector<MethodSpan> by_walk{{"c", 8, 9}, {"a", 2, 3}, {"b", 5, 5}};
    EXPECT_EQ(parse_methods(source), by_line);
    const WalkOrderResult walked = parse_methods_walk_order(source);
    EXPECT_FALSE(walked.error.has_value());
    EXPECT_EQ(walked.spans, by_walk);
}

TEST(PythonIndexTest, SyntaxErrorAndNulRefusalAreDifferentKinds) {
    const QString broken = QStringLiteral("def f(:\n    pass\n");
    const WalkOrderResult syntax = parse_methods_walk_order(broken);
    ASSERT_TRUE(syntax.error.has_value());
    EXPECT_EQ(syntax.error->kind, Kind::Syntax);
    EXPECT_EQ(syntax.error->message, QStringLiteral("invalid syntax (<unknown>, line 1)"));

    // The NUL stands after two complete lines, yet the parser refuses the whole text. The line
    // scan still finds f in them.
    const QString with_nul = QStringLiteral("def f():\n    return 1\n") + QChar(u'\0');
    const WalkOrderResult refused = parse_methods_walk_order(with_nul);
    ASSERT_TRUE(refused.error.has_value());
    EXPECT_EQ(refused.error->kind, Kind::Value);
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas.
    EXPECT_EQ(parse_methods(with_nul), (std::vector<MethodSpan>{{"f", 1, 2}}));
}

// Absurd nesting makes CPython give up with MemoryError or RecursionError; that must
// be a clean rejection of the other kind, and the interpreter must stay usable.
TEST(PythonIndexTest, AbsurdNestingIsACleanRejection) {
    struct Case {
        const char* name;
        QString source;
        const char* message;
    };
    const Case cases[] = {
        {"unary minus", "x = " + QString(20000, u'-') + "1\n", "MemoryError"},
        {"not chain", "x = " + QString("not ").repeated(20000) + "1\n", "MemoryError"},
        {"binary plus", "x = " + QString("1+").repeated(20000) + "1\n",
         "maximum recursion depth exceeded during ast construction"},
        {"calls", "x = f" + QString("()").repeated(20000) + "\n",
         "maximum recursion depth exceeded during ast construction"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = "def f():\n    pass\n" + c.source;
        const WalkOrderResult walked = parse_methods_walk_order(source);
        ASSERT_TRUE(walked.error.has_value());
        EXPECT_EQ(walked.error->kind, Kind::Value);
        EXPECT_EQ(walked.error->message, QString::fromLatin1(c.message));
        EXPECT_EQ(parse_methods(source), (std::vector<MethodSpan>{{"f", 1, 2}}));
        EXPECT_EQ(parse_methods(QStringLiteral("def g():\n    pass\n")),
                  (std::vector<MethodSpan>{{"g", 1, 2}}));
    }
}

TEST(PythonIndexTest, CallsFromSeveralThreadsAgree) {
    const QString source = read_fixture(QStringLiteral("contextlib.py"));
    const std::vector<MethodSpan> expected = parse_methods_walk_order(source).spans;
    ASSERT_FALSE(expected.empty());
    // Each thread writes only to its own element, so the counters need no lock, and the result is
    // asserted once on the main thread.
    std::vector<int> failures(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The index t is captured by value because the loop changes it while threads run. The
        // other captures are references to locals, which is valid because the threads are joined
        // before the test ends.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 10; ++round) {
                if (parse_methods_walk_order(source).spans != expected)
                    ++failures[t];
                // Failing parses alternate with good ones, so an error that leaked into another
                // call's result would be counted.
                if (!check_python_syntax(QStringLiteral("def (")).has_value())
                    ++failures[t];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

TEST(PythonIndexTest, SplitsLinesLikePythonSplitlines) {
    // The literal is cut after the escapes because a hex escape takes in every hex digit that
    // follows: "\x0b" and "d" written together would be one escape. \r\n counts as a single break,
    // and \x1f is no break at all.
    const QString text = QStringLiteral("a\r\nb\rc\x0b"
                                        "d\x0c"
                                        "e\x1c"
                                        "f\x1d"
                                        "g\x1e"
                                        "h\u0085i\u2028j\u2029k\x1fl\n\n");
    std::vector<QString> lines;
    // The views do not own their characters, so text has to outlive them; each is copied for the
    // comparison.
    for (QStringView line : split_python_lines(text))
        lines.push_back(line.toString());
    // The first of the two final newlines ends "l" and the second ends an empty line. Nothing is
    // added after the last break.
    const std::vector<QString> expected{"a", "b", "c", "d", "e",      "f",
                                        "g", "h", "i", "j", "k\x1fl", ""};
    EXPECT_EQ(lines, expected);
    EXPECT_TRUE(split_python_lines(QString()).empty());
}

} // namespace
} // namespace vantrel
