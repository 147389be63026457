// Text to PDF's line classifier. The input's first line is the header pattern
// field, its second the bullet pattern field, the rest the text; a second run
// uses the default fields, as most users leave them.
#include "common/pattern_list.h"
#include "common/text_decoding.h"
#include "fuzz_input.h"
#include "text_to_pdf/line_classifier.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QByteArray rest = vantrel::fuzz::bytes(data, size);
    const QString headers = QString::fromUtf8(vantrel::fuzz::first_line(rest));
    const QString bullets = QString::fromUtf8(vantrel::fuzz::first_line(rest));
    const QString text = vantrel::decode_utf8_lossy(rest, false);
    try {
        vantrel::classify_lines(text, vantrel::split_patterns(headers),
                                vantrel::split_patterns(bullets));
    } catch (const vantrel::PatternError&) {
    }
    vantrel::classify_lines(text, vantrel::split_patterns(vantrel::DEFAULT_HEADER_PATTERNS),
                            vantrel::split_patterns(vantrel::DEFAULT_BULLET_PATTERNS));
    return 0;
}
