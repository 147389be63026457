#include "common/pattern_list.h"

namespace vantrel {

QStringList split_patterns(const QString& text) {
    return text.split(QLatin1Char(','));
}

} // namespace vantrel
