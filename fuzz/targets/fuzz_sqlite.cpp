// The SQLite reader of Files to Text: any bytes as a database file. Bytes after a
// line "VANTREL-JOURNAL" become the database's rollback journal beside it, so that
// crafted hot journals (and the files they name) are reached too.
#include "files_to_text/input_readers.h"
#include "fuzz_input.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input = vantrel::fuzz::bytes(data, size);
    static const QByteArray marker = "\nVANTREL-JOURNAL\n";
    const qsizetype split = input.indexOf(marker);
    const QByteArray database = split < 0 ? input : input.left(split);
    const QString path =
        vantrel::fuzz::input_file(reinterpret_cast<const std::uint8_t*>(database.constData()),
                                  std::size_t(database.size()), QStringLiteral("input.db"));
    if (split >= 0) {
        QFile journal(path + QStringLiteral("-journal"));
        if (journal.open(QIODevice::WriteOnly))
            journal.write(input.mid(split + marker.size()));
    }
    try {
        vantrel::read_sqlite_input(path);
    } catch (const std::exception&) {
    }
    return 0;
}
