#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace vantrel {

// Literals of the database dump's "Row:" lines, one per storage class.
QString real_literal(double value);
QString text_literal(QStringView text);
QString blob_literal(QByteArrayView bytes);

// A blob's literal in pieces: "b", the quote, the escaped bytes, the quote.
char blob_quote(QByteArrayView bytes);
void append_blob_bytes(QString& out, QByteArrayView bytes, char quote);

} // namespace vantrel
