#pragma once

#include "common/utf8_scan.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <stdexcept>

namespace vantrel {

// The character-set detector's view of the first bytes of a file.
struct EncodingGuess {
    QByteArray guess; // the detector's current guess, empty when it has none
    bool concluded = false;
    bool has_zero_byte = false;

    // The encoding to decode with: the concluded guess, else "utf-8".
    QByteArray encoding() const { return concluded && !guess.isEmpty() ? guess : "utf-8"; }
    // Binary: a guess naming "binary" (any case, concluded or not) or a zero byte.
    bool binary() const { return has_zero_byte || guess.toLower().contains("binary"); }
};

// Runs a fresh detector over `head` (callers pass at most the first 1024 bytes).
EncodingGuess guess_encoding(const QByteArray& head);

// The detector's guess for a whole file that is not valid UTF-8, always a name the
// decoder knows. It sees every stretch of the file that holds non-ASCII bytes, with
// some text around it, up to a bounded sample: plain ASCII tells it nothing.
QByteArray guess_file_encoding(const QByteArray& bytes);

// True when the decoder can open `encoding`.
bool decoder_knows(const QByteArray& encoding);

// A detector fed a whole text piece by piece, for a file whose head's guess met an
// undecodable sequence further on.
class WholeFileDetector {
public:
    WholeFileDetector();
    ~WholeFileDetector();
    WholeFileDetector(const WholeFileDetector&) = delete;
    WholeFileDetector& operator=(const WholeFileDetector&) = delete;

    void feed(const char* data, qsizetype size);
    // The encoding the whole text is in, one the decoder knows; empty when the detector
    // found none, or only ASCII, UTF-8 or binary data (a zero byte included).
    QByteArray finish();

private:
    void* detector_;
    bool zero_byte_ = false;
};

class DecodeError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Incremental decoder: bytes in any chunking give the same text. Undecodable bytes
// become U+FFFD. With `normalize_newlines`, CR LF and lone CR are read as LF, also
// when the pair is split across chunks.
class TextDecoder {
public:
    // Throws DecodeError when the encoding name is unknown.
    explicit TextDecoder(const QByteArray& encoding, bool normalize_newlines = true);
    ~TextDecoder();
    TextDecoder(const TextDecoder&) = delete;
    TextDecoder& operator=(const TextDecoder&) = delete;

    // Appends the text of `size` more bytes to `out`; `last` flushes what is pending.
    void decode(const char* data, qsizetype size, bool last, QString& out);
    // Whether any bytes so far did not decode (and became U+FFFD).
    bool replaced_any() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// White space as the rules count it: the Unicode separators plus the C0 ones
// (tab to CR, and FS, GS, RS, US) and NEL.
constexpr bool is_unicode_space(char16_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

// True when `text` is empty or white space only.
bool is_blank(QStringView text);

// Whole-buffer conveniences over TextDecoder.
QString decode_text(const QByteArray& bytes, const QByteArray& encoding,
                    bool normalize_newlines = true);
QString decode_utf8_lossy(const QByteArray& bytes, bool normalize_newlines = true);
// UTF-8 text; bytes that are not UTF-8 (and hold no zero byte) are decoded in the
// encoding the whole text is then detected in. `encoding_used`, when given, receives
// that encoding, or stays empty when the text was read as UTF-8.
QString decode_utf8_or_detected(const QByteArray& bytes, bool normalize_newlines,
                                QByteArray* encoding_used = nullptr);

} // namespace vantrel
