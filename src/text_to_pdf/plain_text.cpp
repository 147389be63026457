/*
 * Trims, measures and cuts text for the PDF conversion, working on UTF-16 units and joining
 * surrogate pairs where a whole character matters. White space is tested through one function
 * throughout, so trimming and word splitting agree on where a word ends. Decoding and validation
 * are handed to the shared routines in common. The functions keep no state and leave their
 * arguments unchanged.
 */
#include "text_to_pdf/plain_text.h"

#include "common/text_decoding.h"

namespace vantrel::text {

namespace {
bool is_space(char16_t c) {
    return is_unicode_space(c);
}
} // namespace

QString trimmed(const QString& s) {
    qsizetype begin = 0;
    qsizetype end = s.size();
    // In an all-blank string this loop takes `begin` up to `end`, so the next one does nothing and
    // the result is empty.
    while (begin < end && is_space(s[begin].unicode()))
        ++begin;
    while (end > begin && is_space(s[end - 1].unicode()))
        --end;
    return begin == 0 && end == s.size() ? s : s.mid(begin, end - begin);
}

QString right_trimmed(const QString& s) {
    qsizetype end = s.size();
    while (end > 0 && is_space(s[end - 1].unicode()))
        --end;
    return end == s.size() ? s : s.left(end);
}

int leading_space(const QString& s) {
    int n = 0;
    while (n < s.size() && is_space(s[n].unicode()))
        ++n;
    return n;
}

int length(const QString& s) {
    int n = 0;
    // A low surrogate is skipped only right after a high one, so a letter and an emoji (three
    // units) count 2, while a stray half still counts as one.
    for (qsizetype i = 0; i < s.size(); ++i)
        if (!(s[i].isLowSurrogate() && i > 0 && s[i - 1].isHighSurrogate()))
            ++n;
    return n;
}

bool in_capitals(const QString& s) {
    bool upper = false;
    for (qsizetype i = 0; i < s.size(); ++i) {
        char32_t cp = s[i].unicode();
        // Halves of a pair have a category of their own, so they are joined first; otherwise the
        // case of letters beyond U+FFFF would go unseen.
        if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(s[i], s[i + 1]);
            ++i;
        }
        switch (QChar::category(cp)) {
        case QChar::Letter_Uppercase:
            upper = true;
            break;
        case QChar::Letter_Lowercase:
        case QChar::Letter_Titlecase:
            return false;
        // Digits, punctuation and caseless letters decide nothing: "A-1" is in capitals, "123" is
        // not.
        default:
            break;
        }
    }
    return upper;
}

QStringList split_lines(const QString& s) {
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = s[i].unicode();
        if (c != u'\n' && c != u'\r')
            continue;
        lines << s.mid(start, i - start);
        // In "a\r\nb" the CR ends "a" and the LF is stepped over here; without that, an empty line
        // would appear between "a" and "b".
        if (c == u'\r' && i + 1 < n && s[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines << s.mid(start);
    return lines;
}

QStringList split_words(const QString& s) {
    QStringList words;
    for_each_word(s, [&](QStringView word) { words << word.toString(); });
    return words;
}

QString decode_utf8_lossy(const QByteArray& bytes) {
    return vantrel::decode_utf8_lossy(bytes, false);
}

bool is_valid_utf8(const QByteArray& bytes) {
    return valid_utf8_prefix(bytes.constData(), bytes.size()) == bytes.size();
}

} // namespace vantrel::text
