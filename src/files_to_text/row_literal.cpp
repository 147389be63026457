/*
 * Renders doubles, text and bytes as Python-style literals, so that control and unprintable
 * characters never reach the output raw. Text and blobs share one quote rule: the quote is chosen
 * from the whole value before any of it is escaped, because that choice decides which quote
 * character needs a backslash. Text then keeps printable Unicode, while blobs show every byte
 * outside printable ASCII as hex. The functions keep no state between calls.
 */
#include "files_to_text/row_literal.h"

#include <QList>

#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace vantrel {

namespace {

constexpr char HEX[] = "0123456789abcdef";

// Characters kept as they are: printable in Unicode 14.0. Later assignments count as
// unassigned, so the age check pins the table whatever ICU version is linked.
bool printable(char32_t c) {
    if (c < 0x20 || c == 0x7F)
        return false;
    if (c < 0x7F)
        return true;
    UVersionInfo age;
    u_charAge(static_cast<UChar32>(c), age);
    // Version 14.0 passes and 14.1 does not. An unassigned code point has age 0.0, so it passes
    // here and is rejected by its category below.
    if (age[0] > 14 || (age[0] == 14 && age[1] > 0))
        return false;
    switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    // The ASCII space has already returned true, so this only catches others such as U+00A0 or
    // U+3000.
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
        return false;
    default:
        return true;
    }
}

// Writes exactly `digits` hex digits, highest first, keeping leading zeros: 0xE9 with 2 digits
// shifts by 4, then 0, and gives \xe9. Bits above that width are dropped, so the caller picks a
// width that fits.
void append_hex(QString& out, char prefix, char32_t c, int digits) {
    out += QLatin1Char('\\');
    out += QLatin1Char(prefix);
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out += QLatin1Char(HEX[(c >> shift) & 0xF]);
}

// The escape shared by text and bytes below 0x80, or false when the character stays.
bool append_common_escape(QString& out, char32_t c, char quote) {
    switch (c) {
    case '\\':
        out += QLatin1String("\\\\");
        return true;
    case '\t':
        out += QLatin1String("\\t");
        return true;
    case '\n':
        out += QLatin1String("\\n");
        return true;
    case '\r':
        out += QLatin1String("\\r");
        return true;
    default:
        break;
    }
    // Only the enclosing quote is escaped; the other kind stays bare.
    if (c == static_cast<char32_t>(quote)) {
        out += QLatin1Char('\\');
        out += QLatin1Char(quote);
        return true;
    }
    if (c < 0x20 || c == 0x7F) {
        append_hex(out, 'x', c, 2);
        return true;
    }
    return false;
}

// Double quotes are used only when they save escaping: it's gives "it's". With both kinds present
// the apostrophe encloses the text and inner apostrophes are escaped.
char choose_quote(bool has_apostrophe, bool has_double_quote) {
    return has_apostrophe && !has_double_quote ? '"' : '\'';
}

} // namespace

QString real_literal(double value) {
    // Infinity and NaN must leave first: their text has no exponent for the parsing below to find.
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    if (std::isnan(value))
        return QStringLiteral("nan");
    // Shortest round-trip digits in d.ddde±XX form, then laid out by the exponent.
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string sci(buffer, result.ptr);
    const size_t e_pos = sci.find('e');
    const bool negative = sci[0] == '-';
    std::string digits;
    for (size_t i = negative ? 1 : 0; i < e_pos; ++i)
        if (sci[i] != '.')
            digits += sci[i];
    // atoi accepts the sign and leading zeros, so "+03" gives 3.
    const int exponent = std::atoi(sci.c_str() + e_pos + 1);

    std::string out = negative ? "-" : "";
    // Plain notation covers 0.0001 up to just below 1e16; outside it the exponent form is used.
    if (exponent >= -4 && exponent <= 15) {
        if (exponent < 0) {
            // 0.00012 has digits "12" and exponent -4, so three zeros follow the point.
            out += "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
        } else {
            const auto int_len = static_cast<size_t>(exponent + 1);
            if (digits.size() <= int_len) {
                // 1500 has digits "15" and exponent 3: two zeros pad it to four places, and ".0"
                // keeps it distinct from an integer.
                out += digits + std::string(int_len - digits.size(), '0') + ".0";
            } else {
                out += digits.substr(0, int_len) + "." + digits.substr(int_len);
            }
        }
    } else {
        out += digits.substr(0, 1);
        if (digits.size() > 1)
            out += "." + digits.substr(1);
        out += exponent < 0 ? "e-" : "e+";
        const std::string exp_digits = std::to_string(std::abs(exponent));
        // The exponent has at least two digits: 1e-05, 1e+16, 1e+100.
        if (exp_digits.size() < 2)
            out += "0";
        out += exp_digits;
    }
    return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
}

QString text_literal(QStringView text) {
    const char quote = choose_quote(text.contains(u'\''), text.contains(u'"'));
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char(quote);
    // Walks whole code points, so a surrogate pair is judged and escaped as one character.
    for (const char32_t c : text.toUcs4()) {
        if (append_common_escape(out, c, quote))
            continue;
        if (c < 0x80 || printable(c)) {
            if (QChar::requiresSurrogates(c)) {
                out += QChar(QChar::highSurrogate(c));
                out += QChar(QChar::lowSurrogate(c));
            } else {
                out += QChar(static_cast<char16_t>(c));
            }
        } else if (c <= 0xFF) {
            append_hex(out, 'x', c, 2);
        } else if (c <= 0xFFFF) {
            append_hex(out, 'u', c, 4);
        } else {
            append_hex(out, 'U', c, 8);
        }
    }
    out += QLatin1Char(quote);
    return out;
}

// Needs the whole blob, even when it is escaped in pieces: a quote chosen per piece could differ
// from the opening one.
char blob_quote(QByteArrayView bytes) {
    return choose_quote(bytes.contains('\''), bytes.contains('"'));
}

void append_blob_bytes(QString& out, QByteArrayView bytes, char quote) {
    // Escaped into a small ASCII buffer first: blobs can be hundreds of megabytes.
    constexpr qsizetype STEP = 4096;
    // Four characters per byte is the worst case, \xNN, so a full step cannot overrun the buffer.
    char ascii[STEP * 4];
    out.reserve(out.size() + bytes.size());
    for (qsizetype at = 0; at < bytes.size(); at += STEP) {
        const qsizetype end = std::min(bytes.size(), at + STEP);
        char* p = ascii;
        for (qsizetype i = at; i < end; ++i) {
            // Unsigned, since a negative char would pass the c < 0x20 test and index HEX below its
            // start.
            const auto c = static_cast<unsigned char>(bytes[i]);
            const char escape = c == '\\'   ? '\\'
                                : c == '\t' ? 't'
                                : c == '\n' ? 'n'
                                : c == '\r' ? 'r'
                                            : 0;
            // A zero `escape` means no short form, so a NUL byte falls through to \x00.
            if (escape || c == static_cast<unsigned char>(quote)) {
                *p++ = '\\';
                *p++ = escape ? escape : quote;
            } else if (c < 0x20 || c >= 0x7F) {
                *p++ = '\\';
                *p++ = 'x';
                *p++ = HEX[c >> 4];
                *p++ = HEX[c & 0xF];
            } else {
                *p++ = static_cast<char>(c);
            }
        }
        out += QLatin1StringView(ascii, p - ascii);
    }
}

QString blob_literal(QByteArrayView bytes) {
    const char quote = blob_quote(bytes);
    QString out;
    out += QLatin1Char('b');
    out += QLatin1Char(quote);
    append_blob_bytes(out, bytes, quote);
    out += QLatin1Char(quote);
    return out;
}

} // namespace vantrel
