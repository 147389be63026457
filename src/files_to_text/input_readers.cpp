#include "files_to_text/input_readers.h"

#include "common/docx_document.h"
#include "common/native_file.h"
#include "common/text_decoding.h"
#include "files_to_text/sqlite_reader.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <QFile>

#include <memory>
#include <mutex>

namespace vantrel {

namespace {

void ignore_poppler_message(const std::string&, void*) {}

} // namespace

QString read_pdf_input(const QString& path) {
    // Poppler prints parse complaints to stderr unless given a sink (never nullptr).
    static std::once_flag quiet;
    std::call_once(quiet,
                   [] { poppler::set_debug_error_function(ignore_poppler_message, nullptr); });

    {
        // Checked first without blocking: a named pipe would hang the extractor, and a
        // file it cannot open must say why (permission, missing) rather than "damaged".
        const RegularFile check(path);
        if (check.fd() < 0)
            throw ReaderError(check.error().toStdString());
    }
    const QByteArray name = native_path(path);
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(name.toStdString()));
    if (!doc) {
        if (!QFile::exists(path))
            throw ReaderError("No such file: '" + path.toStdString() + "'");
        throw ReaderError("Cannot open the file as a PDF document (damaged or not a PDF)");
    }
    // Reading pages of a locked document crashes poppler, so stop before.
    if (doc->is_locked())
        throw ReaderError("The PDF document is encrypted and needs a password");

    QString text;
    const int pages = doc->pages();
    for (int i = 0; i < pages; ++i) {
        std::unique_ptr<poppler::page> page(doc->create_page(i));
        QString page_text;
        if (page) {
            const poppler::byte_array utf8 =
                page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
            page_text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
            // The extractor ends every page with a form feed; it is no text of the page.
            if (page_text.endsWith(QLatin1Char('\f')))
                page_text.chop(1);
        }
        if (page_text.isEmpty())
            text += QStringLiteral("[No text extracted]\n");
        else
            text += page_text;
    }
    if (is_blank(text))
        return QStringLiteral("[Empty or unreadable PDF]\n");
    return text;
}

QString read_docx_input(const QString& path) {
    QString text;
    try {
        for (const DocxParagraph& paragraph : read_docx_paragraphs(path)) {
            if (is_blank(paragraph.text))
                continue;
            text += paragraph.text;
            text += QLatin1Char('\n');
        }
    } catch (const DocxError& e) {
        throw ReaderError(e.what());
    }
    if (text.isEmpty())
        return QStringLiteral("[Empty or unreadable Word document]\n");
    return text;
}

const SpecialKind* special_kind_for(const QString& path) {
    static const SpecialKind kinds[] = {
        {"PDF", "Failed to process PDF: ", read_pdf_input, nullptr},
        {"SQLite database", "Not a valid SQLite database: ", read_sqlite_input,
         stream_sqlite_input},
        {"Word document", "Failed to process Word document: ", read_docx_input, nullptr},
    };
    if (path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        return &kinds[0];
    if (path.endsWith(QLatin1String(".db"), Qt::CaseInsensitive))
        return &kinds[1];
    if (path.endsWith(QLatin1String(".docx"), Qt::CaseInsensitive))
        return &kinds[2];
    return nullptr;
}

} // namespace vantrel
