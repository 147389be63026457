#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <memory>
#include <stdexcept>
#include <vector>

namespace vantrel::pdf {

// US Letter, portrait, in points.
inline constexpr double PAGE_WIDTH = 612;
inline constexpr double PAGE_HEIGHT = 792;

// Every failure of the PDF writer: an unknown font, a libharu error, a failed save.
class PdfError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The file could not be written; `code()` is the errno of the failing call.
class SaveError : public PdfError {
public:
    SaveError(int code, const QString& message);
    int code() const { return code_; }

private:
    int code_;
};

// A rectangle in PDF coordinates (from the bottom-left corner of the page).
struct Rect {
    double left = 0;
    double bottom = 0;
    double right = 0;
    double top = 0;
};

// The bytes a base-14 font draws for `text` in WinAnsiEncoding (CP1252), with '?'
// for every code point the encoding lacks, control characters included.
QByteArray to_win_ansi(const QString& text);

// Width of `text` in 1/1000 em of a base-14 font: the glyphs' advance widths, no
// kerning. Characters outside WinAnsi count with the width of the TrueType font that
// draws them (see Document::draw_text), or of the '?' drawn for them. A whole number,
// so sums of pieces are exact. Thread-safe; needs no Document. Throws PdfError for a
// name that is not a base-14 font.
double text_units(const char* font, QStringView text);
// The same times size / 1000.
double text_width(const char* font, double size, const QString& text);

// Characters that no installed font could draw: each was drawn as '?'.
struct MissingCharacters {
    long long count = 0;               // every occurrence
    std::vector<char32_t> code_points; // each once, in order of first occurrence
};
// "3 characters (2 distinct) had no font and were drawn as \"?\": U+0009, U+1F600 (😀)".
QString describe(const MissingCharacters& missing);

// One PDF document held in memory until save(). Pages are Letter size; fonts are
// the base-14 fonts by name ("Helvetica", "Times-Bold", "Courier", ...). Characters
// outside WinAnsi are drawn in an embedded TrueType font: the DejaVu face standing in
// for the named font, or another installed font that has the character. The
// TrueType fonts are loaded and embedded only when a document draws such a
// character; text that WinAnsi covers gives the same bytes as without them.
class Document {
public:
    Document();
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // Appends a page and returns its index, counting from 0. No limit on the count.
    // Text goes to the newest page: the pages before it are finished, and are held
    // compressed from then on.
    int add_page();
    int page_count() const;

    // Draws `text` with the left end of its baseline at (x, y) on the newest page
    // (PdfError for a finished one). Characters that would begin right of the page's
    // edge are left out.
    void draw_text(int page, const char* font, double size, double x, double y,
                   const QString& text);
    // Draws `text` centred on `center_x`, baseline at y.
    void draw_centered_text(int page, const char* font, double size, double center_x, double y,
                            const QString& text);
    double text_width(const char* font, double size, const QString& text) const;

    // A borderless link over `rect` on `from_page` that opens `to_page` with the whole
    // page in view. The target may be a page added later; links are made at save().
    void add_link(int from_page, const Rect& rect, int to_page);

    // What was drawn as '?' so far.
    const MissingCharacters& missing_characters() const;

    // Writes the document to a temporary file beside `path` and renames it over
    // `path`: on any failure, a short write included, nothing is left at `path` (an
    // existing file stays as it was) and SaveError or PdfError is thrown.
    void save(const QString& path);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace vantrel::pdf
