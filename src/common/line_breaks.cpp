/*
 * Finds where text may be cut when spaces don't help: line breaks inside a word of a script
 * written without spaces, and the ends of user-visible characters. Both functions run a per-thread
 * ICU break iterator over the text and return offsets in UTF-16 units, in ascending order. If ICU
 * fails, the first returns no breaks and the second falls back to code points.
 */
#include "common/line_breaks.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>

namespace vantrel::pdf {

namespace {

// One iterator of each kind per thread: opening one loads ICU's rules.
class Iterator {
public:
    explicit Iterator(UBreakIteratorType type) {
        UErrorCode error = U_ZERO_ERROR;
        it_ = ubrk_open(type, "", nullptr, 0, &error);
        if (U_FAILURE(error))
            it_ = nullptr;
    }
    ~Iterator() {
        if (it_)
            ubrk_close(it_);
    }
    Iterator(const Iterator&) = delete;
    Iterator& operator=(const Iterator&) = delete;

    // Boundaries of `text` after its start, or empty when ICU has none to give.
    std::vector<qsizetype> boundaries(QStringView text) {
        std::vector<qsizetype> out;
        if (!it_)
            return out;
        UErrorCode error = U_ZERO_ERROR;
        // The iterator refers to the text without copying it, so the walk must finish before the
        // caller's view goes away.
        ubrk_setText(it_, reinterpret_cast<const UChar*>(text.utf16()),
                     static_cast<int32_t>(text.size()), &error);
        if (U_FAILURE(error))
            return out;
        for (int32_t at = ubrk_next(it_); at != UBRK_DONE; at = ubrk_next(it_))
            out.push_back(at);
        return out;
    }

private:
    UBreakIterator* it_ = nullptr;
};

// Line-break classes of scripts written without spaces between words.
bool breaks_without_space(UChar32 cp) {
    // Complex context takes in Thai and similar scripts; the H and J classes are Hangul syllables
    // and jamo.
    switch (u_getIntPropertyValue(cp, UCHAR_LINE_BREAK)) {
    case U_LB_IDEOGRAPHIC:
    case U_LB_COMPLEX_CONTEXT:
    case U_LB_CONDITIONAL_JAPANESE_STARTER:
    case U_LB_H2:
    case U_LB_H3:
    case U_LB_JL:
    case U_LB_JV:
    case U_LB_JT:
        return true;
    default:
        return false;
    }
}

// Needs at >= 1. A surrogate pair is joined to one code point; a lone surrogate is returned as it
// is.
UChar32 before(QStringView text, qsizetype at) {
    UChar32 cp = text[at - 1].unicode();
    if (QChar::isLowSurrogate(cp) && at >= 2 && text[at - 2].isHighSurrogate())
        cp = static_cast<UChar32>(QChar::surrogateToUcs4(text[at - 2], text[at - 1]));
    return cp;
}

// Needs at < text.size().
UChar32 after(QStringView text, qsizetype at) {
    UChar32 cp = text[at].unicode();
    if (QChar::isHighSurrogate(cp) && at + 1 < text.size() && text[at + 1].isLowSurrogate())
        cp = static_cast<UChar32>(QChar::surrogateToUcs4(text[at], text[at + 1]));
    return cp;
}

} // namespace

std::vector<qsizetype> breaks_inside_word(QStringView word) {
    // The scripts in question all lie at U+0E00 and beyond.
    bool candidate = false;
    // Spares most Western text the ICU call. Surrogates lie above the limit too, so ideographs
    // outside the basic plane also pass.
    for (const QChar c : word)
        if (c.unicode() >= 0x0E00) {
            candidate = true;
            break;
        }
    if (!candidate)
        return {};
    thread_local Iterator lines(UBRK_LINE);
    std::vector<qsizetype> out;
    // ICU also offers breaks such as the one after a hyphen; those are dropped unless a neighbour
    // is of a listed class. In "漢foo-bar" the boundary at 1 is kept, 5 is dropped and 8 is the end
    // of the word.
    for (const qsizetype at : lines.boundaries(word))
        if (at > 0 && at < word.size() &&
            (breaks_without_space(before(word, at)) || breaks_without_space(after(word, at))))
            out.push_back(at);
    return out;
}

std::vector<qsizetype> character_ends(QStringView text) {
    thread_local Iterator characters(UBRK_CHARACTER);
    std::vector<qsizetype> out = characters.boundaries(text);
    if (out.empty() || out.back() != text.size()) {
        // Without ICU: code points.
        out.clear();
        // Each unit ends a character except a high surrogate followed by its low one: "a" and then
        // an emoji of two units give 1 and 3. Empty text gives an empty list.
        for (qsizetype i = 0; i < text.size(); ++i)
            if (!(text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()))
                out.push_back(i + 1);
    }
    return out;
}

} // namespace vantrel::pdf
