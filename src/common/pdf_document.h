#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <stdexcept>

namespace vantrel::pdf {

// US Letter, portrait, in points.
inline constexpr double PAGE_WIDTH = 612;
inline constexpr double PAGE_HEIGHT = 792;

// Every failure of the PDF writer: an unknown font, a libharu error, a failed save.
class PdfError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A rectangle in PDF coordinates (from the bottom-left corner of the page).
struct Rect {
    double left = 0;
    double bottom = 0;
    double right = 0;
    double top = 0;
};

// The bytes a base-14 font draws for `text` in WinAnsiEncoding (CP1252). Every code
// point the encoding lacks, control characters included, becomes '?': measuring and
// drawing both go through here, so what is measured is what is drawn.
QByteArray to_win_ansi(const QString& text);

// Width of `text` in a base-14 font at `size` points: the sum of the glyphs' AFM
// advance widths times size / 1000, no kerning. Thread-safe; needs no Document.
// Throws PdfError for a name that is not a base-14 font.
double text_width(const char* font, double size, const QString& text);
// The same sum over bytes from to_win_ansi, before scaling, in 1/1000 em: a whole
// number, so sums of pieces are exact.
double text_units(const char* font, const QByteArray& win_ansi);

// One PDF document held in memory until save(). Pages are Letter size; fonts are
// the base-14 fonts by name ("Helvetica", "Times-Bold", "Courier", ...).
class Document {
public:
    Document();
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // Appends a page and returns its index, counting from 0.
    int add_page();
    int page_count() const;

    // Draws `text` with the left end of its baseline at (x, y). Characters that would
    // begin right of the page's edge are left out.
    void draw_text(int page, const char* font, double size, double x, double y,
                   const QString& text);
    // Draws `text` centred on `center_x`, baseline at y.
    void draw_centered_text(int page, const char* font, double size, double center_x, double y,
                            const QString& text);
    double text_width(const char* font, double size, const QString& text) const;

    // A borderless link over `rect` on `from_page` that opens `to_page` with the whole
    // page in view. The target may be a page added later; links are made at save().
    void add_link(int from_page, const Rect& rect, int to_page);

    // Writes the document to a temporary file beside `path` and renames it over
    // `path`: on failure nothing is left at `path` (an existing file stays as it was).
    void save(const QString& path);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace vantrel::pdf
