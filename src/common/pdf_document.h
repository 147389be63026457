#pragma once

#include <QByteArray>
#include <QString>

#include <string>
#include <QStringView>

#include "common/shaped_text.h"

#include <memory>
#include <stdexcept>
#include <vector>

namespace vantrel::pdf {

// US Letter, portrait, in points.
inline constexpr double PAGE_WIDTH = 612;
inline constexpr double PAGE_HEIGHT = 792;

// Every failure of the PDF writer: an unknown font, a drawing error, a failed save.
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

// Width of `text` in 1/1000 em of a standard font (Helvetica, Times, Courier and
// their styles), as the text is drawn: shaped, with the fonts that stand in for the
// characters the named font lacks. For text in the named font alone this is the sum
// of the characters' advance widths, no kerning. Whole numbers per glyph, so sums of
// pieces are exact. Thread-safe; needs no Document. Throws PdfError for a name that
// is not a standard font.
double text_units(const char* font, QStringView text);
// The same times size / 1000.
double text_width(const char* font, double size, const QString& text);

// Characters that no installed font could draw: each was drawn as '?'.
struct MissingCharacters {
    long long count = 0;               // every occurrence
    std::vector<char32_t> code_points; // each once, in order of first occurrence
};
// "3 characters (2 distinct) had no font and were drawn as \"?\": U+0378, U+E000".
QString describe(const MissingCharacters& missing);

// One PDF document, written page by page. Fonts are named as the standard PDF fonts
// ("Helvetica", "Times-Bold", "Courier", ...) and drawn in metric-compatible embedded
// faces; characters they lack come from other installed fonts. Text is shaped,
// put in visual order and embedded as font subsets with a map back to the text.
class Document {
public:
    // With a path, finished pages go to a temporary file beside it, which save()
    // renames over it; without one, the document is held in memory until save().
    explicit Document(const QString& path = QString());
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // Appends a page and returns its index, counting from 0. No limit on the count.
    // Text, links and destinations go to the newest page: the pages before it are
    // finished.
    int add_page();
    int page_count() const;

    // Draws `text` with the left end of its baseline at (x, y) on the newest page
    // (PdfError for a finished one), in visual order within `direction`'s paragraph.
    // Characters that would begin right of the page's edge are left out.
    void draw_text(int page, const char* font, double size, double x, double y, const QString& text,
                   Direction direction = Direction::Auto);
    // The same for `text` shaped already (shape_line with this font).
    void draw_shaped(int page, double size, double x, double y, const QString& text,
                     const ShapedLine& line);
    // Draws `text` centred on `center_x`, baseline at y.
    void draw_centered_text(int page, const char* font, double size, double center_x, double y,
                            const QString& text);
    double text_width(const char* font, double size, const QString& text) const;

    // A named destination that opens the newest page at its top.
    void add_destination(const QString& name);
    // A borderless link over `rect` on the newest page to a named destination, which
    // may be defined later in the document.
    void add_link(const Rect& rect, const QString& destination);
    // A borderless link over `rect` on the newest page that opens a web address.
    void add_uri_link(const Rect& rect, const QString& uri);
    // A straight grey line from (x1, y1) to (x2, y2) on the newest page, `width` thick.
    void draw_rule(double x1, double y1, double x2, double y2, double width = 0.5);
    // An entry of the reader's bookmark panel, at `level` (1 = top) under the last
    // entry of the level above; opens a named destination.
    void add_outline(int level, const QString& title, const QString& destination);

    // What was drawn as '?' so far.
    const MissingCharacters& missing_characters() const;

    // Finishes the document and puts it at `path` through a temporary file beside it
    // and a rename: on any failure, a short write included, nothing is left at `path`
    // (an existing file stays as it was) and SaveError or PdfError is thrown. A
    // document made with a path is saved to that path.
    void save(const QString& path);

private:
    // Adds a link annotation from cairo attributes (target and rectangle).
    void add_link_tag(const std::string& attributes);
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace vantrel::pdf
