#pragma once

#include "common/shaped_text.h"

#include <cairo.h>

#include <map>
#include <utility>
#include <vector>

namespace vantrel::pdf {

// The colour glyphs (emoji) of one PDF document. cairo's PDF surface would paint a
// colour glyph as an image at the text's size in points, blurred when zoomed, and
// drop its text. Here each glyph is rendered once at its font's own bitmap size,
// written once per document as an image, and painted scaled at every place it
// stands; the text goes with an all but transparent stand-in glyph of the same width
// under it, so that copying and extracting give the emoji back.
class ColourGlyphs {
public:
    ColourGlyphs() = default;
    ~ColourGlyphs();
    ColourGlyphs(const ColourGlyphs&) = delete;
    ColourGlyphs& operator=(const ColourGlyphs&) = delete;

    // Draws `glyphs` of `run` (a run of the colour face, placed for text of `size`
    // points) with the text `utf8` mapped onto them by `clusters`.
    void show(cairo_t* cr, const GlyphRun& run, double size, std::vector<cairo_glyph_t>& glyphs,
              const char* utf8, int utf8_length, const std::vector<cairo_text_cluster_t>& clusters,
              cairo_text_cluster_flags_t flags);

private:
    struct Image {
        cairo_surface_t* surface = nullptr; // null for a glyph without ink
        double left = 0;                    // from the pen position, in pixels
        double top = 0;                     // from the baseline, downwards, in pixels
    };
    const Image& image(int face, unsigned glyph);
    cairo_scaled_font_t* stand_in_font(double size, double width_ratio);

    std::map<std::pair<int, unsigned>, Image> images_;
    std::map<int, cairo_scaled_font_t*> rendering_fonts_;
    std::map<std::pair<double, double>, cairo_scaled_font_t*> stand_in_fonts_;
    int stand_in_face_ = -2; // not looked up yet
    unsigned stand_in_glyph_ = 0;
    unsigned lead_glyph_ = 0; // zero width, before each stand-in
    double stand_in_units_ = 0;
};

} // namespace vantrel::pdf
