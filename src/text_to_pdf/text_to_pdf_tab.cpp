#include "text_to_pdf/text_to_pdf_tab.h"

#include "shell/file_converter_app.h"
#include "shell/qt_style.h"

namespace vantrel {

void setup_text_to_pdf_tab(FileConverterApp& app, QWidget* tab) {
    app.text_to_pdf = std::make_unique<TextToPdfState>();
    add_title_only_page(tab, QStringLiteral("Text to PDF"));
}

} // namespace vantrel
