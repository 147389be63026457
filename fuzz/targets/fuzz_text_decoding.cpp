// Encoding guess and incremental decoding. Besides crashes it checks the
// decoder's promise that any chunking of the bytes gives the same text.
#include "common/text_decoding.h"
#include "fuzz_input.h"

#include <cstdlib>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // The first byte chooses the chunk size, the rest is the text.
    const qsizetype chunk = 1 + data[0] % 7;
    const QByteArray text = vantrel::fuzz::bytes(data + 1, size - 1);
    const vantrel::EncodingGuess guess = vantrel::guess_encoding(text.left(1024));
    bool incomplete = false;
    const qsizetype valid = vantrel::valid_utf8_prefix(text.constData(), text.size(), &incomplete);
    if (valid < 0 || valid > text.size())
        std::abort();
    vantrel::decode_utf8_lossy(text);
    for (const QByteArray& encoding : {guess.encoding(), QByteArray("utf-8")}) {
        try {
            const QString whole = vantrel::decode_text(text, encoding);
            vantrel::TextDecoder decoder(encoding);
            QString pieces;
            for (qsizetype at = 0; at < text.size(); at += chunk)
                decoder.decode(text.constData() + at, std::min(chunk, text.size() - at), false,
                               pieces);
            decoder.decode(nullptr, 0, true, pieces);
            if (pieces != whole)
                std::abort();
        } catch (const vantrel::DecodeError&) {
        }
    }
    return 0;
}
