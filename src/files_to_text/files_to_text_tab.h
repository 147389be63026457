#pragma once

class QWidget;

namespace vantrel {

class FileConverterApp;

struct FilesToTextState {};

void setup_files_to_text_tab(FileConverterApp& app, QWidget* tab);

} // namespace vantrel
