/*
 * Drives Find, Next, Previous, Replace and Replace All on a real text area and reads the results
 * back from the labels, message boxes and highlight tag. A search fills the match list and makes
 * the first match current; stepping moves through that list, while both replace commands change
 * the text and refresh the matches. The tests therefore check text, label and undo history
 * together after each command.
 */
#include "file_editor/file_editor_tab.h"
#include "file_editor/text_area_widget.h"
#include "support/app_fixture.h"

#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

using namespace vantrel;
using vantrel::testing::AppFixture;

namespace {

struct FindFixture : AppFixture {
    FileEditorState& s = *app->file_editor;
    // Initialised from s, so it must stay declared after it.
    TextAreaWidget* area = s.content_text;

    // Sets both entries, so leaving out the replacement empties that entry instead of keeping the
    // previous test step's value.
    void search(const QString& needle, const QString& replacement = QString()) {
        s.find_entry->setText(needle);
        s.replace_entry->setText(replacement);
        find_text(*app);
    }
    QString label() const { return s.match_label->text(); }
    int highlighted_line() const {
        for (int line = 1; line <= area->line_count(); ++line)
            for (int col = 0; col < 20; ++col)
                if (area->has_tag(MarkTag::Highlight, {line, col}))
                    return line * 100 + col;
        return -1;
    }
};

} // namespace

TEST(FindTab, FindsStepsWithWrapAroundAndKeepsMatchesOnEmptyEntry) {
    FindFixture f;
    // The matches of "aa" start at 1.0, 1.2 and 2.3; "AA" does not count, nor does the overlapping
    // start at 1.1.
    f.area->load_text(QStringLiteral("aaaa\nAA aa\n"));
    f.search(QStringLiteral("aa"));
    EXPECT_EQ(f.s.find_matches.size(), 3u) << "case-sensitive, non-overlapping";
    EXPECT_EQ(f.label(), "Match 1 of 3");
    EXPECT_EQ(f.highlighted_line(), 100);
    find_next(*f.app);
    EXPECT_EQ(f.highlighted_line(), 102);
    find_next(*f.app);
    find_next(*f.app);
    EXPECT_EQ(f.label(), "Match 1 of 3") << "Next after the last goes to the first";
    find_previous(*f.app);
    EXPECT_EQ(f.label(), "Match 3 of 3");
    EXPECT_EQ(f.highlighted_line(), 203);

    // An empty entry resets the label but leaves the earlier matches and highlight alone.
    f.search(QString());
    EXPECT_EQ(f.desktop.boxes().back().message, "Please enter text to find.");
    EXPECT_EQ(f.label(), "No search performed");
    EXPECT_EQ(f.s.find_matches.size(), 3u);
    EXPECT_EQ(f.highlighted_line(), 203);

    f.search(QStringLiteral("b"));
    EXPECT_EQ(f.desktop.boxes().back().kind + f.desktop.boxes().back().title +
                  f.desktop.boxes().back().message,
              "infoFindNo matches found.");
    EXPECT_EQ(f.label(), "No matches found");
    EXPECT_EQ(f.s.current_match_index, -1);
    EXPECT_EQ(f.s.editor_status_label->text(), "Ready") << "find writes no status";
}

TEST(FindTab, ReplaceSearchesAgainFromTheTop) {
    FindFixture f;
    f.area->load_text(QStringLiteral("cat cat\ncat\n"));
    f.search(QStringLiteral("cat"), QStringLiteral("a cat"));
    // Makes the second occurrence current, so the replacement below must leave the first "cat" as
    // it is. The inserted "a cat" contains the needle again, hence still three matches.
    find_next(*f.app);
    replace_text(*f.app);
    EXPECT_EQ(f.area->text(), "cat a cat\ncat\n");
    EXPECT_EQ(f.label(), "Match 1 of 3") << "the first occurrence is current again";

    f.search(QStringLiteral("cat"), QString());
    // Three calls remove the three occurrences; the fourth finds nothing and adds no undo step, as
    // the single undo below brings back the last "cat".
    for (int i = 0; i < 4; ++i)
        replace_text(*f.app);
    EXPECT_EQ(f.area->text(), " a \n\n");
    EXPECT_EQ(f.desktop.boxes().back().message, "No matches found.");
    EXPECT_EQ(f.label(), "No matches found");
    f.area->undo();
    EXPECT_EQ(f.area->text(), " a \ncat\n") << "each Replace is one undo step";
}

TEST(FindTab, ReplaceAllRewritesEvenWithoutOccurrences) {
    FindFixture f;
    f.area->load_text(QStringLiteral("aaaa b\n"));
    f.area->add_tag(MarkTag::MethodHighlight, {1, 0}, {2, 0});
    f.area->add_tag(MarkTag::Sel, {1, 0}, {1, 2});
    f.search(QStringLiteral("aa"), QStringLiteral("x"));
    replace_all(*f.app);
    EXPECT_EQ(f.area->text(), "xx b\n");
    EXPECT_EQ(f.label(), "No matches found");
    EXPECT_EQ(f.s.editor_status_label->text(), "Replaced 2 occurrence(s)");
    EXPECT_TRUE(f.s.find_matches.empty());

    f.area->add_tag(MarkTag::MethodHighlight, {1, 0}, {2, 0});
    // With no occurrence the text stays equal but is still written anew, which drops the tag just
    // added. That is why it takes two undos to reach "aaaa b".
    f.s.find_entry->setText(QStringLiteral("zzz"));
    replace_all(*f.app);
    EXPECT_EQ(f.area->text(), "xx b\n");
    EXPECT_FALSE(f.area->has_tag(MarkTag::MethodHighlight, {1, 0}));
    EXPECT_EQ(f.s.editor_status_label->text(), "Replaced 0 occurrence(s)");
    EXPECT_TRUE(f.area->occupied_ranges().empty());
    f.area->undo();
    EXPECT_EQ(f.area->text(), "xx b\n") << "the rewrite without occurrences is a step too";
    f.area->undo();
    EXPECT_EQ(f.area->text(), "aaaa b\n");
}
