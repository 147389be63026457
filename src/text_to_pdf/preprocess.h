#pragma once

#include "text_to_pdf/content_block.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace vantrel {

// The blocks of one input file, by its ending: ".txt", ".md" and ".py" through the
// line classifier, ".json", ".csv" and ".docx" through their readers. Never throws:
// a failure becomes one "[Error processing ...]" paragraph and an ERROR record, and
// its description goes to `error` when given.
std::vector<ContentBlock> preprocess_file(const QString& file_path,
                                          const QStringList& header_patterns,
                                          const QStringList& bullet_patterns,
                                          QString* error = nullptr);

// Drops every spacer that directly follows a retained spacer; the first block stays.
void trim_spacers(std::vector<ContentBlock>& blocks);

} // namespace vantrel
