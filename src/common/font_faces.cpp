/*
 * Turns a standard PDF font name and a character into a numbered font face, with fontconfig
 * finding the files and HarfBuzz reading the glyphs. A name gives a slot, and a slot builds a
 * short chain of faces on first use; a character is sought in that chain, then in faces already
 * registered, then among the installed fonts. One Registry keeps faces, slots and caches behind a
 * single mutex, while small atomics and thread-local caches spare frequent callers the lock. Faces
 * are only appended, so a number stays valid until the process ends.
 */
#include "common/font_faces.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <hb.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace vantrel::pdf::faces {

namespace {

struct Style {
    const char* name;    // standard PDF font
    const char* primary; // metric-compatible family
    const char* dejavu;  // the DejaVu family of the same style
    bool bold;
    bool italic;
};

// A row's position is its slot number, so "Helvetica-Bold" is slot 5. Reordering rows renumbers
// the slots.
const Style STYLES[] = {
    {"Courier", "Nimbus Mono PS", "DejaVu Sans Mono", false, false},
    {"Courier-Bold", "Nimbus Mono PS", "DejaVu Sans Mono", true, false},
    {"Courier-Oblique", "Nimbus Mono PS", "DejaVu Sans Mono", false, true},
    {"Courier-BoldOblique", "Nimbus Mono PS", "DejaVu Sans Mono", true, true},
    {"Helvetica", "Nimbus Sans", "DejaVu Sans", false, false},
    {"Helvetica-Bold", "Nimbus Sans", "DejaVu Sans", true, false},
    {"Helvetica-Oblique", "Nimbus Sans", "DejaVu Sans", false, true},
    {"Helvetica-BoldOblique", "Nimbus Sans", "DejaVu Sans", true, true},
    {"Times-Roman", "Nimbus Roman", "DejaVu Serif", false, false},
    {"Times-Bold", "Nimbus Roman", "DejaVu Serif", true, false},
    {"Times-Italic", "Nimbus Roman", "DejaVu Serif", false, true},
    {"Times-BoldItalic", "Nimbus Roman", "DejaVu Serif", true, true},
    {"Symbol", "Standard Symbols PS", "DejaVu Sans", false, false},
    {"ZapfDingbats", "D050000L", "DejaVu Sans", false, false},
};
// Slot numbers index both this table and the registry's array of SLOTS entries, so the two sizes
// must agree.
static_assert(SLOTS == sizeof STYLES / sizeof STYLES[0]);

struct Face {
    std::string path;
    int index = 0;
    // A reference of our own, taken in add_face, because the font set it came from is destroyed
    // soon after.
    FcCharSet* charset = nullptr;
    hb_font_t* font = nullptr;
    double scale = 1;
    // Set by slot_ready when the face is the first of some slot's chain.
    bool plain = false;
    // Null until cairo_face() is first asked for this face.
    cairo_font_face_t* cairo = nullptr;
    bool colour = false;
    // Stays 0 except for the face find_colour() picks.
    double pixel_size = 0;
};

// Outline fonts HarfBuzz reads and cairo embeds; colour bitmap fonts are left out.
bool usable(FcPattern* font) {
    FcChar8* format = nullptr;
    // A font that doesn't state its format is refused, whereas a missing colour or outline
    // property below counts in the font's favour.
    if (FcPatternGetString(font, FC_FONTFORMAT, 0, &format) != FcResultMatch)
        return false;
    const auto* f = reinterpret_cast<const char*>(format);
    if (std::strcmp(f, "TrueType") != 0 && std::strcmp(f, "CFF") != 0)
        return false;
    FcBool color = FcFalse;
    if (FcPatternGetBool(font, FC_COLOR, 0, &color) == FcResultMatch && color)
        return false;
    FcBool outline = FcTrue;
    return !(FcPatternGetBool(font, FC_OUTLINE, 0, &outline) == FcResultMatch && !outline);
}

// A font may list several family names, so each is compared until one matches exactly, case
// included.
bool has_family(FcPattern* font, const char* family) {
    FcChar8* name = nullptr;
    for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &name) == FcResultMatch; ++i)
        if (std::strcmp(reinterpret_cast<const char*>(name), family) == 0)
            return true;
    return false;
}

// The caller owns the returned pattern; here it is passed to first_face, which destroys it.
FcPattern* style_pattern(const char* family, bool bold, bool italic) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddInteger(pattern, FC_WIDTH, FC_WIDTH_NORMAL);
    return pattern;
}

// Public methods take the mutex and private ones expect it to be held. The mutex is not recursive,
// so a public method must not be called from inside the class.
class Registry {
public:
    // Never destroyed: a worker finishing late must not meet a registry torn down.
    static Registry& instance() {
        static Registry* registry = new Registry;
        return *registry;
    }

    // The slot must be 0 to SLOTS - 1, as it indexes arrays unchecked. The answer is remembered
    // per slot, including NONE, so a character no font has costs one search only.
    int face_for(int slot, char32_t cp) {
        std::lock_guard lock(mutex_);
        Slot& s = slot_ready(slot);
        const auto cached = s.chosen.find(cp);
        if (cached != s.chosen.end())
            return cached->second;
        const int face = find_face(slot, cp);
        s.chosen.emplace(cp, face);
        return face;
    }

    int primary(int slot) {
        std::lock_guard lock(mutex_);
        return slot_ready(slot).chain[0];
    }

    // The reference outlives the lock, which works because appending to a deque does not move its
    // elements. The index must be a real face number, not NONE.
    Face& face(int index) {
        std::lock_guard lock(mutex_);
        return faces_[static_cast<size_t>(index)];
    }

    cairo_font_face_t* cairo_face(int index) {
        std::lock_guard lock(mutex_);
        Face& f = faces_[static_cast<size_t>(index)];
        // Created under the lock, so two threads asking at once share one cairo face.
        if (!f.cairo) {
            FcPattern* pattern = FcPatternCreate();
            FcPatternAddString(pattern, FC_FILE, reinterpret_cast<const FcChar8*>(f.path.c_str()));
            FcPatternAddInteger(pattern, FC_INDEX, f.index);
            // cairo leaves bitmaps out unless told: a colour face has nothing else.
            if (f.colour) {
                FcPatternAddBool(pattern, FC_EMBEDDED_BITMAP, FcTrue);
                FcPatternAddBool(pattern, FC_COLOR, FcTrue);
            }
            f.cairo = cairo_ft_font_face_create_for_pattern(pattern);
            FcPatternDestroy(pattern);
        }
        return f.cairo;
    }

    // The flag is set whatever the search yields, so a system with no colour font is searched once
    // and not on every call.
    int colour() {
        std::lock_guard lock(mutex_);
        if (!colour_done_) {
            colour_done_ = true;
            initialize();
            colour_ = find_colour();
        }
        return colour_;
    }

    // Filled once per slot and not changed afterwards, so the returned reference can be read
    // without the lock.
    const AsciiTable& ascii(int slot) {
        std::lock_guard lock(mutex_);
        Slot& s = slot_ready(slot);
        if (!s.ascii_done) {
            s.ascii_done = true;
            const int p = s.chain[0];
            s.ascii.ok = p >= 0;
            // Covers the 95 characters 0x20 to 0x7E. The first one without a glyph clears ok and
            // leaves the rest of the table at zero, so ok must be checked before the entries are
            // used.
            for (char32_t c = 0x20; p >= 0 && c < 0x7F; ++c) {
                const Face& f = faces_[static_cast<size_t>(p)];
                hb_codepoint_t glyph = 0;
                if (!hb_font_get_nominal_glyph(f.font, c, &glyph)) {
                    s.ascii.ok = false;
                    break;
                }
                s.ascii.glyph[c] = glyph;
                // The advance is in font units and scale turns it into thousandths of an em: 1139
                // units at 2048 per em give 556.15, stored as 556.
                s.ascii.units[c] = std::round(hb_font_get_glyph_h_advance(f.font, glyph) * f.scale);
            }
        }
        return s.ascii;
    }

private:
    struct Slot {
        bool ready = false;
        std::vector<int> chain; // primary (or NONE), then the DejaVu faces
        std::unordered_map<char32_t, int> chosen;
        bool ascii_done = false;
        AsciiTable ascii;
    };

    // Builds the slot's chain on first use; later calls return it at once.
    Slot& slot_ready(int slot) {
        Slot& s = slots_[static_cast<size_t>(slot)];
        if (s.ready)
            return s;
        s.ready = true;
        initialize();
        const Style& style = STYLES[slot];
        // Pushed even when it is NONE, because chain[0] must always stand for the primary face.
        // Readers of the chain therefore skip negative entries.
        s.chain.push_back(match_family(style.primary, style.bold, style.italic));
        if (s.chain[0] >= 0)
            faces_[static_cast<size_t>(s.chain[0])].plain = true;
        // Fallbacks go from the closest style to the plainest. Helvetica-BoldOblique tries DejaVu
        // Sans bold oblique, then bold, then regular. For plain Helvetica all three lookups give
        // the same face, and the repeats only cost a second charset test.
        for (const int face : {match_family(style.dejavu, style.bold, style.italic),
                               match_family("DejaVu Sans", style.bold, false),
                               match_family("DejaVu Sans", false, false)})
            if (face >= 0)
                s.chain.push_back(face);
        return s;
    }

    void initialize() {
        if (!initialized_) {
            // Marked before the attempt, so a failed FcInit is not retried. The searches then
            // return NONE instead of calling fontconfig.
            initialized_ = true;
            config_ready_ = FcInit() == FcTrue;
        }
    }

    // The colour face fontconfig ranks first for emoji, if it has the common ones.
    int find_colour() {
        if (!config_ready_)
            return NONE;
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("emoji"));
        FcPatternAddBool(pattern, FC_COLOR, FcTrue);
        // The filter asks for a TrueType colour font that has U+1F600. It passes false for
        // outline_only, since usable() refuses colour fonts.
        const int face = first_face(
            pattern,
            [](FcPattern* font) {
                FcBool color = FcFalse;
                FcCharSet* charset = nullptr;
                FcChar8* format = nullptr;
                return FcPatternGetBool(font, FC_COLOR, 0, &color) == FcResultMatch && color &&
                       FcPatternGetString(font, FC_FONTFORMAT, 0, &format) == FcResultMatch &&
                       std::strcmp(reinterpret_cast<const char*>(format), "TrueType") == 0 &&
                       FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) == FcResultMatch &&
                       FcCharSetHasChar(charset, 0x1F600);
            },
            false);
        if (face != NONE) {
            Face& f = faces_[static_cast<size_t>(face)];
            f.colour = true;
            // Bitmap fonts name their size; scalable colour fonts draw well at any.
            f.pixel_size = 128;
            FcPattern* query = FcPatternCreate();
            FcPatternAddString(query, FC_FILE, reinterpret_cast<const FcChar8*>(f.path.c_str()));
            FcPatternAddInteger(query, FC_INDEX, f.index);
            // Asks fontconfig for the pixel size listed for exactly this file and index. A missing
            // size, or one outside 16 to 512, leaves the 128 set above: 109 is taken, 8 is not.
            FcObjectSet* wanted = FcObjectSetBuild(FC_PIXEL_SIZE, nullptr);
            FcFontSet* found = FcFontList(nullptr, query, wanted);
            double size = 0;
            if (found && found->nfont > 0 &&
                FcPatternGetDouble(found->fonts[0], FC_PIXEL_SIZE, 0, &size) == FcResultMatch &&
                size >= 16 && size <= 512)
                f.pixel_size = size;
            if (found)
                FcFontSetDestroy(found);
            FcObjectSetDestroy(wanted);
            FcPatternDestroy(query);
        }
        return face;
    }

    // The installed face of that family and style itself: fontconfig would otherwise
    // hand back any font.
    int match_family(const char* family, bool bold, bool italic) {
        if (!config_ready_)
            return NONE;
        // Family, weight and slant make the key, such as "Nimbus Sans/bi" or "DejaVu Sans/r".
        // Slots that share a fallback share the entry, and a missing family is cached as NONE.
        const std::string key = std::string(family) + (bold ? "/b" : "/r") + (italic ? "i" : "");
        const auto known = family_faces_.find(key);
        if (known != family_faces_.end())
            return known->second;
        const int face = first_face(style_pattern(family, bold, italic),
                                    [&](FcPattern* font) { return has_family(font, family); });
        family_faces_.emplace(key, face);
        return face;
    }

    int find_face(int slot, char32_t cp) {
        // Control characters and unassigned surrogates have no glyph.
        if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || (cp >= 0xD800 && cp <= 0xDFFF) ||
            cp > 0x10FFFF)
            return NONE;
        const Slot& s = slots_[static_cast<size_t>(slot)];
        // The order decides the look of the text: the primary face wins whenever it has the
        // character, then the DejaVu faces in turn.
        for (const int face : s.chain)
            if (face >= 0 && FcCharSetHasChar(faces_[static_cast<size_t>(face)].charset, cp))
                return face;
        // A face already in use keeps the number of embedded fonts low.
        for (size_t i = 0; i < faces_.size(); ++i)
            if (!faces_[i].colour && FcCharSetHasChar(faces_[i].charset, cp))
                return static_cast<int>(i);
        if (!config_ready_)
            return NONE;
        const Style& style = STYLES[slot];
        // Last resort: rank the installed fonts by closeness to the slot's DejaVu style. Asking
        // for the character in the pattern only influences the ranking, so the filter below checks
        // that a font really has it.
        FcPattern* pattern = style_pattern(style.dejavu, style.bold, style.italic);
        FcCharSet* wanted = FcCharSetCreate();
        FcCharSetAddChar(wanted, cp);
        FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
        // The pattern holds its own reference to the set, so ours can go.
        FcCharSetDestroy(wanted);
        return first_face(pattern, [&](FcPattern* font) {
            FcCharSet* charset = nullptr;
            return FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) == FcResultMatch &&
                   FcCharSetHasChar(charset, cp);
        });
    }

    // The first face that fontconfig ranks for `pattern` (which it takes) and that
    // `wanted` accepts; an outline one unless `outline_only` is false.
    template <typename Wanted>
    int first_face(FcPattern* pattern, Wanted wanted, bool outline_only = true) {
        // FcFontSort expects both substitutions to have been applied: first the configured rules,
        // then defaults for whatever is still unset.
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        // FcFalse keeps the list untrimmed. Trimming drops fonts that add no characters to those
        // ranked before them, which could remove the very one the filter wants.
        FcFontSet* sorted = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
        FcPatternDestroy(pattern);
        int face = NONE;
        // A font that passes the filters but cannot be registered gives NONE, and the loop moves
        // on to the next.
        for (int i = 0; sorted && i < sorted->nfont && face == NONE; ++i)
            if (wanted(sorted->fonts[i]) && (!outline_only || usable(sorted->fonts[i])))
                face = add_face(sorted->fonts[i]);
        if (sorted)
            FcFontSetDestroy(sorted);
        return face;
    }

    // Registers the face of a fontconfig pattern, once per file and index.
    int add_face(FcPattern* font) {
        FcChar8* path = nullptr;
        int index = 0;
        FcCharSet* charset = nullptr;
        if (FcPatternGetString(font, FC_FILE, 0, &path) != FcResultMatch ||
            FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch)
            return NONE;
        FcPatternGetInteger(font, FC_INDEX, 0, &index);
        if (index >> 16 != 0)
            return NONE; // a named instance of a variable font
        const std::string file_path(reinterpret_cast<const char*>(path));
        // Different slots and searches often reach the same file. Returning the existing number
        // keeps one face per font, so face numbers can be compared for equality.
        for (size_t i = 0; i < faces_.size(); ++i)
            if (faces_[i].path == file_path && faces_[i].index == index)
                return static_cast<int>(i);
        hb_blob_t* blob = hb_blob_create_from_file_or_fail(file_path.c_str());
        if (!blob)
            return NONE;
        // The HarfBuzz face keeps its own reference to the blob, as the font below does to the
        // face, so each local reference is dropped straight after use.
        hb_face_t* hb_face = hb_face_create(blob, static_cast<unsigned>(index));
        hb_blob_destroy(blob);
        const unsigned upem = hb_face_get_upem(hb_face);
        // A file HarfBuzz cannot parse still gives a face object, but an empty one, hence the
        // glyph count test. The upem test also protects the division below.
        if (hb_face_get_glyph_count(hb_face) == 0 || upem == 0) {
            hb_face_destroy(hb_face);
            return NONE;
        }
        Face face;
        face.path = file_path;
        face.index = index;
        face.charset = FcCharSetCopy(charset);
        face.font = hb_font_create(hb_face);
        hb_face_destroy(hb_face);
        // With the scale equal to the units per em, HarfBuzz reports advances in plain font units,
        // which Face::scale then converts.
        hb_font_set_scale(face.font, static_cast<int>(upem), static_cast<int>(upem));
        // The font is handed out to callers on different threads, so nothing may alter it from
        // here on.
        hb_font_make_immutable(face.font);
        face.scale = 1000.0 / upem;
        faces_.push_back(std::move(face));
        return static_cast<int>(faces_.size()) - 1;
    }

    // Guards all the members below and the faces' lazily filled fields.
    std::mutex mutex_;
    bool initialized_ = false;
    bool config_ready_ = false;
    bool colour_done_ = false;
    int colour_ = NONE;
    std::deque<Face> faces_; // never moved: references stay valid
    std::array<Slot, SLOTS> slots_;
    std::map<std::string, int> family_faces_;
};

// Written by colour_face() only. is_colour() reads it without asking whether the search has run,
// so it says false until then.
std::atomic<int> found_colour{NONE};
std::atomic<bool> colour_searched{false};

} // namespace

int slot_of(const char* font) {
    // Callers pass the same few name literals over and over.
    thread_local const char* last_name = nullptr;
    thread_local int last_slot = -1;
    // Compares addresses, not text, so a name's characters must not change while its pointer is
    // reused. Unknown names are not remembered and go through the table each time.
    if (font == last_name)
        return last_slot;
    for (int i = 0; i < SLOTS; ++i)
        if (std::strcmp(STYLES[i].name, font) == 0) {
            last_name = font;
            last_slot = i;
            return i;
        }
    return -1;
}

int face_for(int slot, char32_t cp) {
    // A face once chosen stays chosen: each thread keeps the recent choices without
    // taking the registry's lock.
    struct Choice {
        int slot = -1;
        char32_t cp = 0;
        int face = NONE;
    };
    constexpr size_t CACHED = 4096;
    thread_local std::array<Choice, CACHED> cache;
    // Each key has one possible place, and a newcomer overwrites what is there. U+0041 in slot 4
    // lands at 65 * 31 + 4 = 2019, and so does U+1041, so the full key is compared before an entry
    // is used.
    Choice& c = cache[(cp * 31u + static_cast<unsigned>(slot)) % CACHED];
    if (c.slot != slot || c.cp != cp)
        c = {slot, cp, Registry::instance().face_for(slot, cp)};
    return c.face;
}

int primary(int slot) {
    return Registry::instance().primary(slot);
}

// Like the other lookups by number below, this needs a real face: NONE would index outside the
// registry.
bool covers(int face, char32_t cp) {
    return FcCharSetHasChar(Registry::instance().face(face).charset, cp);
}

hb_font_t* hb_font(int face) {
    return Registry::instance().face(face).font;
}

double units_scale(int face) {
    return Registry::instance().face(face).scale;
}

bool plain_metrics(int face) {
    return Registry::instance().face(face).plain;
}

cairo_font_face_t* cairo_face(int face) {
    return Registry::instance().cairo_face(face);
}

std::string file_of(int face) {
    return Registry::instance().face(face).path;
}

int colour_face() {
    if (colour_searched.load(std::memory_order_acquire))
        return found_colour.load(std::memory_order_relaxed);
    const int face = Registry::instance().colour();
    // The number is stored before the flag is released, so a thread that sees the flag also sees
    // the number. Threads that race here store the same value, since the registry searches once.
    found_colour.store(face, std::memory_order_relaxed);
    colour_searched.store(true, std::memory_order_release);
    return face;
}

bool is_colour(int face) {
    // Asked for every run drawn: no lock. A run of the colour face exists only after
    // colour_face() found it.
    return face >= 0 && face == found_colour.load(std::memory_order_relaxed);
}

double pixel_size(int face) {
    return Registry::instance().face(face).pixel_size;
}

const AsciiTable& ascii_table(int slot) {
    return Registry::instance().ascii(slot);
}

} // namespace vantrel::pdf::faces
