#include "file_editor/method_editing.h"

namespace vantrel {

TextRange method_range(const MethodSpan& span) {
    return {{span.start_line, 0}, {span.end_line + 1, 0}};
}

QString method_entry_text(const MethodSpan& span) {
    return QStringLiteral("%1 (Lines %2-%3)")
        .arg(span.name)
        .arg(span.start_line)
        .arg(span.end_line);
}

} // namespace vantrel
