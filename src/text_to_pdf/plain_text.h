#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include "common/text_decoding.h"

// Text helpers with one notion of white space: is_unicode_space (common/text_decoding.h),
// which includes the separators U+001C..U+001F that QChar::isSpace leaves out.
namespace vantrel::text {

QString trimmed(const QString& s);
QString right_trimmed(const QString& s);
// Number of white-space characters at the start of `s`.
int leading_space(const QString& s);
// Length in code points, a surrogate pair counting once.
int length(const QString& s);
// At least one upper-case letter and no lower-case or title-case letter.
bool in_capitals(const QString& s);
// Cuts at LF, CR LF or CR; a line end at the very end opens no further line.
QStringList split_lines(const QString& s);
// Calls `take` with each word of `s` (a QStringView), split at runs of white space.
template <typename Take>
void for_each_word(QStringView s, Take take) {
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (i < n) {
        while (i < n && is_unicode_space(s[i].unicode()))
            ++i;
        const qsizetype start = i;
        while (i < n && !is_unicode_space(s[i].unicode()))
            ++i;
        if (i > start)
            take(s.mid(start, i - start));
    }
}
// The words of `s`, split at runs of white space.
QStringList split_words(const QString& s);
// UTF-8 with each invalid sequence replaced by U+FFFD; line ends and a byte-order
// mark are kept.
QString decode_utf8_lossy(const QByteArray& bytes);
// True when all of `bytes` is valid UTF-8.
bool is_valid_utf8(const QByteArray& bytes);

} // namespace vantrel::text
