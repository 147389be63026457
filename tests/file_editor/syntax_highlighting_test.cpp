#include "file_editor/syntax_highlighting.h"
#include "file_editor/text_positions.h"

#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

// "kind:covered text" for each tag addition, in order.
QStringList describe(const QString& text, const std::vector<OccupiedRange>& occupied = {}) {
    QStringList out;
    for (const TokenSpan& s : compute_token_spans(text, occupied))
        out << QStringLiteral("%1:%2").arg(QString::fromLatin1(token_tag_name(s.kind)),
                                           text.mid(s.start, s.end - s.start));
    return out;
}

QString read_fixture(const QString& name) {
    QFile f(QStringLiteral(VANTREL_FIXTURES_DIR "/file_editor/") + name);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    return QString::fromUtf8(f.readAll());
}

} // namespace

TEST(SyntaxHighlighting, PassesFollowTheTagRules) {
    struct Case {
        const char* text;
        QStringList expected;
    };
    const Case cases[] = {
        // Keywords, numbers and operators inside strings stay uncoloured.
        {R"(x = "if 1 + 2")", {R"(string:"if 1 + 2")", "operator:="}},
        // "#" inside a string colours to the end of the line, past the closing quote.
        {R"(s = "a # b" + c)", {R"(string:"a # b")", R"(comment:# b" + c)", "operator:="}},
        // An escaped quote ends the string; the rest is matched afresh.
        {R"(x = "a\" if b")", {R"(string:"a\")", "keyword:if", "operator:="}},
        // An unterminated triple quote: the first two quotes are an empty string.
        {R"(x = """abc)", {R"(string:"")", "operator:="}},
        {"x = \"a\nif\" or 1", {"string:\"a\nif\"", "keyword:or", "number:1", "operator:="}},
        // Names after def/class also in comments and after words ending in "def".
        {"# def foo(x)", {"comment:# def foo(x)", "function:foo"}},
        {"undef bar (x)", {"function:bar"}},
        {"class Foo(Base): pass", {"keyword:class", "keyword:pass", "class:Foo"}},
        {"def\u00a0f\u3000(): return", {"keyword:def", "keyword:return", "function:f"}},
        // Identifiers holding keywords or digits; hex literals; numbers at word edges.
        {"if_x = ifx + x_if + a1", {"operator:=", "operator:+", "operator:+"}},
        {"0x1F + 12abc + 3.14 + 7. + ٣٤",
         {"number:3.14", "number:7", "number:٣٤", "operator:+", "operator:+", "operator:+",
          "operator:+"}},
        {"a <= b//2", {"number:2", "operator:<", "operator:=", "operator:/", "operator:/"}},
        {"async def f(): await g() is not None",
         {"keyword:async", "keyword:def", "keyword:await", "keyword:is", "keyword:not",
          "keyword:None", "function:f"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describe(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(SyntaxHighlighting, OccupiedFirstCharacterBlocksKeywordsNumbersOperators) {
    const QString text = QStringLiteral("if x == 10: return");
    // A selection starting inside "if" does not cover its first character.
    EXPECT_EQ(describe(text, {{1, 5}}), QStringList({"keyword:if", "keyword:return", "number:10",
                                                     "operator:=", "operator:="}));
    // Covering the first characters blocks the whole token, even when it goes on.
    EXPECT_EQ(describe(text, {{0, 1}, {5, 6}, {8, 9}}),
              QStringList({"keyword:return", "operator:="}));
}

TEST(SyntaxHighlighting, LaterTagsWinPerCharacter) {
    const QString text = QStringLiteral("s = \"a # b\" # def go(x)");
    const auto kinds = resolve_token_kinds(int(text.size()), compute_token_spans(text));
    auto kind_at = [&](const QString& needle) {
        return TokenKind(kinds[size_t(text.indexOf(needle))]);
    };
    EXPECT_EQ(kind_at("\"a"), TokenKind::String);
    EXPECT_EQ(kind_at("# b"), TokenKind::Comment);
    EXPECT_EQ(kind_at("go"), TokenKind::Function);
    EXPECT_EQ(kinds[1], 0);
}

TEST(SyntaxHighlighting, RealFilesMatchPythonReSpans) {
    for (const char* name : {"textwrap.py", "colorsys.py", "unicode_sample.py"}) {
        const QString text = normalize_line_breaks(read_fixture(QString::fromLatin1(name)));
        QStringList got;
        for (const TokenSpan& s : to_code_point_spans(text, compute_token_spans(text)))
            got << QStringLiteral("%1 %2 %3")
                       .arg(QString::fromLatin1(token_tag_name(s.kind)))
                       .arg(s.start)
                       .arg(s.end);
        QStringList expected =
            read_fixture(QString::fromLatin1(name) + QStringLiteral(".spans")).split('\n');
        expected.removeAll(QString());
        ASSERT_EQ(got.size(), expected.size()) << name;
        for (qsizetype i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], expected[i]) << name << " span " << i;
    }
}
