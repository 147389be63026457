#pragma once

#include <QString>
#include <QStringList>

namespace vantrel {

// The pattern fields' values when a tab opens (Files to Text and Text to PDF keep
// separate fields with these defaults).
inline const QString DEFAULT_HEADER_PATTERNS = QStringLiteral("^# ,^## ,^### ");
inline const QString DEFAULT_BULLET_PATTERNS = QStringLiteral("^-,^\\*,^\\d+\\. ");

// A pattern field's text split at every comma, untrimmed: spaces belong to the
// patterns, and "" gives one empty pattern.
QStringList split_patterns(const QString& text);

} // namespace vantrel
