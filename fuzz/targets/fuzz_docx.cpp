// The Word reader: any bytes as a .docx, through the Files-to-Text reader (which
// reads the body paragraphs) and Text to PDF's paragraph blocks.
#include "common/docx_document.h"
#include "files_to_text/input_readers.h"
#include "fuzz_input.h"
#include "text_to_pdf/document_readers.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString path = vantrel::fuzz::input_file(data, size, QStringLiteral("input.docx"));
    try {
        vantrel::word_blocks(vantrel::read_docx_paragraphs(path));
    } catch (const std::exception&) {
    }
    try {
        vantrel::read_docx_input(path);
    } catch (const std::exception&) {
    }
    return 0;
}
