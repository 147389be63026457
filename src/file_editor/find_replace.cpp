/*
 * Finds a literal text as line and column positions and words the label that counts the matches.
 */
#include "file_editor/find_replace.h"

namespace vantrel {

std::vector<TextRange> find_all(const QString& text, const QString& needle) {
    std::vector<TextRange> matches;
    if (needle.isEmpty())
        return matches;
    // Positions are tracked along the text instead of recounted from the start.
    TextPosition at{1, 0};
    int scanned = 0;
    // Lines count from 1 and columns from 0, with a surrogate pair as one column. The scan only
    // moves forward, so indexes must come in ascending order.
    auto advance_to = [&](int index) {
        for (; scanned < index; ++scanned) {
            const QChar c = text.at(scanned);
            if (c == u'\n') {
                ++at.line;
                at.column = 0;
            } else if (!c.isLowSurrogate() || scanned == 0 ||
                       !text.at(scanned - 1).isHighSurrogate()) {
                ++at.column;
            }
        }
        return at;
    };
    for (qsizetype i = text.indexOf(needle); i >= 0; i = text.indexOf(needle, i)) {
        const TextPosition start = advance_to(int(i));
        const TextPosition end = advance_to(int(i + needle.size()));
        matches.push_back({start, end});
        // Stepping over the whole match keeps matches apart: "aa" is found once in "aaa".
        i += needle.size();
    }
    return matches;
}

QString match_label_text(int index, int count) {
    return QStringLiteral("Match %1 of %2").arg(index + 1).arg(count);
}

} // namespace vantrel
