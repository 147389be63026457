/*
 * Turns one input file into the content blocks of its section. The ending of the path picks the
 * reader, the file name goes in front as a heading, and runs of spacers are then reduced to one.
 * Readers report trouble by throwing, and a single handler turns that into a paragraph, so a
 * caller with several inputs can carry on with the next. Nothing is kept between calls.
 */
#include "text_to_pdf/preprocess.h"

#include "common/text_decoding.h"
#include "common/native_file.h"
#include "shell/app_log.h"
#include "text_to_pdf/document_readers.h"
#include "text_to_pdf/line_classifier.h"
#include "text_to_pdf/plain_text.h"

#include <QFileInfo>

#include <stdexcept>

namespace vantrel {

namespace {

bool ends_with_any(const QString& lower, std::initializer_list<const char*> endings) {
    for (const char* e : endings)
        if (lower.endsWith(QLatin1String(e)))
            return true;
    return false;
}

ContentBlock paragraph(const QString& text) {
    return {QStringLiteral("paragraph"), text, false, 0, false};
}

} // namespace

QByteArray read_input_file(const QString& path) {
    // Never blocks on a pipe, never reads a device, and stops at the size the file
    // had when it was opened.
    FileBytes file = read_regular_file(path);
    if (!file.ok())
        throw std::runtime_error(file.error.toStdString());
    // The move is spelled out because returning a member of a local object would otherwise copy
    // it.
    return std::move(file.bytes);
}

QString read_text_file(const QString& path) {
    QByteArray encoding;
    QString text = decode_utf8_or_detected(read_input_file(path), false, &encoding);
    if (!encoding.isEmpty())
        log_info(QStringLiteral("Decoding %1 as %2 (detected over the whole file)")
                     .arg(path, QString::fromLatin1(encoding)));
    return text;
}

std::vector<ContentBlock> failed_file_blocks(const QString& file_name, const QString& error) {
    log_error(QStringLiteral("Error preprocessing %1: %2").arg(file_name, error));
    return {paragraph(QStringLiteral("[Error processing %1: %2]").arg(file_name, error))};
}

// Compacts in place: blocks [0, kept) are the result so far. With heading, spacer, spacer,
// paragraph, the second spacer is skipped at i = 2, the paragraph moves to slot 2 at i = 3, and
// the vector is cut to 3.
void trim_spacers(std::vector<ContentBlock>& blocks) {
    if (blocks.empty())
        return;
    size_t kept = 1;
    for (size_t i = 1; i < blocks.size(); ++i) {
        if (blocks[i].type == QLatin1String("spacer") &&
            blocks[kept - 1].type == QLatin1String("spacer"))
            continue;
        // Until something has been dropped, both indexes are equal, and moving a block onto itself
        // need not preserve its contents.
        if (kept != i)
            blocks[kept] = std::move(blocks[i]);
        ++kept;
    }
    blocks.resize(kept);
}

std::vector<ContentBlock> preprocess_file(const QString& file_path,
                                          const QStringList& header_patterns,
                                          const QStringList& bullet_patterns, QString* error) {
    log_info(QStringLiteral("Preprocessing file: %1").arg(file_path));
    const QString file_name = QFileInfo(file_path).fileName();
    const QString lower = file_path.toLower();
    std::vector<ContentBlock> blocks;
    try {
        std::vector<ContentBlock> body;
        if (ends_with_any(lower, {".txt", ".md", ".py"})) {
            body = classify_lines(read_text_file(file_path), header_patterns, bullet_patterns);
        } else if (lower.endsWith(QLatin1String(".json"))) {
            body = json_blocks(read_input_file(file_path));
        } else if (lower.endsWith(QLatin1String(".csv"))) {
            body = csv_blocks(read_input_file(file_path));
        } else if (lower.endsWith(QLatin1String(".docx"))) {
            WordBlocks words;
            // Paragraphs are handed over one at a time; finish() comes after the last one and
            // yields the blocks gathered from them.
            for_each_docx_paragraph(file_path, [&](DocxParagraph&& p) { words.add(p); });
            body = words.finish();
        } else {
            // This exit sets `error` like a failure, but it adds no heading and bypasses
            // failed_file_blocks, so no ERROR record is written.
            if (error)
                *error = QStringLiteral("unsupported file type");
            return {paragraph(QStringLiteral("[Unsupported file type: %1]").arg(file_name))};
        }
        blocks.reserve(body.size() + 1);
        // The heading is added only once the reader has succeeded, so a failed file is represented
        // by its error paragraph alone.
        blocks.push_back({QStringLiteral("h1"), file_name, true, 0, false});
        std::move(body.begin(), body.end(), std::back_inserter(blocks));
    } catch (const std::exception& e) {
        // Messages are read as UTF-8 to match toStdString() in read_input_file, which keeps
        // non-ASCII paths intact.
        const QString what = QString::fromUtf8(e.what());
        if (error)
            *error = what;
        return failed_file_blocks(file_name, what);
    }
    trim_spacers(blocks);
    return blocks;
}

} // namespace vantrel
