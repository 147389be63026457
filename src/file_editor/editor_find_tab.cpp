#include "file_editor/file_editor_tab.h"

namespace vantrel {

void find_text(FileConverterApp&) {}
void find_next(FileConverterApp&) {}
void find_previous(FileConverterApp&) {}
void highlight_match(FileConverterApp&) {}
void replace_text(FileConverterApp&) {}
void replace_all(FileConverterApp&) {}

} // namespace vantrel
