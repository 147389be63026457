#include "file_editor/file_editor_tab.h"

#include "shell/file_converter_app.h"
#include "shell/qt_style.h"

namespace vantrel {

void setup_file_editor_tab(FileConverterApp& app, QWidget* tab) {
    app.file_editor = std::make_unique<FileEditorState>();
    add_title_only_page(tab, QStringLiteral("File Editor"));
}

} // namespace vantrel
