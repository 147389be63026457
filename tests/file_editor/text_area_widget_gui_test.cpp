/*
 * Drives a real text area widget through loading, editing, tagging and token colouring. Positions
 * are a one-based line and a zero-based column in code points, while indexes and occupied ranges
 * are in UTF-16 units, so the tests convert between both. The last test holds the static
 * predictions about a text against what a widget really does with it.
 */
#include "file_editor/text_area_widget.h"

#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace vantrel;

TEST(TextAreaWidget, PositionsCountCodePointsAndEditsAreSingleUndoSteps) {
    TextAreaWidget area;
    area.load_text(QStringLiteral("a😀b\u00a0\n😀x\n"));
    EXPECT_EQ(area.text(), QStringLiteral("a😀b\u00a0\n😀x\n")) << "no-break space kept";
    EXPECT_EQ(area.line_count(), 3);
    EXPECT_EQ(area.index_of({1, 2}), 3);
    // Line one takes six units (the emoji two, the line break one) and the emoji opening line two
    // takes two more, giving 8.
    EXPECT_EQ(area.index_of({2, 1}), 8);
    EXPECT_EQ(area.position_of(8), TextPosition({2, 1}));
    EXPECT_EQ(area.end_position(), TextPosition({3, 0}));
    EXPECT_EQ(area.index_of({9, 0}), area.text().size());
    EXPECT_EQ(area.text_between({1, 1}, {2, 1}), QStringLiteral("😀b\u00a0\n😀"));
    EXPECT_EQ(area.line_indentation(2), 0);
    EXPECT_TRUE(area.is_modified()) << "a load is a change like any other";

    area.replace_range({2, 0}, {3, 0}, QStringLiteral("one\ntwo\n"));
    EXPECT_EQ(area.text(), QStringLiteral("a😀b\u00a0\none\ntwo\n"));
    area.undo();
    EXPECT_EQ(area.text(), QStringLiteral("a😀b\u00a0\n😀x\n"));
    EXPECT_TRUE(area.is_modified()) << "undoing does not clear the flag";
    area.redo();
    // The redo must come first: with the history dropped, the next undo has nothing to take back
    // and the redone text stays.
    area.clear_undo_history();
    area.undo();
    EXPECT_EQ(area.text(), QStringLiteral("a😀b\u00a0\none\ntwo\n"));
}

TEST(TextAreaWidget, TagsFollowTheTextAndColouringIsNoChange) {
    TextAreaWidget area;
    area.resize(400, 300);
    area.load_text(QStringLiteral("def f():\n    return 1\nx = 2\n"));
    area.add_tag(MarkTag::MethodHighlight, {1, 0}, {3, 0});
    area.add_tag(MarkTag::Sel, {1, 0}, {3, 0});
    area.add_tag(MarkTag::Highlight, {3, 0}, {3, 1});
    EXPECT_TRUE(area.has_tag(MarkTag::MethodHighlight, {2, 4}));
    EXPECT_FALSE(area.has_tag(MarkTag::MethodHighlight, {3, 0}));
    EXPECT_TRUE(area.has_tag(MarkTag::Sel, {1, 0}));
    // The first two lines take 9 and 13 units, hence 22; ranges sharing the same span are listed
    // once per tag, not merged.
    EXPECT_EQ(area.occupied_ranges(), (std::vector<OccupiedRange>{{0, 22}, {0, 22}, {22, 23}}));
    // A replaced range takes its tags with it.
    area.replace_range({1, 0}, {3, 0}, QStringLiteral("pass\n"));
    EXPECT_FALSE(area.has_tag(MarkTag::MethodHighlight, {1, 0}));
    // The tagged "x" moves up from line three to line two, and its tag moves with it.
    EXPECT_TRUE(area.has_tag(MarkTag::Highlight, {2, 0}));
    area.remove_tag(MarkTag::Highlight);
    EXPECT_FALSE(area.has_tag(MarkTag::Highlight, {2, 0}));

    area.load_text(QStringLiteral("if x:\n    y = 1\n"));
    const quint64 revision = area.content_revision();
    area.set_token_kinds(
        resolve_token_kinds(int(area.text().size()), compute_token_spans(area.text())));
    area.show();
    QTest::qWait(1);
    EXPECT_EQ(area.token_kind_at({1, 0}), int(TokenKind::Keyword));
    EXPECT_EQ(area.token_kind_at({2, 6}), int(TokenKind::Operator));
    EXPECT_EQ(area.token_kind_at({2, 4}), 0);
    EXPECT_EQ(area.content_revision(), revision) << "colouring is not an edit";
    // Neither the load nor the colouring may leave an undo step, or this undo would alter the
    // text.
    area.undo();
    EXPECT_EQ(area.text(), QStringLiteral("if x:\n    y = 1\n"));
}

// What the area makes of a text before it holds it: its lines, and whether text()
// gives the text back unchanged.
TEST(TextAreaWidget, KnowsTheLinesOfATextBeforeHoldingIt) {
    struct Case {
        QString text;
        bool kept;
    };
    // A line separator (U+2028) survives the round trip, but a paragraph separator (U+2029) and
    // the noncharacters U+FDD0 and U+FDD1 do not.
    const Case cases[] = {
        {QString(), true},
        {QStringLiteral("a\nb\n"), true},
        {QStringLiteral("a\u2028b"), true},
        {QStringLiteral("a\u2029b\n"), false},
        {QStringLiteral("a%1b%2c").arg(QChar(0xFDD0), QChar(0xFDD1)), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        TextAreaWidget area;
        area.load_text(c.text, [&area] { EXPECT_EQ(area.text(), QString()) << "emptied first"; });
        EXPECT_EQ(TextAreaWidget::line_count_of(c.text), area.line_count());
        EXPECT_EQ(TextAreaWidget::keeps_as_given(c.text), area.text() == c.text);
        EXPECT_EQ(TextAreaWidget::keeps_as_given(c.text), c.kept);
    }
}
