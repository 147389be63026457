/*
 * Turns a file's bytes into editor text with plain line breaks plus a format, and turns text and
 * format back into bytes. Decoding looks for a byte-order mark, then tries UTF-8, then a guessed
 * encoding that must give the same bytes back. Bytes that cannot be decoded stay in the text as
 * lone surrogates, and encoding writes them out again unchanged. UTF-8 and single-byte charsets
 * have their own fast paths, and ICU does the rest. Line endings are split off after decoding and
 * joined in again before encoding.
 */
#include "file_editor/editor_file_codec.h"

#include "common/text_decoding.h"
#include "file_editor/line_endings.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <QStringList>

#include <algorithm>
#include <array>
#include <cstring>
#include <cstdint>
#include <optional>

namespace vantrel {

namespace {

struct Bom {
    const char* bytes;
    // Kept explicitly because the UTF-32 marks contain zero bytes, at which a string length would
    // stop.
    qsizetype size;
    const char* encoding;
};

// UTF-32 LE before UTF-16 LE: its mark starts with the other's.
constexpr std::array<Bom, 5> BOMS = {{{"\xFF\xFE\x00\x00", 4, "UTF-32LE"},
                                      {"\x00\x00\xFE\xFF", 4, "UTF-32BE"},
                                      {"\xEF\xBB\xBF", 3, "UTF-8"},
                                      {"\xFF\xFE", 2, "UTF-16LE"},
                                      {"\xFE\xFF", 2, "UTF-16BE"}}};

const Bom* bom_of_encoding(const QByteArray& encoding) {
    for (const Bom& b : BOMS)
        if (encoding.compare(b.encoding, Qt::CaseInsensitive) == 0)
            return &b;
    // Encodings without a mark in the table end here, and encode_file then adds none.
    return nullptr;
}

bool is_utf8(const QByteArray& encoding) {
    return encoding.compare("UTF-8", Qt::CaseInsensitive) == 0;
}

// A byte the encoding cannot decode, held in the text.
constexpr char16_t escape_of(unsigned char byte) {
    // Byte 0xFF becomes U+DCFF. A low surrogate on its own is no valid character, so it stands
    // apart from decoded text, and its low eight bits are the byte.
    return char16_t(0xDC00 | byte);
}
constexpr bool is_escape(char32_t c) {
    return c >= 0xDC00 && c <= 0xDCFF;
}

// Owns one ICU converter. The handle is null when ICU does not know the encoding, so users test it
// first; ucnv_close accepts null.
struct Converter {
    explicit Converter(const QByteArray& encoding) {
        UErrorCode error = U_ZERO_ERROR;
        handle = ucnv_open(encoding.constData(), &error);
        if (U_FAILURE(error))
            handle = nullptr;
    }
    ~Converter() { ucnv_close(handle); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    UConverter* handle = nullptr;
};

// ICU calls this for input it cannot decode; the bytes go into the text as escapes and are added
// to the count behind context.
void escape_bytes(const void* context, UConverterToUnicodeArgs* args, const char* units,
                  int32_t length, UConverterCallbackReason reason, UErrorCode* error) {
    // Higher reasons announce a reset, close or clone of the converter and bring no bytes to
    // handle.
    if (reason > UCNV_IRREGULAR)
        return;
    *error = U_ZERO_ERROR;
    for (int32_t i = 0; i < length && U_SUCCESS(*error); ++i) {
        const UChar c = escape_of(static_cast<unsigned char>(units[i]));
        ucnv_cbToUWriteUChars(args, &c, 1, 0, error);
    }
    *static_cast<qsizetype*>(const_cast<void*>(context)) += length;
}

// The way back: an escape is written as its raw byte. Another character that the encoding lacks is
// counted and left out of the output, one count per code point.
void unescape_bytes(const void* context, UConverterFromUnicodeArgs* args, const UChar*, int32_t,
                    UChar32 code_point, UConverterCallbackReason reason, UErrorCode* error) {
    if (reason > UCNV_IRREGULAR)
        return;
    *error = U_ZERO_ERROR;
    if (is_escape(char32_t(code_point))) {
        const char byte = char(code_point & 0xFF);
        ucnv_cbFromUWriteBytes(args, &byte, 1, 0, error);
        return;
    }
    ++*static_cast<qsizetype*>(const_cast<void*>(context));
}

struct RawText {
    QString text;
    // The number of bytes held as escapes in text.
    qsizetype escaped = 0;
};

// Alternates between a valid run and one escaped byte: 61 FF 62 gives "a", U+DCFF, "b" with
// escaped at 1. After a bad byte the scan starts again at the next one.
RawText decode_utf8(const char* data, qsizetype size) {
    RawText out;
    qsizetype at = 0;
    while (at < size) {
        // A character cut off at the end is not valid either, so E2 82 there becomes two escapes.
        const qsizetype valid = valid_utf8_prefix(data + at, size - at);
        // QString::fromUtf8 drops a U+FEFF that starts its input as a byte-order mark;
        // here it is text (the file's own mark was taken off before).
        qsizetype from = at;
        // Repeated for several marks in a row, since fromUtf8 would drop the next one as soon as
        // it came first.
        while (at + valid - from >= 3 && std::memcmp(data + from, "\xEF\xBB\xBF", 3) == 0) {
            out.text.append(QChar(0xFEFF));
            from += 3;
        }
        out.text.append(QString::fromUtf8(data + from, at + valid - from));
        at += valid;
        if (at < size) {
            out.text.append(QChar(escape_of(static_cast<unsigned char>(data[at]))));
            ++out.escaped;
            ++at;
        }
    }
    return out;
}

// None when ICU has no such converter or fails. Undecodable bytes are no failure, as the callback
// takes them.
std::optional<RawText> icu_decode(const QByteArray& encoding, const char* data, qsizetype size) {
    Converter converter(encoding);
    if (!converter.handle)
        return std::nullopt;
    RawText out;
    UErrorCode error = U_ZERO_ERROR;
    ucnv_setToUCallBack(converter.handle, escape_bytes, &out.escaped, nullptr, nullptr, &error);
    out.text.resize(size + 16);
    const char* source = data;
    qsizetype written = 0;
    // Goes round again only when the buffer is full. ICU advances source and keeps its own state,
    // so the next call carries on where the last one stopped.
    for (;;) {
        auto* begin = reinterpret_cast<UChar*>(out.text.data());
        // The position is kept as an offset because resizing can move the buffer.
        UChar* target = begin + written;
        error = U_ZERO_ERROR;
        // The flush flag is true because all input is given at once; a sequence cut off at the end
        // then reaches the callback instead of waiting for more.
        ucnv_toUnicode(converter.handle, &target, begin + out.text.size(), &source, data + size,
                       nullptr, true, &error);
        written = target - begin;
        if (error == U_BUFFER_OVERFLOW_ERROR) {
            out.text.resize(out.text.size() * 2 + 16);
            continue;
        }
        if (U_FAILURE(error))
            return std::nullopt;
        break;
    }
    out.text.truncate(written);
    return out;
}

struct RawBytes {
    QByteArray bytes;
    // Characters the encoding lacks; they are missing from bytes.
    qsizetype unencodable = 0;
};

RawBytes icu_encode(const QByteArray& encoding, const QString& text) {
    RawBytes out;
    Converter converter(encoding);
    if (!converter.handle) {
        // Nothing could be written, so the whole text counts as lost.
        out.unencodable = text.size();
        return out;
    }
    UErrorCode error = U_ZERO_ERROR;
    ucnv_setFromUCallBack(converter.handle, unescape_bytes, &out.unencodable, nullptr, nullptr,
                          &error);
    // Room for the longest form of each unit, plus some for what a stateful encoding adds. The
    // loop still grows the buffer if that is too little.
    out.bytes.resize(text.size() * qsizetype(ucnv_getMaxCharSize(converter.handle)) + 16);
    const auto* source = reinterpret_cast<const UChar*>(text.constData());
    const UChar* const source_end = source + text.size();
    qsizetype written = 0;
    for (;;) {
        char* begin = out.bytes.data();
        char* target = begin + written;
        error = U_ZERO_ERROR;
        ucnv_fromUnicode(converter.handle, &target, begin + out.bytes.size(), &source, source_end,
                         nullptr, true, &error);
        written = target - begin;
        if (error == U_BUFFER_OVERFLOW_ERROR) {
            out.bytes.resize(out.bytes.size() * 2 + 16);
            continue;
        }
        // A failure may have counted no character, so at least 1 is reported and the loss can be
        // noticed.
        if (U_FAILURE(error))
            out.unencodable = std::max<qsizetype>(out.unencodable, 1);
        break;
    }
    out.bytes.truncate(written);
    return out;
}

// A single-byte charset as two tables: big files in such charsets are read and
// written in one plain pass each.
struct SingleByteTable {
    std::array<char16_t, 256> to_text{};
    // Indexed by UTF-16 unit. It is wider than a byte so that -1 can mark a unit without a byte
    // beside the values 0 to 255.
    std::vector<std::int16_t> to_byte = std::vector<std::int16_t>(0x10000, -1);
};

// None unless every byte is one character (or undecodable) that writes back as
// that byte.
std::optional<SingleByteTable> single_byte_table(const QByteArray& encoding) {
    {
        Converter converter(encoding);
        // Sorts out multi-byte charsets before the tables are built.
        if (!converter.handle || (ucnv_getType(converter.handle) != UCNV_SBCS &&
                                  ucnv_getType(converter.handle) != UCNV_LATIN_1))
            return std::nullopt;
    }
    std::array<char, 256> all{};
    for (int b = 0; b < 256; ++b)
        all[size_t(b)] = char(b);
    const std::optional<RawText> decoded = icu_decode(encoding, all.data(), 256);
    // Another length means that some byte gave no unit or several, and text[b] would no longer
    // belong to byte b.
    if (!decoded || decoded->text.size() != 256)
        return std::nullopt;
    SingleByteTable table;
    for (int b = 0; b < 256; ++b) {
        const char16_t c = decoded->text[b].unicode();
        table.to_text[size_t(b)] = c;
        // Needs no entry in to_byte: table_encode turns escapes back into bytes itself.
        if (is_escape(c))
            continue;
        // Two bytes that decode to the same character cannot both be written back from it. Such a
        // charset is refused here and goes through ICU, where decode_file compares the bytes.
        if (icu_encode(encoding, QString(QChar(c))).bytes != QByteArray(1, char(b)))
            return std::nullopt;
        table.to_byte[c] = std::int16_t(b);
    }
    return table;
}

RawText table_decode(const SingleByteTable& table, const char* data, qsizetype size) {
    RawText out;
    // One unit per byte, so the size is exact from the start.
    out.text.resize(size);
    auto* t = reinterpret_cast<char16_t*>(out.text.data());
    for (qsizetype i = 0; i < size; ++i) {
        t[i] = table.to_text[static_cast<unsigned char>(data[i])];
        out.escaped += is_escape(t[i]) ? 1 : 0;
    }
    return out;
}

RawBytes table_encode(const SingleByteTable& table, const QString& text) {
    RawBytes out;
    // No unit gives more than one byte, so this is enough; n counts those written and the rest is
    // cut off.
    out.bytes.resize(text.size());
    char* b = out.bytes.data();
    qsizetype n = 0;
    const auto* s = reinterpret_cast<const char16_t*>(text.constData());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = s[i];
        // Tested before the table, which has no entry for escapes.
        if (is_escape(c)) {
            b[n++] = char(c & 0xFF);
        } else if (const std::int16_t byte = table.to_byte[c]; byte >= 0) {
            b[n++] = char(byte);
        } else {
            // A character outside the charset, a pair of surrogates counted once.
            ++out.unencodable;
            // Steps over the second half of a pair: U+1F600 is two units but adds 1 to the count.
            i += QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(s[i + 1])
                     ? 1
                     : 0;
        }
    }
    out.bytes.truncate(n);
    return out;
}

struct Decoded {
    RawText raw;
    // Known to give the same bytes back: UTF-8 and the tables are, by construction.
    bool lossless = false;
};

// Tries the fast paths first. Only text decoded by ICU is marked as not lossless, so its caller
// must compare the bytes.
std::optional<Decoded> decode_with(const QByteArray& encoding, const char* data, qsizetype size) {
    if (is_utf8(encoding))
        return Decoded{decode_utf8(data, size), true};
    if (const auto table = single_byte_table(encoding))
        return Decoded{table_decode(*table, data, size), true};
    if (std::optional<RawText> raw = icu_decode(encoding, data, size))
        return Decoded{std::move(*raw), false};
    return std::nullopt;
}

RawBytes encode_with(const QByteArray& encoding, const QString& text) {
    // Escapes make the text invalid UTF-16, and toUtf8 would replace them. Such text goes on to
    // ICU, whose callback writes the raw bytes.
    if (is_utf8(encoding) && QStringView(text).isValidUtf16()) {
        RawBytes out;
        out.bytes = text.toUtf8();
        return out;
    }
    if (const auto table = single_byte_table(encoding))
        return table_encode(*table, text);
    return icu_encode(encoding, text);
}

// Bytes that are no valid UTF-8 against characters of two or more bytes that
// are: a UTF-8 file with a few stray bytes keeps reading as UTF-8.
bool mostly_utf8(const QByteArray& bytes) {
    qsizetype invalid = 0;
    qsizetype multi_byte = 0;
    const char* data = bytes.constData();
    const qsizetype size = bytes.size();
    for (qsizetype at = 0; at < size;) {
        const qsizetype valid = valid_utf8_prefix(data + at, size - at);
        // Counts lead bytes only, those with both top bits set, so each multi-byte character adds
        // 1 whatever its length.
        for (qsizetype i = at; i < at + valid; ++i)
            multi_byte += (static_cast<unsigned char>(data[i]) & 0xC0) == 0xC0 ? 1 : 0;
        at += valid;
        if (at < size) {
            ++invalid;
            ++at;
        }
    }
    // Two accented letters and one stray byte stay UTF-8 (2 >= 1); one letter and two stray bytes
    // do not. Plain ASCII with stray bytes has no sign of UTF-8 and is left to the guess.
    return multi_byte > 0 && multi_byte >= invalid;
}

// The format of the text's line breaks: one ending throughout, or mixed.
void take_line_endings(FileFormat& format, std::vector<LineEnding> endings) {
    std::array<qsizetype, 3> counts{};
    bool other = false;
    for (LineEnding e : endings) {
        // LF, CRLF and CR must be the enum's values 0 to 2, since they index counts and common is
        // cast back below.
        if (e <= LineEnding::CR)
            ++counts[size_t(e)];
        else
            other = true;
    }
    // New lines take the most common of LF, CR LF and CR (LF when there is none).
    size_t common = 0;
    // Only a strictly higher count wins, so three LF and three CRLF give LF.
    for (size_t i = 1; i < counts.size(); ++i)
        if (counts[i] > counts[common])
            common = i;
    format.line_ending = LineEnding(common);
    const int kinds =
        int(std::count_if(counts.begin(), counts.end(), [](qsizetype c) { return c > 0; }));
    // A break outside the three counts as mixed even when it is the only kind, because line_ending
    // cannot hold it.
    format.mixed = other || kinds > 1;
    // The list is kept only when one ending cannot describe the file.
    format.line_endings = format.mixed ? std::move(endings) : std::vector<LineEnding>{};
}

} // namespace

DecodedFile decode_file(const QByteArray& bytes) {
    DecodedFile out;
    FileFormat& format = out.format;
    qsizetype skip = 0;
    for (const Bom& b : BOMS) {
        if (bytes.startsWith(QByteArrayView(b.bytes, b.size))) {
            format.encoding = b.encoding;
            format.bom = true;
            skip = b.size;
            // The first match wins, so the order of BOMS matters.
            break;
        }
    }
    const char* data = bytes.constData() + skip;
    const qsizetype size = bytes.size() - skip;
    std::optional<Decoded> raw;
    // Valid UTF-8 is by far the most common; the check stops at the first byte
    // that is not.
    if (!format.bom && valid_utf8_prefix(data, size) != size && !mostly_utf8(bytes)) {
        // No mark was found on this path, so bytes and data are the same here.
        const QByteArray guess = guess_file_encoding(bytes);
        raw = decode_with(guess, data, size);
        // Only an encoding that gives every byte back is used; UTF-8 with the
        // undecodable bytes kept always does.
        if (raw && (raw->lossless || QByteArrayView(encode_with(guess, raw->raw.text).bytes) ==
                                         QByteArrayView(data, size)))
            format.encoding = guess;
        else
            raw.reset();
    }
    // Still empty for a marked file, for UTF-8 or after a refused guess.
    if (!raw)
        raw = decode_with(format.encoding, data, size);
    if (!raw) // a mark names an encoding the decoder lacks: read the bytes as UTF-8
        raw = Decoded{decode_utf8(data, size), true};
    format.kept_bytes = raw->raw.escaped;
    // Split only after decoding, since in UTF-16 or UTF-32 a line break is more than one byte.
    SplitText split = split_line_endings(std::move(raw->raw.text));
    raw.reset();
    out.text = std::move(split.text);
    take_line_endings(format, std::move(split.endings));
    return out;
}

// Reverses decode_file: line endings first, then the encoding, then the mark. unencodable tells
// the caller how much the bytes lack, so it should be looked at before they are written.
EncodedFile encode_file(const QString& text, const FileFormat& format, const QString& base) {
    EncodedFile out;
    QString raw;
    if (format.mixed) {
        // format.line_endings belongs to the breaks of base, not of text. The endings are carried
        // over to the edited text, with line_ending given for new breaks, and returned for use as
        // the next list.
        out.line_endings = carry_line_endings(base, format.line_endings, text, format.line_ending);
        raw = join_line_endings(text, out.line_endings);
    } else {
        raw = text;
        // Breaks in the text are LF, so an LF file needs no change; for CRLF "a\nb" becomes
        // "a\r\nb".
        if (format.line_ending != LineEnding::LF) {
            raw.replace(QLatin1Char('\n'), format.line_ending == LineEnding::CRLF
                                               ? QStringLiteral("\r\n")
                                               : QStringLiteral("\r"));
        }
    }
    RawBytes encoded = encode_with(format.encoding, raw);
    out.unencodable = encoded.unencodable;
    // Put in front as raw bytes after encoding, because the converters named in BOMS write no mark
    // of their own.
    if (format.bom)
        if (const Bom* b = bom_of_encoding(format.encoding))
            encoded.bytes.prepend(QByteArrayView(b->bytes, b->size));
    out.bytes = std::move(encoded.bytes);
    return out;
}

namespace {} // namespace

QString describe_encoding(const QByteArray& encoding) {
    // Puts a space before the byte order: "UTF-16LE" is shown as "UTF-16 LE".
    if (encoding.startsWith("UTF-16") || encoding.startsWith("UTF-32"))
        return QString::fromLatin1(encoding.left(6) + ' ' + encoding.mid(6));
    // The detector writes "WINDOWS-1252"; the charset registry writes it lower case.
    if (encoding.toUpper().startsWith("WINDOWS-"))
        return QString::fromLatin1(encoding.toLower());
    return QString::fromLatin1(encoding);
}

namespace {

const char* ending_name(LineEnding e) {
    switch (e) {
    case LineEnding::LF:
        return "LF";
    case LineEnding::CRLF:
        return "CRLF";
    case LineEnding::CR:
        return "CR";
    case LineEnding::ParagraphSeparator:
        return "U+2029";
    case LineEnding::FDD0:
        return "U+FDD0";
    case LineEnding::FDD1:
        return "U+FDD1";
    }
    return "LF";
}

} // namespace

// Builds a line such as "UTF-8 BOM, mixed LF/CRLF (new lines LF), 2 undecodable byte(s) kept". The
// mark is named only for UTF-8.
QString describe_format(const FileFormat& format) {
    QString out = describe_encoding(format.encoding);
    if (format.bom && is_utf8(format.encoding))
        out += QStringLiteral(" BOM");
    out += QStringLiteral(", ");
    if (format.mixed) {
        QStringList kinds;
        // Goes through the kinds in a fixed order, so each is named once however often it occurs.
        for (LineEnding e : {LineEnding::LF, LineEnding::CRLF, LineEnding::CR,
                             LineEnding::ParagraphSeparator, LineEnding::FDD0, LineEnding::FDD1})
            if (std::find(format.line_endings.begin(), format.line_endings.end(), e) !=
                format.line_endings.end())
                kinds << QString::fromLatin1(ending_name(e));
        out += QStringLiteral("mixed %1 (new lines %2)")
                   .arg(kinds.join(QLatin1Char('/')),
                        QString::fromLatin1(ending_name(format.line_ending)));
    } else {
        out += QString::fromLatin1(ending_name(format.line_ending));
    }
    if (format.kept_bytes > 0)
        out += QStringLiteral(", %1 undecodable byte(s) kept").arg(format.kept_bytes);
    return out;
}

} // namespace vantrel
