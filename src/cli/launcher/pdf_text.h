#pragma once

#include <optional>

namespace vantrel::launcher {

// `vantrel extract FILE` for a readable PDF whose text is plain valid UTF-8: prints
// the same text as the command line's reader and returns the exit code. Returns
// nothing, having printed nothing, for every other case (an error to report, a
// name that needs the reader's path rules, a terminal to draw progress on, text
// that needs decoding or the blank test): the command line then does the work.
std::optional<int> extract_pdf_text(const char* file);

} // namespace vantrel::launcher
