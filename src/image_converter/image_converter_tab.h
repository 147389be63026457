#pragma once

class QWidget;

namespace vantrel {

class FileConverterApp;

struct ImageConverterState {};

void setup_image_converter_tab(FileConverterApp& app, QWidget* tab);

} // namespace vantrel
