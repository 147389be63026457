#pragma once

#include <QStringView>

#include <string>
#include <vector>

namespace vantrel::pdf {

enum class Direction {
    Auto,        // from the first strong character; left to right when there is none
    LeftToRight, // a line of a left-to-right paragraph
    RightToLeft, // a line of a right-to-left paragraph
};

// Whether the first strong character of `text` is right to left.
bool starts_right_to_left(QStringView text);

struct ShapedGlyph {
    unsigned id = 0;
    double x = 0; // pen position plus offset, thousandths of an em from the line's left end
    double y = 0; // upwards offset
};

// Glyphs of one face in visual order, with the logical text they stand for and how
// glyphs and text bytes map onto each other (cairo's text clusters).
struct GlyphRun {
    int face = -1;
    std::vector<ShapedGlyph> glyphs;
    std::vector<double> advances;     // of each glyph
    std::vector<unsigned> cluster_of; // UTF-16 index in the line where each glyph's text starts
    bool right_to_left = false;
    // The UTF-16 range of the line the run draws.
    unsigned text_start = 0;
    unsigned text_end = 0;
};

struct ShapedLine {
    std::vector<GlyphRun> runs; // left to right
    double units = 0;           // total advance, thousandths of an em
    bool right_to_left = false; // the paragraph direction the line was laid out in
    // Characters no installed font has: each drawn as '?'.
    std::vector<char32_t> missing;
};

// Shapes `text` for a standard PDF font (PdfError for another name): splits it into
// runs by bidirectional level, script and the face that has each character, shapes
// each run with HarfBuzz and orders the runs visually. Thread-safe.
ShapedLine shape_line(const char* font, QStringView text, Direction direction);

// Total advance of `text` in thousandths of an em, as shape_line lays it out. Long
// texts are measured in pieces, so that memory stays bounded.
double shaped_units(const char* font, QStringView text);

// Texts longer than this are shaped in pieces by callers that can take them apart.
inline constexpr qsizetype LONGEST_SHAPED = 4096;

// A place at or before `at` (and after 0, when there is one) where `text` can be cut
// without splitting a character from its marks, joiners or surrogate half.
qsizetype cut_before(QStringView text, qsizetype at);

// The advance of a shaped line of `length` UTF-16 units, given to the index where
// each glyph's text starts: the width of text[i, j) is about the sum over [i, j)
// when i and j lie between clusters.
std::vector<double> advance_by_index(const ShapedLine& line, qsizetype length);

} // namespace vantrel::pdf
