/*
 * Turns a line of text into positioned glyph runs and measures text the same way. shape_line tries
 * a table lookup for plain ASCII first; otherwise ICU splits the line into level runs in visual
 * order, itemize cuts those into items of one face and script, and HarfBuzz shapes each item.
 * append_run then places the runs one after another from left to right. shaped_units takes its
 * widths from the same table or from shape_line, so measured and drawn widths agree. The HarfBuzz
 * buffer, the bidi object and the width cache are kept per thread and need no lock.
 */
#include "common/shaped_text.h"

#include "common/font_faces.h"
#include "common/pdf_document.h"

#include <QHash>

#include <hb.h>
#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <cmath>

namespace vantrel::pdf {

namespace {

// Needs i < text.size(). A surrogate without its partner is returned as it is and counts as one
// unit, so `next` moves forward for broken text too.
char32_t code_point_at(QStringView text, qsizetype i, qsizetype& next) {
    const char16_t u = text[i].unicode();
    if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        next = i + 2;
        return QChar::surrogateToUcs4(u, text[i + 1].unicode());
    }
    next = i + 1;
    return u;
}

bool is_regional_indicator(char32_t cp) {
    return cp >= 0x1F1E6 && cp <= 0x1F1FF;
}

// Characters that need no glyph of their own in the face that draws their cluster.
bool is_ignorable(char32_t cp) {
    return cp == 0x200C || cp == 0x200D || (cp >= 0xFE00 && cp <= 0xFE0F) ||
           (cp >= 0xE0020 && cp <= 0xE007F) || (cp >= 0xE0100 && cp <= 0xE01EF);
}

// Whether `cp` belongs to the cluster before it: combining marks, joiners and what
// they join, variation selectors, skin tones, tag characters, the second half of a flag.
bool extends_cluster(char32_t cp, char32_t previous, int regional_in_cluster) {
    if (previous == 0x200D || is_ignorable(cp) || (cp >= 0x1F3FB && cp <= 0x1F3FF))
        return true;
    // Flags pair up by count: in four indicators in a row the second joins the first, the third
    // sees a count of 2 and starts a new cluster, and the fourth joins it.
    if (is_regional_indicator(cp))
        return regional_in_cluster % 2 == 1;
    const int8_t type = u_charType(static_cast<UChar32>(cp));
    return type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK ||
           type == U_ENCLOSING_MARK;
}

// Could any character of `text` be right to left? Most lines need no bidi pass.
bool may_need_bidi(QStringView text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Besides the right-to-left blocks this catches the direction marks, embeddings and
        // isolates. Any high surrogate counts as well, since some right-to-left scripts lie above
        // U+FFFF; a wrong yes costs only a bidi pass.
        if ((u >= 0x0590 && u <= 0x08FF) || (u >= 0xFB1D && u <= 0xFDFF) ||
            (u >= 0xFE70 && u <= 0xFEFF) || (u >= 0x200E && u <= 0x200F) ||
            (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) || c.isHighSurrogate())
            return true;
    }
    return false;
}

// A stretch of text handed to the shaper in one call. start and end are UTF-16 indices into the
// whole line, end excluded.
struct Item {
    qsizetype start = 0;
    qsizetype end = 0;
    int face = faces::NONE; // NONE: characters no font has, drawn as '?'
    UScriptCode script = USCRIPT_COMMON;
};

// Whether a cluster is an emoji to be drawn in colour: a character shown as emoji by
// default, or one asked to be (U+FE0F), a keycap, a skin tone or a joined sequence;
// U+FE0E asks for text.
bool wants_colour(const std::vector<char32_t>& cps) {
    // The cluster must not be empty; itemize puts its first character in before asking.
    const char32_t first = cps[0];
    // Below U+231A nothing is an emoji by default; CJK has no emoji at all.
    if (cps.size() == 1 && (first < 0x231A || (first >= 0x2E80 && first < 0x1F000)))
        return false;
    bool selector = false;
    bool joined = false;
    bool keycap = false;
    for (const char32_t cp : cps) {
        if (cp == 0xFE0E)
            return false;
        selector |= cp == 0xFE0F;
        joined |= cp == 0x200D || (cp >= 0x1F3FB && cp <= 0x1F3FF);
        keycap |= cp == 0x20E3;
    }
    const auto c = static_cast<UChar32>(first);
    if (selector || u_hasBinaryProperty(c, UCHAR_EMOJI_PRESENTATION))
        return true;
    // The enclosing keycap only makes an emoji of a digit, '#' or '*'; after another character it
    // is an ordinary mark.
    if (keycap)
        return (first >= '0' && first <= '9') || first == '#' || first == '*';
    return joined && u_hasBinaryProperty(c, UCHAR_EXTENDED_PICTOGRAPHIC);
}

// Chooses the face for a cluster: the colour emoji face for an emoji it has whole,
// else the first face that has all of it, else the one of its first character (its
// marks are then drawn by the faces that have them).
int cluster_face(int slot, const std::vector<char32_t>& cps) {
    // Joiners and variation selectors are left out of the test, so a face is not turned down for
    // lacking a character that shows nothing.
    auto all_in = [&](int face) {
        if (face == faces::NONE)
            return false;
        for (const char32_t cp : cps)
            if (!is_ignorable(cp) && !faces::covers(face, cp))
                return false;
        return true;
    };
    if (wants_colour(cps)) {
        const int colour = faces::colour_face();
        if (colour != faces::NONE && all_in(colour))
            return colour;
    }
    const int first = faces::face_for(slot, cps[0]);
    if (cps.size() == 1 || all_in(first))
        return first;
    // The first character's face lacks part of the cluster, so the faces picked for the later
    // characters are tried. One that has everything keeps base and marks together, where the
    // shaper can position them.
    for (size_t i = 1; i < cps.size(); ++i) {
        if (is_ignorable(cps[i]))
            continue;
        const int other = faces::face_for(slot, cps[i]);
        if (other != first && all_in(other))
            return other;
    }
    return first;
}

// Splits [start, end) into items of one face and one script.
void itemize(int slot, QStringView text, qsizetype start, qsizetype end, std::vector<Item>& items,
             std::vector<char32_t>& missing) {
    std::vector<char32_t> cluster;
    qsizetype i = start;
    while (i < end) {
        const qsizetype cluster_start = i;
        cluster.clear();
        // Counts the flag letters in the current cluster only, for the pairing in extends_cluster.
        int regional = 0;
        qsizetype next = 0;
        char32_t cp = code_point_at(text, i, next);
        cluster.push_back(cp);
        regional += is_regional_indicator(cp);
        i = next;
        while (i < end) {
            const char32_t following = code_point_at(text, i, next);
            if (!extends_cluster(following, cluster.back(), regional))
                break;
            cluster.push_back(following);
            regional += is_regional_indicator(following);
            // Only the general category is asked here, after the cheaper range tests have had
            // their turn.
            i = next;
        }
        const int face = cluster_face(slot, cluster);
        // A mark the cluster's face lacks goes to a face of its own.
        std::vector<std::pair<qsizetype, int>> pieces{{cluster_start, face}};
        if (face != faces::NONE && cluster.size() > 1) {
            qsizetype at = cluster_start;
            for (const char32_t c : cluster) {
                // Recovers how many UTF-16 units the code point took, so `at` stays in step with
                // the text.
                const qsizetype width = c > 0xFFFF ? 2 : 1;
                if (at != cluster_start && !is_ignorable(c) && !faces::covers(face, c)) {
                    pieces.push_back({at, faces::face_for(slot, c)});
                    // The cluster's own face resumes after the mark. With a base at 0 and a
                    // lacking mark at 1 the pieces start at 0, 1 and 2; the last is empty when the
                    // cluster ends at 2, and the loop below drops it.
                    pieces.push_back({at + width, face});
                }
                at += width;
            }
        }
        // The cluster's face is NONE when its first character has no font. It is drawn as one '?',
        // yet each of its characters without a font is reported.
        if (face == faces::NONE) {
            for (const char32_t c : cluster)
                if (!is_ignorable(c) && faces::face_for(slot, c) == faces::NONE)
                    missing.push_back(c);
        }
        for (size_t p = 0; p < pieces.size(); ++p) {
            const qsizetype piece_start = pieces[p].first;
            const qsizetype piece_end = p + 1 < pieces.size() ? pieces[p + 1].first : i;
            if (piece_end <= piece_start)
                continue;
            const int piece_face = pieces[p].second;
            // The first piece has been reported above, so only marks split off from a cluster that
            // does have a face are added here.
            if (piece_face == faces::NONE && p > 0)
                missing.push_back(code_point_at(text, piece_start, next));
            UErrorCode error = U_ZERO_ERROR;
            UScriptCode script = uscript_getScript(
                static_cast<UChar32>(code_point_at(text, piece_start, next)), &error);
            // Inherited characters, such as many combining marks, take the script of their
            // surroundings, which the merging below does for COMMON.
            if (script == USCRIPT_INHERITED || U_FAILURE(error))
                script = USCRIPT_COMMON;
            Item* last = items.empty() || items.back().end != piece_start ? nullptr : &items.back();
            // Spaces, digits and punctuation are mostly COMMON and join either neighbour, so they
            // do not break up an item.
            const bool same_script = !last || script == USCRIPT_COMMON ||
                                     last->script == USCRIPT_COMMON || script == last->script;
            // Characters no font has are drawn one '?' per cluster: each its own item.
            if (last && last->face == piece_face && same_script && piece_face != faces::NONE) {
                last->end = piece_end;
                // An item that began with neutral characters takes the first real script it meets:
                // "(" followed by Greek becomes one Greek item, and a Latin letter after it starts
                // another.
                if (last->script == USCRIPT_COMMON)
                    last->script = script;
            } else {
                items.push_back({piece_start, piece_end, piece_face, script});
            }
        }
    }
}

// One buffer per thread, reused for all its items and destroyed when the thread ends. Its contents
// are those of the last item until the caller clears them.
hb_buffer_t* thread_buffer() {
    thread_local struct Holder {
        hb_buffer_t* buffer = hb_buffer_create();
        ~Holder() { hb_buffer_destroy(buffer); }
    } holder;
    return holder.buffer;
}

// A run of the '?' drawn for characters no font has.
GlyphRun question_marks(int slot, const Item& item) {
    GlyphRun run;
    const int face =
        faces::primary(slot) != faces::NONE ? faces::primary(slot) : faces::face_for(slot, U'?');
    // With no face for '?' either, the run stays empty and append_run leaves it out of the line.
    if (face == faces::NONE)
        return run;
    run.face = face;
    hb_codepoint_t glyph = 0;
    hb_font_get_nominal_glyph(faces::hb_font(face), U'?', &glyph);
    const double advance = std::round(hb_font_get_glyph_h_advance(faces::hb_font(face), glyph) *
                                      faces::units_scale(face));
    run.glyphs.push_back({glyph, 0, 0});
    run.advances.push_back(advance);
    // The single glyph stands for the item's whole text range, so the range still maps to
    // something drawn.
    run.cluster_of.push_back(static_cast<unsigned>(item.start));
    run.text_start = static_cast<unsigned>(item.start);
    run.text_end = static_cast<unsigned>(item.end);
    return run;
}

GlyphRun shape_item(int slot, QStringView text, const Item& item, bool rtl) {
    if (item.face == faces::NONE)
        return question_marks(slot, item);
    hb_buffer_t* buffer = thread_buffer();
    hb_buffer_clear_contents(buffer);
    // The whole line goes in with the item's range marked, so the shaper sees the neighbouring
    // characters, which matters for joining scripts such as Arabic. It also makes the cluster
    // values indices into the line rather than into the item.
    hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(text.utf16()),
                        static_cast<int>(text.size()), static_cast<unsigned>(item.start),
                        static_cast<int>(item.end - item.start));
    hb_buffer_set_direction(buffer, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    if (item.script != USCRIPT_COMMON)
        hb_buffer_set_script(buffer, hb_script_from_string(uscript_getShortName(item.script), -1));
    // Fills in only what is still unset, such as the script of an item that is all COMMON; the
    // direction from the bidi pass stays.
    hb_buffer_guess_segment_properties(buffer);
    // The standard fonts measure as the sum of their characters' advances.
    static const hb_feature_t PLAIN[] = {
        {HB_TAG('k', 'e', 'r', 'n'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
        {HB_TAG('l', 'i', 'g', 'a'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
    };
    const bool plain = faces::plain_metrics(item.face);
    // Kerning and ligatures are switched off just for faces with plain metrics; others keep their
    // default features.
    hb_shape(faces::hb_font(item.face), buffer, plain ? PLAIN : nullptr, plain ? 2 : 0);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, nullptr);
    const double scale = faces::units_scale(item.face);
    GlyphRun run;
    run.face = item.face;
    run.right_to_left = rtl;
    run.text_start = static_cast<unsigned>(item.start);
    run.text_end = static_cast<unsigned>(item.end);
    run.glyphs.reserve(count);
    run.advances.reserve(count);
    run.cluster_of.reserve(count);
    double pen = 0;
    for (unsigned g = 0; g < count; ++g) {
        // HarfBuzz returns glyphs from left to right even for right-to-left text, so one growing
        // pen serves both directions.
        run.glyphs.push_back({info[g].codepoint, pen + std::round(pos[g].x_offset * scale),
                              std::round(pos[g].y_offset * scale)});
        // Rounded per glyph, not per line: a scaled advance of 556.15 counts as 556. Sums of whole
        // numbers are exact in a double, so a line cut into runs does not gather rounding errors.
        const double advance = std::round(pos[g].x_advance * scale);
        run.advances.push_back(advance);
        run.cluster_of.push_back(info[g].cluster);
        pen += advance;
    }
    return run;
}

// Moves the run from its own origin to the current end of the line: with line.units at 500, glyphs
// at 0 and 250 go to 500 and 750. line.units must change only after the loop, which still needs
// the old end.
void append_run(ShapedLine& line, GlyphRun run) {
    double width = 0;
    for (size_t g = 0; g < run.glyphs.size(); ++g) {
        run.glyphs[g].x += line.units;
        width += run.advances[g];
    }
    line.units += width;
    if (!run.glyphs.empty())
        line.runs.push_back(std::move(run));
}

// The shortcut without bidi or HarfBuzz. All checks come before the first write, so on false
// `line` is untouched and the caller can go on with full shaping. Empty text succeeds with no runs
// and zero width.
bool ascii_line(int slot, QStringView text, ShapedLine& line) {
    const faces::AsciiTable& table = faces::ascii_table(slot);
    if (!table.ok)
        return false;
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() >= 0x7F)
            return false;
    GlyphRun run;
    run.face = faces::primary(slot);
    run.glyphs.reserve(static_cast<size_t>(text.size()));
    run.advances.reserve(static_cast<size_t>(text.size()));
    run.cluster_of.reserve(static_cast<size_t>(text.size()));
    double pen = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        run.glyphs.push_back({table.glyph[u], pen, 0});
        run.advances.push_back(table.units[u]);
        // In ASCII one character is one glyph, so the cluster is simply the index.
        run.cluster_of.push_back(static_cast<unsigned>(i));
        pen += table.units[u];
    }
    line.units = pen;
    run.text_end = static_cast<unsigned>(text.size());
    if (!run.glyphs.empty())
        line.runs.push_back(std::move(run));
    return true;
}

// Turns a font name into its slot and stops unknown names here with PdfError, so the slot is not
// negative when it is used as an index.
int checked_slot(const char* font) {
    const int slot = faces::slot_of(font);
    if (slot < 0)
        throw PdfError(QStringLiteral("Unknown font: %1").arg(QLatin1String(font)).toStdString());
    return slot;
}

} // namespace

// Finds the last place at or before `at` where text can be cut without parting a base from its
// marks. For "ae", U+0301, "x" and at = 2 the mark at 2 rules that out, and the result is 1.
qsizetype cut_before(QStringView text, qsizetype at) {
    at = std::min(at, text.size());
    for (qsizetype cut = at; cut > 0; --cut) {
        if (cut == text.size())
            return cut;
        if (text[cut].isLowSurrogate())
            continue;
        qsizetype next = 0;
        qsizetype previous_start = cut - 1;
        // Steps back over a whole pair, so the test sees the real previous character and not half
        // of it.
        if (text[previous_start].isLowSurrogate() && previous_start > 0)
            --previous_start;
        const char32_t previous = code_point_at(text, previous_start, next);
        if (!extends_cluster(code_point_at(text, cut, next), previous, 0))
            return cut;
    }
    // No boundary was found, so the cut falls inside a cluster. Returning `at` and not 0 keeps a
    // caller that cuts piece after piece moving forward.
    return at;
}

bool starts_right_to_left(QStringView text) {
    if (!may_need_bidi(text))
        return false;
    // ICU goes by the first strongly directional character; text with none is neutral and counts
    // as left to right.
    return ubidi_getBaseDirection(reinterpret_cast<const UChar*>(text.utf16()),
                                  static_cast<int32_t>(text.size())) == UBIDI_RTL;
}

ShapedLine shape_line(const char* font, QStringView text, Direction direction) {
    const int slot = checked_slot(font);
    ShapedLine line;
    line.right_to_left = direction == Direction::RightToLeft ||
                         (direction == Direction::Auto && starts_right_to_left(text));
    // A right-to-left paragraph skips the shortcut even for pure ASCII, because its words and
    // punctuation may still change places.
    if (!line.right_to_left && ascii_line(slot, text, line))
        return line;

    // Level runs in visual order: (start, end, right to left).
    struct LevelRun {
        qsizetype start, end;
        bool rtl;
    };
    std::vector<LevelRun> level_runs;
    if (line.right_to_left || may_need_bidi(text)) {
        UErrorCode error = U_ZERO_ERROR;
        // One bidi object per thread, kept for the memory it holds.
        thread_local struct Holder {
            UBiDi* bidi = ubidi_open();
            ~Holder() { ubidi_close(bidi); }
        } holder;
        UBiDi* bidi = holder.bidi;
        // The paragraph level is 1 for right to left and 0 for left to right; the direction was
        // settled above, so ICU does not have to detect it.
        ubidi_setPara(bidi, reinterpret_cast<const UChar*>(text.utf16()),
                      static_cast<int32_t>(text.size()), line.right_to_left ? 1 : 0, nullptr,
                      &error);
        const int32_t count = U_SUCCESS(error) ? ubidi_countRuns(bidi, &error) : 0;
        for (int32_t r = 0; U_SUCCESS(error) && r < count; ++r) {
            int32_t start = 0;
            int32_t length = 0;
            const UBiDiDirection dir = ubidi_getVisualRun(bidi, r, &start, &length);
            level_runs.push_back({start, start + length, dir == UBIDI_RTL});
        }
        // Runs gathered before a failure would draw only part of the line. Dropping them leads to
        // the fallback below, which takes the text as one left-to-right run.
        if (U_FAILURE(error))
            level_runs.clear();
    }
    if (level_runs.empty() && !text.isEmpty())
        level_runs.push_back({0, text.size(), false});

    std::vector<Item> items;
    for (const LevelRun& level : level_runs) {
        // Emptied for each level run, so that itemize cannot merge text across a change of
        // direction.
        items.clear();
        itemize(slot, text, level.start, level.end, items, line.missing);
        // Items of a right-to-left run follow each other from right to left.
        if (level.rtl)
            std::reverse(items.begin(), items.end());
        for (const Item& item : items)
            append_run(line, shape_item(slot, text, item, level.rtl));
    }
    return line;
}

// Gives the width without building glyph runs where it can: first from the ASCII table, then from
// the cache, and by shaping only when both fail.
double shaped_units(const char* font, QStringView text) {
    const int slot = checked_slot(font);
    const faces::AsciiTable& table = faces::ascii_table(slot);
    if (table.ok) {
        double units = 0;
        bool ascii = true;
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            if (u < 0x20 || u >= 0x7F) {
                ascii = false;
                break;
            }
            units += table.units[u];
        }
        if (ascii)
            return units;
    }
    // Long text is measured in pieces cut at cluster boundaries and the widths added up. Each
    // piece finds its own direction.
    if (text.size() > LONGEST_SHAPED) {
        double units = 0;
        for (qsizetype start = 0; start < text.size();) {
            // cut_before gets the rest of the text, so its answer is relative to `start` and has
            // to be added to it.
            const qsizetype end = start + LONGEST_SHAPED >= text.size()
                                      ? text.size()
                                      : start + cut_before(text.mid(start), LONGEST_SHAPED);
            units += shape_line(font, text.mid(start, end - start), Direction::Auto).units;
            start = end;
        }
        return units;
    }
    // Wrapping measures word after word, and words come back: short ones are kept.
    constexpr qsizetype CACHED_LENGTH = 48;
    constexpr size_t CACHED_WORDS = 1 << 16;
    if (text.size() > CACHED_LENGTH)
        return shape_line(font, text, Direction::Auto).units;
    // One table per font slot, since the same word differs in width from font to font. With the
    // ASCII table usable, only words with other characters get this far.
    thread_local QHash<QString, double> widths[faces::SLOTS];
    QHash<QString, double>& cache = widths[slot];
    const QString key = text.toString();
    if (const auto found = cache.constFind(key); found != cache.constEnd())
        return *found;
    // The whole table is dropped at 65536 words, which bounds the memory without tracking which
    // words are old.
    if (static_cast<size_t>(cache.size()) >= CACHED_WORDS)
        cache.clear();
    const double units = shape_line(font, text, Direction::Auto).units;
    cache.insert(key, units);
    return units;
}

// Spreads the line's width over its UTF-16 indices, in text order whatever the visual order. A
// cluster's full advance goes to the index it is recorded under and its other indices stay 0: "e"
// and U+0301 drawn as one glyph of 556 give 556, 0. `length` must not be negative; clusters at or
// past it are left out.
std::vector<double> advance_by_index(const ShapedLine& line, qsizetype length) {
    std::vector<double> out(static_cast<size_t>(length), 0.0);
    for (const GlyphRun& run : line.runs)
        for (size_t g = 0; g < run.glyphs.size(); ++g)
            if (run.cluster_of[g] < out.size())
                out[run.cluster_of[g]] += run.advances[g];
    return out;
}

} // namespace vantrel::pdf
