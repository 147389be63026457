// The .gitignore reader: the input's first line is a path below the folder, the
// rest the folder's .gitignore; the path is asked about as a file and as a folder.
#include "files_to_text/gitignore_filter.h"
#include "fuzz_input.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QByteArray rules = vantrel::fuzz::bytes(data, size);
    const QByteArray path = vantrel::fuzz::first_line(rules);
    const QString file =
        vantrel::fuzz::input_file(reinterpret_cast<const std::uint8_t*>(rules.constData()),
                                  std::size_t(rules.size()), QStringLiteral(".gitignore"));
    const QString folder = file.left(file.lastIndexOf(QLatin1Char('/')));
    try {
        vantrel::GitignoreFilter filter(folder);
        const QString query = folder + QLatin1Char('/') + QString::fromUtf8(path);
        filter.left_out(query, false);
        filter.left_out(query, true);
    } catch (const std::exception&) {
    }
    return 0;
}
