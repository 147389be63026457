#pragma once

#include <QString>
#include <QStringView>

#include <functional>

#include <stdexcept>

namespace vantrel {

// A reader's failure; what() is the failing facility's own description.
class ReaderError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Each reader returns the whole text to write for one input (never empty) or
// throws ReaderError. None of them writes anything beside the input.
QString read_pdf_input(const QString& path);
QString read_sqlite_input(const QString& path);
QString read_docx_input(const QString& path);

// How the writer names, logs and reads each special kind of input.
struct SpecialKind {
    const char* name;           // "PDF", "SQLite database", "Word document"
    const char* failure_prefix; // the failure text before {error}
    QString (*read)(const QString& path);
    // Hands the same text over piece by piece (nullptr: read it whole); nothing
    // reaches `emit` when the input fails.
    void (*stream)(const QString& path, const std::function<void(QStringView)>& emit);
};

// The kind chosen by the path's ending (".pdf", ".db", ".docx", any case), or nullptr.
const SpecialKind* special_kind_for(const QString& path);

} // namespace vantrel
