#pragma once

#include "text_to_pdf/content_block.h"

#include <QByteArray>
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

// The bytes of an input file; throws std::runtime_error naming the path and cause.
QByteArray read_input_file(const QString& path);

// The text of an input file: UTF-8, or when that meets invalid bytes, the encoding
// detected over the whole file (logged). Throws as read_input_file.
QString read_text_file(const QString& path);

// What stands for a file that could not be read: one "[Error processing ...]"
// paragraph. Writes the ERROR record.
std::vector<ContentBlock> failed_file_blocks(const QString& file_name, const QString& error);

// Drops every spacer that directly follows a retained spacer; the first block stays.
void trim_spacers(std::vector<ContentBlock>& blocks);

} // namespace vantrel
