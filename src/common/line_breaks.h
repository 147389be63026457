#pragma once

#include <QStringView>

#include <vector>

namespace vantrel::pdf {

// Places inside `word` (text without white space) where a line may break although
// no space is there: next to characters of scripts written without spaces between
// words (Chinese, Japanese, Korean syllables, Thai, Lao, Khmer, ...), where ICU's
// line breaking allows it. Offsets in UTF-16 units, rising, none at either end.
// Empty for words in other scripts, so their lines break only at spaces.
std::vector<qsizetype> breaks_inside_word(QStringView word);

// Ends of the user-perceived characters of `text` (a letter with its marks, an emoji
// sequence, a flag), rising, the last one text.size(). Lines cut at these keep
// every character whole.
std::vector<qsizetype> character_ends(QStringView text);

} // namespace vantrel::pdf
