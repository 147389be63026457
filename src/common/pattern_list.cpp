/*
 * Splits a comma-separated pattern field and words the error for a pattern that backtracks too
 * much.
 */
#include "common/pattern_list.h"

namespace vantrel {

QStringList split_patterns(const QString& text) {
    return text.split(QLatin1Char(','));
}

PatternError pattern_gave_up(const QString& pattern, qsizetype line, const QString& file) {
    const QString where = file.isEmpty() ? QString::number(line + 1)
                                         : QStringLiteral("%1 of '%2'").arg(line + 1).arg(file);
    return PatternError(QStringLiteral("pattern '%1' gave up on line %2: it needs too much "
                                       "backtracking (nested repetition such as (a+)+)")
                            .arg(pattern, where)
                            .toStdString());
}

} // namespace vantrel
