#include "common/text_decoding.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <uchardet.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace vantrel {

namespace {

// ICU's own substitution gives U+001A for some multi-byte charsets; always U+FFFD here.
void replace_with_fffd(const void* replaced, UConverterToUnicodeArgs* args, const char*, int32_t,
                       UConverterCallbackReason reason, UErrorCode* error) {
    if (reason > UCNV_IRREGULAR)
        return; // reset, close and clone need nothing
    if (replaced)
        *static_cast<bool*>(const_cast<void*>(replaced)) = true;
    static const UChar replacement = 0xFFFD;
    *error = U_ZERO_ERROR;
    ucnv_cbToUWriteUChars(args, &replacement, 1, 0, error);
}

} // namespace

bool decoder_knows(const QByteArray& encoding) {
    UErrorCode error = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(encoding.constData(), &error);
    ucnv_close(converter);
    return U_SUCCESS(error) && converter;
}

EncodingGuess guess_encoding(const QByteArray& head) {
    EncodingGuess result;
    result.has_zero_byte = head.contains('\0');
    // With one or two non-ASCII characters in the head the detector often names a
    // single-byte charset for text that is valid UTF-8; valid UTF-8 is far more likely
    // UTF-8 than anything else, so it wins. The head may end inside a character.
    // "ASCII" only describes the head too; the rest of such files is almost always UTF-8.
    // The detector names no binary charset, so it is not even started (a fresh one a
    // file cost more CPU than copying many small source files).
    bool cut = false;
    const qsizetype valid = valid_utf8_prefix(head.constData(), head.size(), &cut);
    if (!result.has_zero_byte && !head.isEmpty() && (valid == head.size() || cut)) {
        result.guess = "UTF-8";
        result.concluded = true;
        return result;
    }
    uchardet_t detector = uchardet_new();
    if (detector) {
        uchardet_reset(detector);
        uchardet_handle_data(detector, head.constData(), static_cast<size_t>(head.size()));
        // This detector has no separate conclusion flag: a name after data_end is its answer.
        uchardet_data_end(detector);
        const char* name = uchardet_get_charset(detector);
        result.guess = QByteArray(name ? name : "");
        uchardet_delete(detector);
    }
    result.concluded = !result.guess.isEmpty();
    if (result.binary())
        return result;
    if (result.concluded && !decoder_knows(result.guess)) {
        // A charset the decoder lacks (ISO-8859-16, VISCII, the Georgian ones): the
        // nearest one it has, else the common Western single-byte charset, which
        // shows every byte as a character.
        result.guess = result.guess.compare("VISCII", Qt::CaseInsensitive) == 0
                           ? QByteArray("windows-1258")
                           : QByteArray("windows-1252");
    }
    return result;
}

namespace {

// Bytes of context kept on each side of a non-ASCII byte, and the sample's size:
// the detector reads about 13 MB/s of such text, so the sample stays within 20 ms.
constexpr qsizetype SAMPLE_CONTEXT = 96;
constexpr qsizetype SAMPLE_LIMIT = 256 * 1024;

// Runs of the file around its non-ASCII bytes, each cut at line breaks, spread over
// the whole file when there are more than the sample holds.
QByteArray non_ascii_sample(const QByteArray& bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype size = bytes.size();
    qsizetype high = 0;
    for (qsizetype i = 0; i < size; ++i)
        high += s[i] >> 7;
    // Taking every n-th stretch keeps the sample from only the file's start.
    const qsizetype expected = high * 2 * SAMPLE_CONTEXT;
    const qsizetype stride = expected > SAMPLE_LIMIT ? expected / SAMPLE_LIMIT + 1 : 1;
    QByteArray sample;
    qsizetype stretch = 0;
    for (qsizetype i = 0; i < size && sample.size() < SAMPLE_LIMIT;) {
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        qsizetype to = i + 1;
        // Extends over the following non-ASCII bytes while they are close.
        for (qsizetype last = i; to < size && to - last <= SAMPLE_CONTEXT && s[to] != '\n'; ++to)
            if (s[to] >= 0x80)
                last = to;
        if (stretch++ % stride == 0) {
            qsizetype from = i;
            while (from > 0 && i - from < SAMPLE_CONTEXT && s[from - 1] != '\n')
                --from;
            sample.append(bytes.constData() + from, to - from);
            sample.append('\n');
        }
        i = to;
    }
    return sample;
}

} // namespace

QByteArray guess_file_encoding(const QByteArray& bytes) {
    const QByteArray sample = non_ascii_sample(bytes);
    QByteArray guess;
    if (uchardet_t detector = uchardet_new()) {
        uchardet_handle_data(detector, sample.constData(), static_cast<size_t>(sample.size()));
        uchardet_data_end(detector);
        const char* name = uchardet_get_charset(detector);
        guess = QByteArray(name ? name : "");
        uchardet_delete(detector);
    }
    // Nothing concluded, "ASCII" for bytes that are not, or a charset the decoder
    // lacks: the common Western single-byte charset shows every byte as a character.
    if (guess.isEmpty() || guess.compare("ASCII", Qt::CaseInsensitive) == 0 ||
        !decoder_knows(guess))
        return guess.compare("VISCII", Qt::CaseInsensitive) == 0 ? QByteArray("windows-1258")
                                                                 : QByteArray("windows-1252");
    // Bytes 0x80..0x9F are control codes in ISO-8859-1 and hardly ever meant so:
    // such a file is windows-1252, which has the same letters besides them.
    if (guess.compare("ISO-8859-1", Qt::CaseInsensitive) == 0 &&
        std::any_of(bytes.begin(), bytes.end(), [](char c) {
            const auto b = static_cast<unsigned char>(c);
            return b >= 0x80 && b <= 0x9F;
        }))
        return "windows-1252";
    return guess;
}

WholeFileDetector::WholeFileDetector() : detector_(uchardet_new()) {}

WholeFileDetector::~WholeFileDetector() {
    if (detector_)
        uchardet_delete(static_cast<uchardet_t>(detector_));
}

void WholeFileDetector::feed(const char* data, qsizetype size) {
    if (!zero_byte_ && std::memchr(data, 0, static_cast<size_t>(size)))
        zero_byte_ = true;
    if (detector_)
        uchardet_handle_data(static_cast<uchardet_t>(detector_), data, static_cast<size_t>(size));
}

QByteArray WholeFileDetector::finish() {
    if (!detector_ || zero_byte_)
        return {};
    const auto detector = static_cast<uchardet_t>(detector_);
    uchardet_data_end(detector);
    const char* name = uchardet_get_charset(detector);
    QByteArray guess(name ? name : "");
    const QByteArray lower = guess.toLower();
    if (guess.isEmpty() || lower.contains("binary") || lower == "ascii" || lower == "utf-8")
        return {};
    if (!decoder_knows(guess))
        return guess.compare("VISCII", Qt::CaseInsensitive) == 0 ? QByteArray("windows-1258")
                                                                 : QByteArray("windows-1252");
    return guess;
}

struct TextDecoder::State {
    UConverter* converter = nullptr;
    bool replaced = false;
    bool normalize = true;
    bool skip_lf = false; // the previous chunk ended in CR, already written as LF
};

TextDecoder::TextDecoder(const QByteArray& encoding, bool normalize_newlines)
    : state_(std::make_unique<State>()) {
    UErrorCode error = U_ZERO_ERROR;
    state_->converter = ucnv_open(encoding.constData(), &error);
    if (U_FAILURE(error) || !state_->converter)
        throw DecodeError("unknown encoding: " + encoding.toStdString());
    ucnv_setToUCallBack(state_->converter, replace_with_fffd, &state_->replaced, nullptr, nullptr,
                        &error);
    state_->normalize = normalize_newlines;
}

TextDecoder::~TextDecoder() {
    ucnv_close(state_->converter);
}

void TextDecoder::decode(const char* data, qsizetype size, bool last, QString& out) {
    const qsizetype start = out.size();
    const char* source = data;
    const char* const source_end = data + size;
    qsizetype written = start;
    for (;;) {
        // Most charsets give at most one UTF-16 unit per byte; the loop covers the rest.
        out.resize(written + (source_end - source) + 16);
        auto* target = reinterpret_cast<UChar*>(out.data()) + written;
        auto* const target_begin = reinterpret_cast<UChar*>(out.data());
        UErrorCode error = U_ZERO_ERROR;
        ucnv_toUnicode(state_->converter, &target, target_begin + out.size(), &source, source_end,
                       nullptr, last, &error);
        written = target - target_begin;
        if (error == U_BUFFER_OVERFLOW_ERROR)
            continue;
        if (U_FAILURE(error))
            throw DecodeError(std::string("cannot decode: ") + u_errorName(error));
        break;
    }
    out.resize(written);
    if (!state_->normalize)
        return;
    QChar* const begin = out.data() + start;
    QChar* const end = out.data() + out.size();
    QChar* keep = begin;
    for (QChar* c = begin; c != end; ++c) {
        const char16_t u = c->unicode();
        if (u == u'\n' && state_->skip_lf) {
            state_->skip_lf = false;
            continue;
        }
        state_->skip_lf = u == u'\r';
        *keep++ = state_->skip_lf ? QChar(u'\n') : *c;
    }
    out.truncate(keep - out.data());
}

bool TextDecoder::replaced_any() const {
    return state_->replaced;
}

bool is_blank(QStringView text) {
    for (const QChar c : text)
        if (!is_unicode_space(c.unicode()))
            return false;
    return true;
}

QString decode_text(const QByteArray& bytes, const QByteArray& encoding, bool normalize_newlines) {
    TextDecoder decoder(encoding, normalize_newlines);
    QString text;
    decoder.decode(bytes.constData(), bytes.size(), true, text);
    return text;
}

QString decode_utf8_lossy(const QByteArray& bytes, bool normalize_newlines) {
    return decode_text(bytes, "UTF-8", normalize_newlines);
}

QString decode_utf8_or_detected(const QByteArray& bytes, bool normalize_newlines,
                                QByteArray* encoding_used) {
    if (valid_utf8_prefix(bytes.constData(), bytes.size()) == bytes.size())
        return decode_utf8_lossy(bytes, normalize_newlines);
    WholeFileDetector detector;
    detector.feed(bytes.constData(), bytes.size());
    const QByteArray encoding = detector.finish();
    if (encoding.isEmpty())
        return decode_utf8_lossy(bytes, normalize_newlines);
    if (encoding_used)
        *encoding_used = encoding;
    return decode_text(bytes, encoding, normalize_newlines);
}

} // namespace vantrel
