#pragma once

#include <QString>
#include <QStringList>

#include <stdexcept>

namespace vantrel {

// The pattern fields' values when a tab opens (Files to Text and Text to PDF keep
// separate fields with these defaults).
inline const QString DEFAULT_HEADER_PATTERNS = QStringLiteral("^# ,^## ,^### ");
inline const QString DEFAULT_BULLET_PATTERNS = QStringLiteral("^-,^\\*,^\\d+\\. ");

// A pattern field's text split at every comma, untrimmed: spaces belong to the
// patterns, and "" gives one empty pattern.
QStringList split_patterns(const QString& text);

// A user pattern that is not a valid regular expression, or that needs too much
// work on a line.
class PatternError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The failure of `pattern` that gave up on line `line` (counted from 0), of `file`
// when one is named: the regular expression library stops a match after a fixed
// amount of backtracking instead of running for hours.
PatternError pattern_gave_up(const QString& pattern, qsizetype line, const QString& file = {});

} // namespace vantrel
