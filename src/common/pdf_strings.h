#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <string>
#include <vector>

namespace vantrel::pdf {

// cairo refuses a whole text that holds a noncharacter (U+FDD0..U+FDEF, U+xFFFE,
// U+xFFFF) as invalid UTF-8.
bool is_noncharacter(char32_t cp);

// UTF-8 that cairo takes: each noncharacter becomes U+FFFD.
QByteArray cairo_utf8(const QString& text);

// A value for cairo's attribute strings: single-quoted, quotes and backslashes escaped.
std::string quoted(const QString& value);

// A web address as cairo must be given it: cairo copies it unchanged into a PDF
// literal string, so parentheses and backslashes get the string's escapes (the
// reader gets the address back exactly), and bytes of the UTF-8 outside printable
// ASCII are percent-encoded (an address is ASCII; one with other characters is an
// IRI, mapped to its URI as RFC 3987 says).
QString uri_for_pdf_string(const QString& uri);

// UTF-8 of text[start, end), with the byte offset of every UTF-16 index in it; a lone
// surrogate becomes U+FFFD.
void to_utf8(QStringView text, unsigned start, unsigned end, std::string& out,
             std::vector<unsigned>& offset);

} // namespace vantrel::pdf
