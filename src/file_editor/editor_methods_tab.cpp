#include "file_editor/file_editor_tab.h"

namespace vantrel {

void on_method_select(FileConverterApp&) {}
void copy_method(FileConverterApp&) {}
void paste_method(FileConverterApp&) {}
void replace_selected_method(FileConverterApp&) {}
void safe_undo(FileConverterApp&) {}
void safe_redo(FileConverterApp&) {}

} // namespace vantrel
