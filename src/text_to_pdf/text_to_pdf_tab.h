#pragma once

class QWidget;

namespace vantrel {

class FileConverterApp;

struct TextToPdfState {};

void setup_text_to_pdf_tab(FileConverterApp& app, QWidget* tab);

} // namespace vantrel
