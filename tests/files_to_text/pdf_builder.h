#pragma once

#include <QFile>
#include <QString>

#include <hpdf.h>

#include <string>
#include <vector>

namespace vantrel::testing {

// Writes a Letter-size PDF with one page per entry, each page's lines drawn in
// Helvetica 12 from the top; an empty entry is a page without text. With a
// password the document is encrypted and cannot be opened without it.
inline bool write_pdf(const QString& path, const std::vector<std::vector<std::string>>& pages,
                      const char* user_password = nullptr) {
    HPDF_Doc pdf = HPDF_New(nullptr, nullptr);
    if (!pdf)
        return false;
    HPDF_Font font = HPDF_GetFont(pdf, "Helvetica", nullptr);
    for (const auto& lines : pages) {
        HPDF_Page page = HPDF_AddPage(pdf);
        HPDF_Page_SetSize(page, HPDF_PAGE_SIZE_LETTER, HPDF_PAGE_PORTRAIT);
        double y = 720;
        for (const std::string& line : lines) {
            HPDF_Page_BeginText(page);
            HPDF_Page_SetFontAndSize(page, font, 12);
            HPDF_Page_TextOut(page, 72, static_cast<HPDF_REAL>(y), line.c_str());
            HPDF_Page_EndText(page);
            y -= 14.4;
        }
    }
    if (user_password) {
        HPDF_SetPassword(pdf, "owner-secret", user_password);
        HPDF_SetEncryptionMode(pdf, HPDF_ENCRYPT_R3, 16);
    }
    const bool ok = HPDF_SaveToFile(pdf, QFile::encodeName(path).constData()) == HPDF_OK;
    HPDF_Free(pdf);
    return ok;
}

} // namespace vantrel::testing
