#include "common/text_decoding.h"
#include "python_index/python_index.h"

#include <QRegularExpression>

namespace vantrel {

namespace {

// The encoding a coding line names, as Python's tokenizer reads it: on the first
// line, or on the second when the first holds nothing but a comment.
QByteArray declared_encoding(const QByteArray& source) {
    static const QRegularExpression cookie(
        QStringLiteral("^[ \\t\\f]*#.*?coding[:=][ \\t]*([-\\w.]+)"));
    static const QRegularExpression comment_only(QStringLiteral("^[ \\t\\f]*(?:#.*)?$"));
    qsizetype start = 0;
    for (int line = 0; line < 2 && start <= source.size(); ++line) {
        qsizetype end = source.indexOf('\n', start);
        if (end < 0)
            end = source.size();
        QByteArray text = source.mid(start, end - start);
        if (text.endsWith('\r'))
            text.chop(1);
        // Latin-1 keeps every byte one character, so the pattern sees the raw line.
        const QString line_text = QString::fromLatin1(text);
        const QRegularExpressionMatch m = cookie.match(line_text);
        if (m.hasMatch())
            return m.captured(1).toLatin1();
        if (!comment_only.match(line_text).hasMatch())
            break;
        start = end + 1;
    }
    return {};
}

// Python's own spellings of the two encodings it knows without a codec look-up.
QByteArray normal_name(const QByteArray& name) {
    QByteArray lower = name.toLower().replace('_', '-');
    if (lower == "utf-8" || lower.startsWith("utf-8-"))
        return "UTF-8";
    for (const char* latin : {"latin-1", "iso-8859-1", "iso-latin-1"})
        if (lower == latin || lower.startsWith(QByteArray(latin) + '-'))
            return "ISO-8859-1";
    return name;
}

} // namespace

QString decode_python_source(const QByteArray& source) {
    // A byte-order mark means UTF-8 whatever a coding line says; it stays in the text.
    if (source.startsWith("\xEF\xBB\xBF"))
        return decode_utf8_lossy(source, false);
    const QByteArray encoding = declared_encoding(source);
    if (!encoding.isEmpty()) {
        try {
            return decode_text(source, normal_name(encoding), false);
        } catch (const DecodeError&) {
            // An encoding the decoder does not know: read as UTF-8, like no declaration.
        }
    }
    return decode_utf8_lossy(source, false);
}

} // namespace vantrel
