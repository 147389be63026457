#pragma once

#include <QString>

namespace vantrel {

// How both PDF tools report a finished conversion whose output has a warning (the
// characters no installed font has, drawn as "?"): the tab's status line shows the
// warning under the summary, standard error and the job log carry warning_line.
inline QString summary_with_warning(const QString& summary, const QString& warning) {
    return warning.isEmpty() ? summary : summary + QLatin1Char('\n') + warning;
}

inline QString warning_line(const QString& warning) {
    return QStringLiteral("Warning: ") + warning;
}

} // namespace vantrel
