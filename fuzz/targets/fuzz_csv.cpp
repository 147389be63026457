// Text to PDF's CSV reader.
#include "fuzz_input.h"
#include "text_to_pdf/document_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vantrel::csv_blocks(vantrel::fuzz::bytes(data, size));
    return 0;
}
