#include "image_converter/image_converter_tab.h"

#include "shell/file_converter_app.h"
#include "shell/qt_style.h"

namespace vantrel {

void setup_image_converter_tab(FileConverterApp& app, QWidget* tab) {
    app.image_converter = std::make_unique<ImageConverterState>();
    add_title_only_page(tab, QStringLiteral("Image Converter"));
}

} // namespace vantrel
