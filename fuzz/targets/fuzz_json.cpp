// Text to PDF's JSON reader.
#include "fuzz_input.h"
#include "text_to_pdf/document_readers.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A std::exception counts as the reader refusing the input; anything else thrown still ends
    // the run.
    try {
        vantrel::json_blocks(vantrel::fuzz::bytes(data, size));
    } catch (const std::exception&) {
    }
    return 0;
}
