// The SQLite reader of Files to Text: any bytes as a database file.
#include "files_to_text/input_readers.h"
#include "fuzz_input.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString path = vantrel::fuzz::input_file(data, size, QStringLiteral("input.db"));
    try {
        vantrel::read_sqlite_input(path);
    } catch (const std::exception&) {
    }
    return 0;
}
