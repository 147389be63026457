#pragma once

#include <array>
#include <string>

struct hb_font_t;
typedef struct _cairo_font_face cairo_font_face_t;

namespace vantrel::pdf {

// The fonts text is drawn in. Each standard PDF font name ("Times-Roman",
// "Helvetica-Bold", "Courier", ...) stands for a metric-compatible installed face
// (URW's Nimbus Roman, Sans and Mono PS), followed by the DejaVu face of the same
// style; a character neither has is drawn in whichever installed font fontconfig
// finds for it. Faces are numbered once per process; everything here is thread-safe.
namespace faces {

inline constexpr int NONE = -1;
inline constexpr int SLOTS = 14; // standard font names

// The slot of a standard font name, or -1 for a name that is not one.
int slot_of(const char* font);

// The face that draws `cp` for `slot`, or NONE when no installed font has it.
// Control characters have no face.
int face_for(int slot, char32_t cp);
// The slot's first face (the metric-compatible one), or NONE when it is missing.
int primary(int slot);
// Whether `face` has a glyph for `cp`.
bool covers(int face, char32_t cp);

// Shaping font of a face, its scale set to the face's units per em.
hb_font_t* hb_font(int face);
// 1000 / units per em: font units to thousandths of an em.
double units_scale(int face);
// Whether kerning and ligatures are switched off for the face: the standard fonts'
// metrics are the sum of their characters' advances.
bool plain_metrics(int face);
// The face for cairo, created on first use; owned by the registry.
cairo_font_face_t* cairo_face(int face);
std::string file_of(int face);

// The installed colour emoji face (bitmap glyphs, as Noto Color Emoji has), or NONE.
// It draws emoji sequences only: it is never a fallback for other characters.
int colour_face();
bool is_colour(int face);
// The size in pixels per em at which a colour face's glyphs are drawn best: its
// bitmaps' own size.
double pixel_size(int face);

// Advance widths (thousandths of an em) and glyphs of printable ASCII in a slot's
// primary face, for the common case of lines that need no shaping. `ok` is false
// when the primary face is missing or lacks one of them.
struct AsciiTable {
    bool ok = false;
    std::array<double, 128> units{};
    std::array<unsigned, 128> glyph{};
};
const AsciiTable& ascii_table(int slot);

} // namespace faces
} // namespace vantrel::pdf
