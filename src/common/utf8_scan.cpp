/*
 * Walks the bytes once from the start and returns the index at which the first invalid or cut-off
 * character begins, or the full size. Runs of ASCII are skipped by testing the top bits of whole
 * words. Other characters are checked one by one: the lead byte gives the length and the range of
 * the second byte, and i moves on only when the whole character has passed.
 */
#include "common/utf8_scan.h"

#include <cstdint>
#include <cstring>

namespace vantrel {

std::ptrdiff_t valid_utf8_prefix(const char* data, std::ptrdiff_t size, bool* incomplete_tail) {
    const auto* s = reinterpret_cast<const unsigned char*>(data);
    std::ptrdiff_t i = 0;
    if (incomplete_tail)
        *incomplete_tail = false;
    while (i < size) {
        // ASCII 32 bytes at a time, then eight: most source text is all ASCII.
        while (i + 32 <= size) {
            // Copied with memcpy because s + i need not be aligned for 64-bit reads.
            std::uint64_t words[4];
            std::memcpy(words, s + i, 32);
            if ((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ull)
                break;
            i += 32;
        }
        while (i + 8 <= size) {
            std::uint64_t word;
            std::memcpy(&word, s + i, 8);
            if (word & 0x8080808080808080ull)
                break;
            i += 8;
        }
        if (i >= size)
            break;
        const unsigned char b = s[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        int length;
        // Narrowed below for four lead bytes: ED A0 80 would be the surrogate U+D800, so after ED
        // the second byte may reach only 9F.
        unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            if (b == 0xE0)
                low = 0xA0;
            else if (b == 0xED)
                high = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            if (b == 0xF0)
                low = 0x90;
            else if (b == 0xF4)
                high = 0x8F;
        } else {
            return i;
        }
        std::ptrdiff_t k = 1;
        for (; k < length && i + k < size; ++k) {
            const unsigned char c = s[i + k];
            if (k == 1 ? (c < low || c > high) : (c < 0x80 || c > 0xBF))
                return i;
        }
        // The data ended while each byte so far fitted: E2 82 at the end returns the index of E2.
        if (k < length) {
            if (incomplete_tail)
                *incomplete_tail = true;
            return i;
        }
        i += length;
    }
    return i;
}

} // namespace vantrel
