#pragma once

#include <QByteArray>
#include <QString>

namespace vantrel {

// Literals of the database dump's "Row:" lines, one per storage class.
QString real_literal(double value);
QString text_literal(QStringView text);
QString blob_literal(const QByteArray& bytes);

} // namespace vantrel
