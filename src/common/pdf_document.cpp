#include "common/pdf_document.h"

#include <QSaveFile>

#include <hpdf.h>

#include <array>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace vantrel::pdf {

namespace {

// CP1252 bytes 0x80..0x9F; 0 marks the five bytes the code page leaves undefined.
constexpr std::array<char16_t, 32> CP1252_HIGH = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

constexpr char REPLACEMENT = '?';

char win_ansi_byte(char32_t cp) {
    if (cp < 0x20 || cp == 0x7F)
        return REPLACEMENT; // control characters have no glyph, and NUL would end the C string
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
        return static_cast<char>(cp);
    for (size_t i = 0; i < CP1252_HIGH.size(); ++i)
        if (CP1252_HIGH[i] != 0 && CP1252_HIGH[i] == cp)
            return static_cast<char>(0x80 + i);
    return REPLACEMENT;
}

const char* const BASE14[] = {
    "Courier",     "Courier-Bold",   "Courier-Oblique",   "Courier-BoldOblique",
    "Helvetica",   "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
    "Times-Roman", "Times-Bold",     "Times-Italic",      "Times-BoldItalic",
    "Symbol",      "ZapfDingbats"};

bool is_base14(const char* font) {
    for (const char* name : BASE14)
        if (std::strcmp(name, font) == 0)
            return true;
    return false;
}

const char* encoding_for(const char* font) {
    // The two symbol fonts only have their built-in encoding.
    if (std::strcmp(font, "Symbol") == 0 || std::strcmp(font, "ZapfDingbats") == 0)
        return nullptr;
    return "WinAnsiEncoding";
}

QString error_text(HPDF_Doc doc, const char* what) {
    const unsigned long code = HPDF_GetError(doc);
    const unsigned long detail = HPDF_GetErrorDetail(doc);
    HPDF_ResetError(doc);
    return QStringLiteral("%1 failed (libharu error 0x%2, detail %3)")
        .arg(QLatin1String(what))
        .arg(code, 4, 16, QLatin1Char('0'))
        .arg(detail);
}

// Advance widths (in 1/1000 em) of the 256 WinAnsi bytes, per font, read once from
// libharu's AFM data through a private document.
using WidthTable = std::array<double, 256>;

const WidthTable& width_table(const char* font) {
    static std::mutex mutex;
    static std::map<std::string, WidthTable> tables;
    std::lock_guard lock(mutex);
    auto found = tables.find(font);
    if (found != tables.end())
        return found->second;
    if (!is_base14(font))
        throw PdfError(QStringLiteral("Unknown font: %1").arg(QLatin1String(font)).toStdString());
    HPDF_Doc doc = HPDF_New(nullptr, nullptr);
    if (!doc)
        throw PdfError("Cannot create a PDF document (out of memory)");
    WidthTable table{};
    HPDF_Font hfont = HPDF_GetFont(doc, font, encoding_for(font));
    if (hfont) {
        for (int b = 1; b < 256; ++b) {
            const HPDF_BYTE byte = static_cast<HPDF_BYTE>(b);
            table[static_cast<size_t>(b)] = HPDF_Font_TextWidth(hfont, &byte, 1).width;
        }
    }
    const bool ok = hfont != nullptr && HPDF_GetError(doc) == HPDF_OK;
    const QString error = ok ? QString() : error_text(doc, "Loading font metrics");
    HPDF_Free(doc);
    if (!ok)
        throw PdfError(error.toStdString());
    return tables.emplace(font, table).first->second;
}

// The characters that begin left of the page's right edge. A single word can be far
// wider than the page, and libharu refuses strings beyond 65535 bytes.
QByteArray visible_part(const QByteArray& bytes, const char* font, double size, double x) {
    const WidthTable& table = width_table(font);
    double position = x;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (position >= PAGE_WIDTH)
            return bytes.left(i);
        position += table[static_cast<unsigned char>(bytes[i])] * size / 1000.0;
    }
    return bytes;
}

struct PendingLink {
    int from_page;
    Rect rect;
    int to_page;
};

} // namespace

QByteArray to_win_ansi(const QString& text) {
    QByteArray out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t cp = text[i].unicode();
        if (QChar::isHighSurrogate(cp) && i + 1 < n && text[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        out.append(win_ansi_byte(cp));
    }
    return out;
}

double text_units(const char* font, const QByteArray& win_ansi) {
    const WidthTable& table = width_table(font);
    double units = 0;
    for (char c : win_ansi)
        units += table[static_cast<unsigned char>(c)];
    return units;
}

double text_width(const char* font, double size, const QString& text) {
    return text_units(font, to_win_ansi(text)) * size / 1000.0;
}

struct Document::Impl {
    HPDF_Doc doc = nullptr;
    std::vector<HPDF_Page> pages;
    std::map<std::string, HPDF_Font> fonts;
    std::vector<PendingLink> links;

    void check(const char* what) {
        if (HPDF_GetError(doc) != HPDF_OK)
            throw PdfError(error_text(doc, what).toStdString());
    }

    HPDF_Page page(int index) const {
        if (index < 0 || index >= static_cast<int>(pages.size()))
            throw PdfError(QStringLiteral("No page %1 in the document").arg(index).toStdString());
        return pages[static_cast<size_t>(index)];
    }

    HPDF_Font font(const char* name) {
        auto found = fonts.find(name);
        if (found != fonts.end())
            return found->second;
        if (!is_base14(name))
            throw PdfError(
                QStringLiteral("Unknown font: %1").arg(QLatin1String(name)).toStdString());
        HPDF_Font f = HPDF_GetFont(doc, name, encoding_for(name));
        check("Loading a font");
        fonts.emplace(name, f);
        return f;
    }
};

Document::Document() : impl_(std::make_unique<Impl>()) {
    impl_->doc = HPDF_New(nullptr, nullptr);
    if (!impl_->doc)
        throw PdfError("Cannot create a PDF document (out of memory)");
    HPDF_SetCompressionMode(impl_->doc, HPDF_COMP_ALL);
    HPDF_SetInfoAttr(impl_->doc, HPDF_INFO_CREATOR, "Vantrel File Manager");
    impl_->check("Creating the document");
}

Document::~Document() {
    if (impl_ && impl_->doc)
        HPDF_Free(impl_->doc);
}

int Document::add_page() {
    HPDF_Page page = HPDF_AddPage(impl_->doc);
    if (page)
        HPDF_Page_SetSize(page, HPDF_PAGE_SIZE_LETTER, HPDF_PAGE_PORTRAIT);
    impl_->check("Adding a page");
    impl_->pages.push_back(page);
    return static_cast<int>(impl_->pages.size()) - 1;
}

int Document::page_count() const {
    return static_cast<int>(impl_->pages.size());
}

void Document::draw_text(int page, const char* font, double size, double x, double y,
                         const QString& text) {
    HPDF_Page p = impl_->page(page);
    HPDF_Font f = impl_->font(font);
    const QByteArray bytes = visible_part(to_win_ansi(text), font, size, x);
    HPDF_Page_BeginText(p);
    HPDF_Page_SetFontAndSize(p, f, static_cast<HPDF_REAL>(size));
    HPDF_Page_TextOut(p, static_cast<HPDF_REAL>(x), static_cast<HPDF_REAL>(y), bytes.constData());
    HPDF_Page_EndText(p);
    impl_->check("Drawing text");
}

void Document::draw_centered_text(int page, const char* font, double size, double center_x,
                                  double y, const QString& text) {
    draw_text(page, font, size, center_x - text_width(font, size, text) / 2, y, text);
}

double Document::text_width(const char* font, double size, const QString& text) const {
    return pdf::text_width(font, size, text);
}

void Document::add_link(int from_page, const Rect& rect, int to_page) {
    impl_->page(from_page);
    if (to_page < 0)
        throw PdfError(QStringLiteral("No page %1 in the document").arg(to_page).toStdString());
    impl_->links.push_back({from_page, rect, to_page});
}

void Document::save(const QString& path) {
    Impl& d = *impl_;
    // One destination per target page, shared by every link to it.
    std::map<int, HPDF_Destination> destinations;
    for (const PendingLink& link : d.links) {
        HPDF_Destination& dest = destinations[link.to_page];
        if (!dest) {
            dest = HPDF_Page_CreateDestination(d.page(link.to_page));
            if (dest)
                HPDF_Destination_SetFit(dest);
        }
        const HPDF_Rect rect = {
            static_cast<HPDF_REAL>(link.rect.left), static_cast<HPDF_REAL>(link.rect.bottom),
            static_cast<HPDF_REAL>(link.rect.right), static_cast<HPDF_REAL>(link.rect.top)};
        HPDF_Annotation annot = HPDF_Page_CreateLinkAnnot(d.page(link.from_page), rect, dest);
        if (annot)
            HPDF_LinkAnnot_SetBorderStyle(annot, 0, 0, 0);
        d.check("Adding a link");
    }
    d.links.clear();

    HPDF_SaveToStream(d.doc);
    d.check("Writing the document");
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw PdfError(
            QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()).toStdString());
    HPDF_ResetStream(d.doc);
    std::vector<HPDF_BYTE> buffer(1 << 16);
    for (;;) {
        HPDF_UINT32 size = static_cast<HPDF_UINT32>(buffer.size());
        const HPDF_STATUS status = HPDF_ReadFromStream(d.doc, buffer.data(), &size);
        if (size > 0 && file.write(reinterpret_cast<const char*>(buffer.data()), size) != size)
            break;
        if (status == HPDF_STREAM_EOF) {
            HPDF_ResetError(d.doc);
            break;
        }
        if (status != HPDF_OK) {
            file.cancelWriting();
            throw PdfError(error_text(d.doc, "Writing the document").toStdString());
        }
    }
    if (!file.commit())
        throw PdfError(
            QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()).toStdString());
}

} // namespace vantrel::pdf
