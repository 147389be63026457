/*
 * Prepares text for the PDF writer in the forms cairo accepts. cairo_utf8 is the base step: it
 * replaces noncharacters before encoding, and both quoted and uri_for_pdf_string build their
 * escaping on its bytes. to_utf8 encodes by hand instead, because it also records where each
 * UTF-16 index lands in the output. describe turns the record of undrawable characters into one
 * message. Nothing here keeps state between calls.
 */
#include "common/pdf_strings.h"

#include "common/pdf_document.h"

#include <QStringList>

namespace vantrel::pdf {

// Masking with 0xFFFE ignores the plane and the lowest bit, so the last two code points of all
// planes match: 0x1FFFF & 0xFFFE is 0xFFFE.
bool is_noncharacter(char32_t cp) {
    return (cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE;
}

// Works on a copy and looks at surrogate pairs as one code point. A pair that is a noncharacter
// shrinks to a single U+FFFD, so the result may have fewer UTF-16 units than `text`.
QByteArray cairo_utf8(const QString& text) {
    QString clean = text;
    for (qsizetype i = 0; i < clean.size(); ++i)
        if (!clean[i].isSurrogate() && is_noncharacter(clean[i].unicode()))
            clean[i] = QChar(0xFFFD);
        else if (clean[i].isHighSurrogate() && i + 1 < clean.size() &&
                 is_noncharacter(QChar::surrogateToUcs4(clean[i], clean[i + 1])))
            clean.replace(i, 2, QChar(0xFFFD));
    return clean.toUtf8();
}

std::string quoted(const QString& value) {
    std::string out = "'";
    for (const char c : cairo_utf8(value)) {
        // Testing single bytes is enough: in UTF-8 the bytes of a multi-byte character are all
        // 0x80 or above and cannot look like a quote or backslash.
        if (c == '\'' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "'";
}

QString uri_for_pdf_string(const QString& uri) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    QString out;
    for (const char byte : cairo_utf8(uri)) {
        const auto c = static_cast<unsigned char>(byte);
        // A space becomes %20 and U+00E9 becomes %C3%A9. '%' itself passes through, so an address
        // that is already percent-encoded is not encoded twice.
        if (c <= 0x20 || c >= 0x7f) {
            out += QLatin1Char('%');
            out += QLatin1Char(HEX[c >> 4]);
            out += QLatin1Char(HEX[c & 15]);
            continue;
        }
        if (c == '(' || c == ')' || c == '\\')
            out += QLatin1Char('\\');
        out += QLatin1Char(char(c));
    }
    return out;
}

// Needs start <= end <= text.size(). `out` and `offset` are overwritten, so a caller can reuse
// their memory.
void to_utf8(QStringView text, unsigned start, unsigned end, std::string& out,
             std::vector<unsigned>& offset) {
    out.clear();
    // One entry more than there are units: the last holds the total byte length, so the bytes of
    // unit i run up to the next entry.
    offset.assign(end - start + 1, 0);
    for (unsigned i = start; i < end; ++i) {
        offset[i - start] = static_cast<unsigned>(out.size());
        char32_t cp = text[i].unicode();
        if (QChar::isHighSurrogate(cp) && i + 1 < end && text[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
            // Both halves of a pair get the offset where its four bytes begin. For "a" and U+1F600
            // the offsets are 0, 1, 1 and the end, 5.
            offset[i - start] = static_cast<unsigned>(out.size());
        } else if (QChar::isSurrogate(cp)) {
            cp = 0xFFFD;
        }
        // The copied text gets U+FFFD for a noncharacter; the glyph stays.
        if (is_noncharacter(cp))
            cp = 0xFFFD;
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    offset[end - start] = static_cast<unsigned>(out.size());
}

namespace {

constexpr size_t MAX_NAMED_MISSING = 100;

} // namespace

QString describe(const MissingCharacters& missing) {
    QStringList names;
    for (const char32_t cp : missing.code_points) {
        // Checked before adding, so 103 distinct characters give 100 names and then "and 3 more".
        if (names.size() == static_cast<qsizetype>(MAX_NAMED_MISSING)) {
            names << QStringLiteral("and %1 more")
                         .arg(missing.code_points.size() - MAX_NAMED_MISSING);
            break;
        }
        QString name = QStringLiteral("U+%1").arg(QString::number(static_cast<uint>(cp), 16)
                                                      .toUpper()
                                                      .rightJustified(4, QLatin1Char('0')));
        const QChar::Category category = QChar::category(cp);
        // Unprintable characters and spaces are given by number alone, as showing them would tell
        // the reader nothing.
        if (QChar::isPrint(cp) && category != QChar::Separator_Space)
            name += QStringLiteral(" (%1)").arg(QString::fromUcs4(&cp, 1));
        names << name;
    }
    const QString what = missing.count == 1 ? QStringLiteral("1 character had")
                                            : QStringLiteral("%1 characters (%2 distinct) had")
                                                  .arg(missing.count)
                                                  .arg(missing.code_points.size());
    // All three values go into one arg() call, which does not look for place markers inside the
    // inserted text, so a name containing '%' stays intact.
    return QStringLiteral("%1 no font and %2 drawn as \"?\": %3")
        .arg(what, missing.count == 1 ? QStringLiteral("was") : QStringLiteral("were"),
             names.join(QLatin1String(", ")));
}

} // namespace vantrel::pdf
