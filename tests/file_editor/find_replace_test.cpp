/*
 * Checks the literal search and the match label, turning each range into "start-end" text so a
 * whole result list compares at once.
 */
#include "file_editor/find_replace.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace vantrel;

TEST(FindReplace, CollectsLiteralCaseSensitiveNonOverlappingMatches) {
    auto starts = [](const QString& text, const QString& needle) {
        QStringList out;
        for (const TextRange& m : find_all(text, needle))
            out << m.first.to_string() + "-" + m.second.to_string();
        return out;
    };
    EXPECT_EQ(starts(QStringLiteral("aaaa"), QStringLiteral("aa")),
              QStringList({"1.0-1.2", "1.2-1.4"}));
    EXPECT_EQ(starts(QStringLiteral("Word word"), QStringLiteral("Word")),
              QStringList({"1.0-1.4"}));
    // Columns count code points: the emoji takes two UTF-16 units but one column, so the "x" after
    // it is at 1.1.
    EXPECT_EQ(starts(QStringLiteral("😀x.\nx😀x"), QStringLiteral("x")),
              QStringList({"1.1-1.2", "2.0-2.1", "2.2-2.3"}));
    EXPECT_EQ(starts(QStringLiteral("a.b"), QStringLiteral(".*")), QStringList());
    EXPECT_EQ(starts(QStringLiteral("ab"), QString()), QStringList());
    EXPECT_EQ(match_label_text(1, 3), "Match 2 of 3");
}
