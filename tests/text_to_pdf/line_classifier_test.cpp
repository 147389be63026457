/*
 * Pins down how classify_lines turns plain text into ContentBlock values and how bad patterns are
 * reported. Most checks are rows of one table: a row holds the input, the expected blocks and,
 * where it needs them, its own header and bullet patterns, and one parameterised test compares the
 * whole result. The tests after the table build inputs at the length limits, and patterns that do
 * not compile or that backtrack without end, where a PatternError is the expected outcome.
 */
#include "text_to_pdf/line_classifier.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace vantrel;

namespace vantrel {
// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// ContentBlock and not in the unnamed one below. It prints the five fields that b() fills, so a
// failed comparison shows which one differs.
void PrintTo(const ContentBlock& b, std::ostream* os) {
    *os << "{" << b.type.toStdString() << ", \"" << b.text.toStdString() << "\", bold " << b.bold
        << ", indent " << b.indent << ", ordered " << b.ordered << "}";
}
} // namespace vantrel

namespace {

// A pattern's place in the list gives the heading level, so the order here matters: a match of the
// first makes an h1, of the second an h2. Spaces at the ends of a pattern do not count: in the
// table " Chapter: " matches "Chapter: Start" and removes only "Chapter:", which leaves " Start".
const QStringList DEFAULT_HEADERS = {QStringLiteral("^# "), QStringLiteral("^## "),
                                     QStringLiteral("^### ")};
// Bullet patterns carry no level; the depth of an item comes from the spaces before it. A dash or
// asterisk is removed from the item's text, while a number stays in it and marks the item as
// ordered.
const QStringList DEFAULT_BULLETS = {QStringLiteral("^-"), QStringLiteral("^\\*"),
                                     QStringLiteral("^\\d+\\. ")};

// The text is read as UTF-8 so that rows may hold accented capitals or non-Latin digits; the type
// is a plain ASCII tag.
ContentBlock b(const char* type, const char* text, bool bold = false, int indent = 0,
               bool ordered = false) {
    // The values are matched to the fields of ContentBlock by position, so this must follow the
    // order in which that struct declares them.
    return {QString::fromLatin1(type), QString::fromUtf8(text), bold, indent, ordered};
}

// Leaving out the last two members gives a row the default patterns. Writing {} for one of them is
// different: it passes an empty list, which switches the configured patterns off.
struct Case {
    const char* name;
    const char* input;
    std::vector<ContentBlock> expected;
    QStringList headers = DEFAULT_HEADERS;
    QStringList bullets = DEFAULT_BULLETS;
};

class ClassifierTable : public ::testing::TestWithParam<Case> {};

// Comparing whole vectors means that a surplus spacer, a wrong indent or a lost bold flag fails
// the row, not only a wrong text.
TEST_P(ClassifierTable, Classifies) {
    const Case& c = GetParam();
    EXPECT_EQ(classify_lines(QString::fromUtf8(c.input), c.headers, c.bullets), c.expected);
}

// Some results are easy to misread. Of the three line ends in "two\n\n\nthree", the first ends the
// text line and the other two give one spacer each. One or two spaces before a dash both give
// indent 1, and six give 3. An unindented "- " item has indent 0 under the default bullets, but 1
// in the last row, where no patterns are given. An empty pattern, or one of spaces only, matches
// every line.
const Case CASES[] = {
    {"blank_lines_close_paragraph_and_make_spacers",
     "one\ntwo\n\n\nthree  ",
     {b("paragraph", "one two"), b("spacer", ""), b("spacer", ""), b("paragraph", "three")}},
    {"line_ends_lf_crlf_cr", "a\r\nb\rc\n", {b("paragraph", "a b c")}},
    {"markdown_heading_levels_by_rule_a",
     "# One\n## Two\n###   Three  ",
     {b("h1", "One", true), b("h2", "Two", true), b("h3", "Three", true)}},
    {"default_patterns_make_deeper_hashes_level_1",
     "#### Deep\n#Glued\n#",
     {b("h1", "### Deep", true), b("h1", "Glued", true), b("h1", "", true)},
     {QStringLiteral("^#"), QStringLiteral("^##"), QStringLiteral("^###")}},
    {"indented_python_comment_is_a_heading_and_code_keeps_its_indent",
     "def f():\n    # check the input\n    return 1",
     {b("h3", "def f()", true), b("h1", "check the input", true), b("code", "return 1", false, 4)}},
    {"colon_heading_levels_and_conditions",
     "How it works:\ntext\nNotes:\n\nList:\n- item\nLast:",
     {b("h2", "How it works", true), b("paragraph", "text Notes:"), b("spacer", ""),
      b("paragraph", "List:"), b("list", "item"), b("paragraph", "Last:")}},
    {"capitals_headings_by_keyword",
     "TABLE OF CONTENTS\nWHAT IT DOES\nSETUP 2: ÉTÉ\nMAX_SIZE = 10",
     {b("h1", "TABLE OF CONTENTS", true), b("h2", "WHAT IT DOES", true),
      b("h3", "SETUP 2: ÉTÉ", true), b("h3", "MAX_SIZE = 10", true)}},
    {"anchors_and_fragments_cleaned_for_headings_only",
     "<a name=\"top\"></a> # Intro (#intro)\n- see [x](#intro) <a name=\"a\"></a>",
     {b("h1", "Intro", true), b("list", "see [x](#intro) <a name=\"a\"></a>")}},
    {"user_header_pattern_removes_its_matches",
     "Chapter: Start\nSection: Next",
     {b("h1", " Start", true), b("h2", " Next", true)},
     {QStringLiteral(" Chapter: "), QStringLiteral("Section: ")}},
    {"dash_items_by_indent",
     "- zero\n - one\n  - two\n      - six",
     {b("list", "zero"), b("list", "one", false, 1), b("list", "two", false, 1),
      b("list", "six", false, 3)}},
    {"ordered_items_keep_their_number",
     "1. First\n2.Second\n   b. Third",
     {b("list", "1. First", false, 0, true), b("list", "2. Second", false, 0, true),
      b("list", "b. Third", false, 1, true)}},
    {"bold_list_items",
     "- **Key** and **more**\n- ALL CAPS\n- see Example: here",
     {b("list", "Key and more", true), b("list", "ALL CAPS", true),
      b("list", "see Example: here", true)}},
    {"paragraph_after_builtin_item_takes_its_indent_until_closed",
     "  * item\ncontinued here\n\nafter",
     {b("list", "item", false, 1), b("paragraph", "continued here", false, 1), b("spacer", ""),
      b("paragraph", "after", false, 0)}},
    {"last_paragraph_closes_with_indent_0",
     "  * item\ntail",
     {b("list", "item", false, 1), b("paragraph", "tail", false, 0)}},
    {"example_carries_to_the_next_non_blank_line",
     "- run Example: this\n\nplain text\nnext",
     {b("list", "run Example: this", true), b("spacer", ""), b("code", "plain text"),
      b("paragraph", "next")}},
    {"colon_heading_example_does_not_make_code",
     "Example:\nplain",
     {b("h2", "Example", true), b("paragraph", "plain")}},
    {"log_messages_line_is_code", "Log Messages: started", {b("code", "Log Messages: started")}},
    {"paragraph_line_cleanup",
     "**Note** this\n\"quoted\"\nLog: \"x\"",
     {b("paragraph", "Note this quoted Log: \"x")},
     DEFAULT_HEADERS,
     {}},
    // "^" and plain text match by a prefix test; anything else stays an expression.
    {"literal_and_expression_patterns",
     "** Bold: one\n** ** again\na-c two\nabc three\n7 four\nd four",
     {b("h1", " Bold: one", true), b("h1", " ** again", true), b("h2", " two", true),
      b("h2", " three", true), b("h3", " four", true), b("paragraph", "d four")},
     {QStringLiteral("^\\*\\* "), QStringLiteral("^a.c "), QStringLiteral("^\\d")}},
    {"digit_patterns_take_any_decimal_digit_and_optional_ones_none",
     "x item\n\u0663. item",
     {b("list", "item"), b("list", "\u0663. item", false, 0, true)},
     DEFAULT_HEADERS,
     {QStringLiteral("^\\d?x"), QStringLiteral("^\\d+\\. ")}},
    {"empty_header_field_makes_every_line_a_heading",
     "plain line",
     {b("h1", "plain line", true)},
     {QString()}},
    {"empty_bullet_field_makes_every_line_an_item",
     "plain (#frag) line",
     {b("list", "plain  line")},
     {},
     {QStringLiteral(" ")}},
    {"empty_lists_switch_rules_off",
     "- dash\n# Title",
     {b("list", "dash", false, 1), b("h1", "Title", true)},
     {},
     {}},
};

// Each test is named after its row, so one row can be picked with a filter. GoogleTest wants these
// names unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Lines, ClassifierTable, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// The colon counts towards the length: 78 letters and a colon are 79 characters and make a
// heading, while 79 letters and a colon are 80 and do not.
TEST(Classifier, ColonHeadingNeedsFewerThan80Characters) {
    const QString fits = QString(78, QLatin1Char('a')) + QLatin1Char(':');
    const QString too_long = QString(79, QLatin1Char('a')) + QLatin1Char(':');
    // Each colon line is followed by an "x" line because a colon line that ends the text stays a
    // paragraph whatever its length, as "Last:" does in the table.
    const auto blocks =
        classify_lines(fits + QStringLiteral("\nx\n") + too_long + QStringLiteral("\nx"),
                       DEFAULT_HEADERS, DEFAULT_BULLETS);
    // The heading loses its colon. The line that is too long keeps it and runs together with both
    // of its neighbours into one paragraph.
    const std::vector<ContentBlock> expected = {
        {QStringLiteral("h3"), QString(78, QLatin1Char('a')), true, 0, false},
        {QStringLiteral("paragraph"), QStringLiteral("x ") + too_long + QStringLiteral(" x"), false,
         0, false}};
    EXPECT_EQ(blocks, expected);
}

// This limit includes 80 itself, unlike the one for colon headings. Both pattern lists are empty,
// so only the built-in capitals rule can make the heading.
TEST(Classifier, CapitalsHeadingAtMost80Characters) {
    const QString ok = QString(80, QLatin1Char('A'));
    const QString too_long = QString(81, QLatin1Char('A'));
    const auto blocks = classify_lines(ok + QLatin1Char('\n') + too_long, {}, {});
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].type, QLatin1String("h3"));
    EXPECT_EQ(blocks[1].type, QLatin1String("paragraph"));
}

// Patterns are not checked up front: "([" throws only once a line gets as far as trying it, as
// "plain" does after failing to match "^# ".
TEST(Classifier, InvalidPatternFailsOnlyWhenTried) {
    const QStringList bad = {QStringLiteral("^# "), QStringLiteral("([")};
    // The second pattern is never tried when the first matches every line that reaches it.
    EXPECT_NO_THROW(classify_lines(QStringLiteral("# a"), bad, {}));
    EXPECT_THROW(classify_lines(QStringLiteral("plain"), bad, {}), PatternError);
}

// Nested repetition over lines of "aaa...b" backtracks exponentially: each line
// is bounded, and the first line where a pattern gives up fails the file with
// the pattern named, whichever rule and whichever step (matching or removal)
// runs into it. Sound patterns on long lines stay well inside the bound.
TEST(Classifier, PatternThatBacktracksCatastrophicallyGivesUpAndIsNamed) {
    // A run of 40 letters can be split into groups for (a+)+ in 2^39 ways, and the closing "b"
    // makes every one of them miss the "$".
    const QString hostile = QString(40, QLatin1Char('a')) + QLatin1Char('b');
    const QString text = QStringLiteral("intro\n") + hostile + QLatin1Char('\n') + hostile;
    struct Case {
        QStringList headers;
        QStringList bullets;
        QString pattern;
    };
    // The first pattern has spaces around it and the expected name has none, since patterns are
    // trimmed before use. In the second row "^-" is tried without trouble first, so the error must
    // name the pattern that gave up and not simply the first in the list.
    const Case cases[] = {
        {{QStringLiteral(" (a+)+$ ")}, {}, QStringLiteral("(a+)+$")},
        {{}, {QStringLiteral("^-"), QStringLiteral("(a|aa)+$")}, QStringLiteral("(a|aa)+$")},
        // The user cannot lift the bound with a setting of the pattern's own.
        {{QStringLiteral("(*LIMIT_MATCH=100000000)(a+)+$")},
         {},
         QStringLiteral("(*LIMIT_MATCH=100000000)(a+)+$")},
        // Matches at the start of the line, then gives up while its matches are removed.
        {{QStringLiteral("^a|(a+)+$")}, {}, QStringLiteral("^a|(a+)+$")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern.toStdString());
        try {
            classify_lines(text, c.headers, c.bullets);
            ADD_FAILURE() << "no error";
        } catch (const PatternError& e) {
            const QString message = QString::fromUtf8(e.what());
            // Only the start of the message and the word "backtracking" are fixed here; the line
            // number is left open.
            EXPECT_TRUE(message.startsWith("pattern '" + c.pattern + "' gave up on line "))
                << e.what();
            EXPECT_TRUE(message.contains("backtracking")) << e.what();
        }
    }
    // Length alone must not trip the bound: ".*" runs to the end of 200,004 characters and has to
    // step back only three to match "end".
    const QString long_line = QString(200000, QLatin1Char('x')) + QStringLiteral(" end");
    const auto blocks = classify_lines(long_line, {QStringLiteral(".*end$")}, {});
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].type, QLatin1String("h1"));
    EXPECT_TRUE(blocks[0].text.isEmpty()) << "the whole line was the match";
}

// An empty string means that the pattern compiles. Position 3 is the end of the three-character
// "a(b", where the parenthesis is missed; the words before it are the regular expression library's
// own, not this program's.
TEST(Classifier, PatternErrorNamesThePatternAndPosition) {
    EXPECT_EQ(pattern_error(QStringLiteral("^# ")), QString());
    EXPECT_EQ(pattern_error(QStringLiteral("a(b")),
              QStringLiteral("invalid regular expression 'a(b': missing closing parenthesis at "
                             "position 3"));
}

} // namespace
