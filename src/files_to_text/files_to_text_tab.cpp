#include "files_to_text/files_to_text_tab.h"

#include "shell/file_converter_app.h"
#include "shell/qt_style.h"

namespace vantrel {

void setup_files_to_text_tab(FileConverterApp& app, QWidget* tab) {
    app.files_to_text = std::make_unique<FilesToTextState>();
    add_title_only_page(tab, QStringLiteral("Files to Text"));
}

} // namespace vantrel
