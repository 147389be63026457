#include "files_to_text/pdf_form.h"

#include <stdexcept>

namespace vantrel {

void write_pdf_form(const QString&, const QString&, const QStringList&, const QStringList&,
                    const QStringList&, const QStringList&) {
    throw std::runtime_error("PDF output is not available yet");
}

} // namespace vantrel
