// Text to PDF's Markdown reader, with what is left out counted.
#include "fuzz_input.h"
#include "text_to_pdf/markdown_reader.h"

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const vantrel::markdown::Document doc =
            vantrel::markdown::read(vantrel::fuzz::bytes(data, size));
        (void)vantrel::markdown::left_out_message(doc, QStringLiteral("x.md"));
    } catch (const std::runtime_error&) {
    }
    return 0;
}
