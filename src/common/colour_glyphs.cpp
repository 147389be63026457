#include "common/colour_glyphs.h"

#include "common/font_faces.h"

#include <hb.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace vantrel::pdf {

namespace {

// Pictures kept for reuse: about 70 KB each at Noto's size. Past that they are
// dropped and rendered again when needed; the file still holds each one once.
constexpr size_t KEPT_IMAGES = 256;

// Low enough to leave no visible trace, high enough that cairo does not leave the
// stand-in glyphs out as invisible.
constexpr double STAND_IN_ALPHA = 1.0 / 255;

cairo_scaled_font_t* scaled_font(int face, double width, double height) {
    cairo_matrix_t matrix;
    cairo_matrix_init_scale(&matrix, width, height);
    cairo_matrix_t identity;
    cairo_matrix_init_identity(&identity);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_scaled_font_t* font =
        cairo_scaled_font_create(faces::cairo_face(face), &matrix, &identity, options);
    cairo_font_options_destroy(options);
    if (cairo_scaled_font_status(font) != CAIRO_STATUS_SUCCESS) {
        cairo_scaled_font_destroy(font);
        return nullptr;
    }
    return font;
}

} // namespace

ColourGlyphs::~ColourGlyphs() {
    for (auto& [key, image] : images_)
        if (image.surface)
            cairo_surface_destroy(image.surface);
    for (auto& [face, font] : rendering_fonts_)
        if (font)
            cairo_scaled_font_destroy(font);
    for (auto& [key, font] : stand_in_fonts_)
        if (font)
            cairo_scaled_font_destroy(font);
}

const ColourGlyphs::Image& ColourGlyphs::image(int face, unsigned glyph) {
    const auto known = images_.find({face, glyph});
    if (known != images_.end())
        return known->second;
    if (images_.size() >= KEPT_IMAGES) {
        for (auto& [key, image] : images_)
            if (image.surface)
                cairo_surface_destroy(image.surface);
        images_.clear();
    }
    Image& out = images_[{face, glyph}];
    auto font = rendering_fonts_.find(face);
    if (font == rendering_fonts_.end()) {
        const double pixels = faces::pixel_size(face);
        font = rendering_fonts_.emplace(face, scaled_font(face, pixels, pixels)).first;
    }
    if (!font->second)
        return out;
    cairo_glyph_t g = {glyph, 0, 0};
    cairo_text_extents_t extents;
    cairo_scaled_font_glyph_extents(font->second, &g, 1, &extents);
    const double left = std::floor(extents.x_bearing);
    const double top = std::floor(extents.y_bearing);
    const int width = static_cast<int>(std::ceil(extents.x_bearing + extents.width) - left);
    const int height = static_cast<int>(std::ceil(extents.y_bearing + extents.height) - top);
    // A hostile font's glyph may claim any size; real ones are about an em.
    if (width <= 0 || height <= 0 || width > 2048 || height > 2048)
        return out;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_scaled_font(cr, font->second);
    g.x = -left;
    g.y = -top;
    cairo_show_glyphs(cr, &g, 1);
    const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    // cairo writes surfaces of one identifier once per document, so that a picture
    // rendered again after being dropped is not written again.
    const std::string id = "vantrel-colour-glyph-" + std::to_string(face) + "-" +
                           std::to_string(glyph) + "-" + std::to_string(faces::pixel_size(face));
    auto* bytes = new std::string(id);
    cairo_surface_set_mime_data(
        surface, CAIRO_MIME_TYPE_UNIQUE_ID, reinterpret_cast<const unsigned char*>(bytes->data()),
        bytes->size(), [](void* data) { delete static_cast<std::string*>(data); }, bytes);
    if (!drawn || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return out;
    }
    out = {surface, left, top};
    return out;
}

cairo_scaled_font_t* ColourGlyphs::stand_in_font(double size, double width_ratio) {
    const auto known = stand_in_fonts_.find({size, width_ratio});
    if (known != stand_in_fonts_.end())
        return known->second;
    cairo_scaled_font_t* font = scaled_font(stand_in_face_, size * width_ratio, size);
    stand_in_fonts_.emplace(std::make_pair(size, width_ratio), font);
    return font;
}

void ColourGlyphs::show(cairo_t* cr, const GlyphRun& run, double size,
                        std::vector<cairo_glyph_t>& glyphs, const char* utf8, int utf8_length,
                        const std::vector<cairo_text_cluster_t>& clusters,
                        cairo_text_cluster_flags_t flags) {
    if (stand_in_face_ == -2) {
        // A replacement character, so that readers going by the font's map rather
        // than the marked text still see that something stands there.
        stand_in_face_ = faces::face_for(faces::slot_of("Helvetica"), 0xFFFD);
        hb_codepoint_t glyph = 0;
        if (stand_in_face_ != faces::NONE &&
            hb_font_get_nominal_glyph(faces::hb_font(stand_in_face_), 0xFFFD, &glyph)) {
            stand_in_glyph_ = glyph;
            stand_in_units_ = hb_font_get_glyph_h_advance(faces::hb_font(stand_in_face_), glyph) *
                              faces::units_scale(stand_in_face_);
            lead_glyph_ = glyph;
            if (hb_font_get_nominal_glyph(faces::hb_font(stand_in_face_), 0x200B, &glyph))
                lead_glyph_ = glyph;
        }
        if (stand_in_units_ <= 0)
            stand_in_face_ = faces::NONE;
    }
    // The text first, hidden under the pictures.
    if (stand_in_face_ != faces::NONE) {
        double units = 0;
        for (const double advance : run.advances)
            units = std::max(units, advance);
        cairo_scaled_font_t* font =
            units > 0 ? stand_in_font(size, std::round(units) / stand_in_units_) : nullptr;
        if (font) {
            // Two glyphs a cluster, a zero-width one first: cairo then marks every
            // emoji's text (/ActualText), and the stand-in's own map stays U+FFFD. With
            // one glyph, the first emoji of the document would become its map, and
            // readers that go by the map would show that emoji for every other one.
            std::vector<cairo_glyph_t> stand_ins;
            stand_ins.reserve(glyphs.size() * 2);
            // cairo writes a backward cluster's glyphs last first; readers take its
            // width from the first glyph's place to the last one's end.
            const bool backward = flags & CAIRO_TEXT_CLUSTER_FLAG_BACKWARD;
            for (const cairo_glyph_t& g : glyphs) {
                stand_ins.push_back({backward ? stand_in_glyph_ : lead_glyph_, g.x, g.y});
                stand_ins.push_back({backward ? lead_glyph_ : stand_in_glyph_, g.x, g.y});
            }
            std::vector<cairo_text_cluster_t> pairs = clusters;
            for (cairo_text_cluster_t& c : pairs)
                c.num_glyphs *= 2;
            cairo_save(cr);
            cairo_set_scaled_font(cr, font);
            cairo_set_source_rgba(cr, 0, 0, 0, STAND_IN_ALPHA);
            cairo_show_text_glyphs(cr, utf8, utf8_length, stand_ins.data(),
                                   static_cast<int>(stand_ins.size()), pairs.data(),
                                   static_cast<int>(pairs.size()), flags);
            cairo_restore(cr);
        }
    }
    const double scale = size / faces::pixel_size(run.face);
    for (const cairo_glyph_t& g : glyphs) {
        const Image& picture = image(run.face, static_cast<unsigned>(g.index));
        if (!picture.surface)
            continue;
        cairo_save(cr);
        cairo_translate(cr, g.x + picture.left * scale, g.y + picture.top * scale);
        cairo_scale(cr, scale, scale);
        // One image object in the file however often the glyph is painted.
        cairo_set_source_surface(cr, picture.surface, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_paint(cr);
        cairo_restore(cr);
    }
}

} // namespace vantrel::pdf
