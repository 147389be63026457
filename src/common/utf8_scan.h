#pragma once

// Without Qt: the small vantrel program checks its output with it too.
#include <cstddef>

namespace vantrel {

// Length of the longest prefix of `data` made of complete, valid UTF-8 characters
// (no overlong forms, surrogates or values above U+10FFFF). `incomplete_tail` tells
// whether the bytes after it are only the valid start of a cut-off character.
std::ptrdiff_t valid_utf8_prefix(const char* data, std::ptrdiff_t size,
                                 bool* incomplete_tail = nullptr);

} // namespace vantrel
