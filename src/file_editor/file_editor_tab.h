#pragma once

class QWidget;

namespace vantrel {

class FileConverterApp;

struct FileEditorState {};

void setup_file_editor_tab(FileConverterApp& app, QWidget* tab);

} // namespace vantrel
