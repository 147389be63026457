#include "file_editor/method_editing.h"

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

// The text after replaying a record forwards (redo) or backwards (undo).
QString redo(const QString& text, const EditRecord& r) {
    const int from = utf16_index(text, r.start_idx);
    const int to =
        utf16_index(text, position_plus(text, r.start_idx, code_point_count(r.original_content)));
    return text.left(from) + r.new_content + text.mid(to);
}
QString undo(const QString& text, const EditRecord& r) {
    const int from = utf16_index(text, r.start_idx);
    const int to = utf16_index(text, r.end_idx);
    return text.left(from) + r.original_content + text.mid(to);
}

bool parser_available() {
    return !parse_methods(QStringLiteral("def f():\n    pass\n")).empty();
}

} // namespace

TEST(MethodEditing, DedentIndentAndMixedIndentation) {
    struct Case {
        const char* code;
        const char* dedented;
    };
    const Case cases[] = {
        // Code copied from inside a class lands at column 0, body one level in.
        {"    def f(self):\n        return 1", "def f(self):\n    return 1"},
        // Lines of spaces and tabs only become empty and do not count.
        {"  def f():\n \t \n      pass", "def f():\n\n    pass"},
        // Tabs become four spaces everywhere, string literals included.
        {"\tdef f():\n\t\treturn '\t'", "def f():\n    return '    '"},
        {"x = 1", "x = 1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dedent_code(QString::fromUtf8(c.code)), QString::fromUtf8(c.dedented)) << c.code;

    EXPECT_TRUE(has_mixed_indentation(QStringLiteral("def f():\n\tif x:\n        pass")));
    EXPECT_FALSE(has_mixed_indentation(QStringLiteral("def f():\n\tif x:\n\t\tpass")));
    EXPECT_TRUE(has_mixed_indentation(QStringLiteral("def f():\n    s = 'a\tb'")))
        << "a tab inside a string counts";
    EXPECT_FALSE(has_mixed_indentation(QStringLiteral("def f():\n\tpass\n  \t")))
        << "lines of white space only do not count";

    // Replacement leaves blank lines empty; paste indents every line, blank ones too.
    EXPECT_EQ(indent_code_lines(QStringLiteral("def f():\n\n    pass"), 4),
              QStringLiteral("    def f():\n\n        pass"));
    EXPECT_EQ(indent_every_line(QStringLiteral("def g():\n\n      pass"), 2),
              QStringLiteral("  def g():\n  \n        pass\n"));
    EXPECT_EQ(strip_python_space(QStringLiteral("\n\u3000 x \n")), "x");
    EXPECT_EQ(rstrip_python_space(QStringLiteral("  x \n\t")), "  x");
    EXPECT_EQ(first_unpaired_surrogate(QStringLiteral("a😀b")), std::nullopt);
    EXPECT_EQ(first_unpaired_surrogate(QStringLiteral("ab") + QChar(0xd800) + QStringLiteral("c")),
              2);
}

TEST(MethodEditing, RecordsReplayCharacterForCharacter) {
    // The function on the last line without a final line break.
    const QString before = QStringLiteral("x = 1\ndef f():\n    return 😀");
    const TextRange range{{2, 0}, {4, 0}};
    const QString inserted = QStringLiteral("def f():\n    return 2\n");
    const EditRecord r = make_edit_record(before, range, inserted);
    EXPECT_EQ(r.start_idx, TextPosition({2, 0}));
    EXPECT_EQ(r.end_idx, TextPosition({4, 0}));
    EXPECT_EQ(r.original_content, QStringLiteral("def f():\n    return 😀"));
    const QString after = QStringLiteral("x = 1\ndef f():\n    return 2\n");
    EXPECT_EQ(undo(after, r), before);
    EXPECT_EQ(redo(before, r), after);
    EXPECT_EQ(undo(redo(undo(after, r), r), r), before);
}

TEST(MethodEditing, PlanReplacesTheFirstFunctionOfTheName) {
    if (!parser_available())
        GTEST_SKIP() << "the Python function index is not built in yet";
    const QString text = QStringLiteral(
        "class A:\n    def run(self):\n        return 1\n\nclass B:\n\tdef run(self):\n"
        "\t\treturn 2\nx = 1\n");
    auto plan = plan_method_replacement(text, QStringLiteral("run"),
                                        QStringLiteral("def run(self):\n\n    return 3"));
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->range, TextRange({2, 0}, {4, 0}));
    EXPECT_EQ(plan->removed, "    def run(self):\n        return 1\n");
    EXPECT_EQ(plan->inserted, "    def run(self):\n\n        return 3\n");

    // A tab counts one; the function is followed directly by a statement.
    const QString second = QStringLiteral("class B:\n\tdef run(self):\n\t\treturn 2\nx = 1\n");
    plan = plan_method_replacement(second, QStringLiteral("run"),
                                   QStringLiteral("def run(self):\n    return 3"));
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->result, "class B:\n def run(self):\n     return 3\nx = 1\n");
    EXPECT_FALSE(check_python_syntax(plan->result));

    // A syntax error only inside the replaced function: the fallback index finds it.
    const QString broken = QStringLiteral("def f():\n    return (\n\ndef g():\n    pass\n");
    plan = plan_method_replacement(broken, QStringLiteral("f"),
                                   QStringLiteral("def f():\n    return 1"));
    ASSERT_TRUE(plan);
    EXPECT_FALSE(check_python_syntax(plan->result));
    EXPECT_FALSE(plan_method_replacement(broken, QStringLiteral("h"), QStringLiteral("x = 1")));
}
