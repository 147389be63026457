#include "files_to_text/input_readers.h"

#include "common/docx_document.h"
#include "common/native_file.h"
#include "common/pdf_object_claims.h"
#include "common/text_decoding.h"
#include "files_to_text/sqlite_reader.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <QFile>

#include <algorithm>
#include <cctype>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <mutex>

namespace vantrel {

namespace {

void ignore_poppler_message(const std::string&, void*) {}

// Runs of empty pages up to this length keep one line a page.
constexpr int MAX_EMPTY_PAGE_LINES = 10;
// After this many pages in a row that cannot be loaded, the rest of a page count is
// taken for a lie: real page trees do not break that often.
constexpr int MAX_MISSING_PAGES = 1000;

void check_object_count(int fd) {
    const ObjectClaim claim = check_pdf_object_claims(fd);
    if (claim.too_many)
        throw ReaderError(QStringLiteral("The PDF document claims more than %1 objects in "
                                         "%2 bytes (damaged or crafted)")
                              .arg(claim.limit)
                              .arg(claim.file_size)
                              .toStdString());
}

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
        check_object_count(check.fd());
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

    // A crafted page count can claim millions of pages that do not exist: only
    // pages the extractor can load count, and a long run of pages without text is
    // one line, not one line a page.
    QString text;
    int empty_from = 0, empty_count = 0;
    const auto flush_empty = [&] {
        if (empty_count > MAX_EMPTY_PAGE_LINES)
            text += QStringLiteral("[No text extracted from pages %1-%2]\n")
                        .arg(empty_from)
                        .arg(empty_from + empty_count - 1);
        else
            for (int i = 0; i < empty_count; ++i)
                text += QStringLiteral("[No text extracted]\n");
        empty_count = 0;
    };
    const int pages = doc->pages();
    int loaded = 0, missing_run = 0;
    for (int i = 0; i < pages && missing_run < MAX_MISSING_PAGES; ++i) {
        std::unique_ptr<poppler::page> page(doc->create_page(i));
        if (!page) {
            ++missing_run;
            continue;
        }
        missing_run = 0;
        ++loaded;
        const poppler::byte_array utf8 =
            page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
        QString page_text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
        // The extractor ends every page with a form feed; it is no text of the page.
        if (page_text.endsWith(QLatin1Char('\f')))
            page_text.chop(1);
        if (page_text.isEmpty()) {
            if (empty_count++ == 0)
                empty_from = loaded;
            continue;
        }
        flush_empty();
        text += page_text;
    }
    flush_empty();
    if (is_blank(text))
        return QStringLiteral("[Empty or unreadable PDF]\n");
    return text;
}

QString read_docx_input(const QString& path) {
    QString text;
    try {
        for_each_docx_paragraph(path, [&](DocxParagraph&& paragraph) {
            if (is_blank(paragraph.text))
                return;
            text += paragraph.text;
            text += QLatin1Char('\n');
        });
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
