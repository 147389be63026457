#pragma once

#include "file_editor/editor_file_codec.h"

#include <QString>

#include <optional>
#include <vector>

namespace vantrel {

struct SplitText {
    QString text; // every line break as LF
    std::vector<LineEnding> endings;
};

// Reads CR LF, CR, LF and the characters the text area takes as line breaks.
SplitText split_line_endings(QString raw);

// The text with each LF written as the ending at its index.
QString join_line_endings(const QString& text, const std::vector<LineEnding>& endings);

// The endings of `text`'s line breaks when `base` had `base_endings`: lines found
// unchanged in `base` keep theirs, a changed line takes that of the line it
// replaced, an inserted line that of the line before it; `fallback` where there is
// none of these.
std::vector<LineEnding> carry_line_endings(const QString& base,
                                           const std::vector<LineEnding>& base_endings,
                                           const QString& text, LineEnding fallback);

// The pairs (i, j) of equal entries of `a` and `b` in a shortest edit script, in
// order; none when it takes more than `max_edits` insertions and deletions.
std::optional<std::vector<std::pair<int, int>>>
matching_lines(const std::vector<QStringView>& a, const std::vector<QStringView>& b, int max_edits);

} // namespace vantrel
