#pragma once

#include <QString>
#include <QStringList>

namespace vantrel {

class OutputStream;

// Copies one plain-text input into `out` as it is read (fixed-size buffers, so a
// huge file or a huge single line needs no more memory), logging as it goes.
// When the encoding chosen from the first bytes meets an undecodable sequence later,
// the whole input is detected again and, if that names another encoding, copied
// again in it. `shown_path` names the input in log lines and failure texts.
// Returns the failure text, or an empty string when the input was copied.
// Failures of the output itself are thrown (FileError), not returned.
QString copy_plain_text(const QString& file_path, const QString& shown_path, OutputStream& out,
                        QStringList& log);

} // namespace vantrel
