// The PDF text reader of Files to Text.
#include "files_to_text/input_readers.h"
#include "fuzz_input.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString path = vantrel::fuzz::input_file(data, size, QStringLiteral("input.pdf"));
    try {
        vantrel::read_pdf_input(path);
    } catch (const std::exception&) {
    }
    return 0;
}
