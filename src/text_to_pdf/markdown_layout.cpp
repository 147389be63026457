/*
 * Turns parsed Markdown blocks into the positioned lines and contents entries that the rest of the
 * manual is drawn from, appending both to lists the caller owns. Text without styles or links is
 * wrapped as whole strings by wrap_text; styled text and table cells are split into words of
 * measured pieces, filled greedily into lines of runs. The block's nesting string fixes its left
 * edge and quote rules before its lines are made, and those rules are added as a line is appended,
 * so a line's height must be final by then. A file is read and parsed before its first line is
 * appended, so a failure there yields an error layout and no half-finished one.
 */
#include "text_to_pdf/markdown_layout.h"

#include "common/line_breaks.h"
#include "common/pdf_document.h"
#include "common/text_decoding.h"
#include "shell/app_log.h"
#include "text_to_pdf/preprocess.h"

#include <QFileInfo>

#include <algorithm>
#include <limits>

namespace vantrel {

namespace {

using markdown::Block;
using markdown::Kind;
using markdown::Span;
using markdown::Spans;

constexpr double BODY_SIZE = 12;
constexpr double CODE_SIZE = 10;
constexpr double CODE_ADVANCE = 11;
constexpr double TABLE_SIZE = 10;
// Blank between neighbouring columns; none is added after the last, so n columns take n - 1 of
// these.
constexpr double CELL_PAD = 10;
// Floor for a column's width, given up only when an equal share of the remaining room is smaller
// still.
constexpr double MIN_COLUMN = 40;
constexpr double ITEM_BOX = 18;   // hanging indent of a list item
constexpr double QUOTE_STEP = 16; // indent of a block quote, its rule 4 points in
constexpr double ASCENT = 9;      // top of a 12-point line above its baseline

// CODE is tested first, so italic code is drawn upright. LineFiller compares the returned pointers
// and not the names, so each face has to keep coming from a single literal or constant here; a
// second copy could stop equal runs from merging.
const char* font_of(unsigned style) {
    using namespace markdown;
    if (style & CODE)
        return style & BOLD ? "Courier-Bold" : "Courier";
    if ((style & BOLD) && (style & ITALIC))
        return "Times-BoldItalic";
    if (style & BOLD)
        return "Times-Bold";
    if (style & ITALIC)
        return "Times-Italic";
    return body_font;
}

// Text units are thousandths of the font size: 500 units at size 12 make 6 points.
double width_of(const char* font, double size, QStringView text) {
    return pdf::text_units(font, text) * size / 1000.0;
}

// A stretch of a word in one style. `span` points into the spans handed to words_of, which must
// outlive the piece; the link and strike are read from it when the piece is placed.
struct Piece {
    const char* font;
    QString text;
    const Span* span;
    double width;
};

// Pieces that must stay together on a line unless the word alone is wider than one. `width` is the
// sum of the pieces and leaves out the space before.
struct Word {
    std::vector<Piece> pieces;
    bool space_before = false;
    bool newline_before = false;
    double width = 0;
};

// Splits spans at white space and measures each piece. The two flags live outside the span loop
// because white space ending one span separates it from the next; without any, "foo" followed by a
// bold "bar" becomes one word of two pieces.
std::vector<Word> words_of(const Spans& spans, double size, unsigned extra_style) {
    std::vector<Word> words;
    bool space = false;
    bool newline = false;
    for (const Span& span : spans) {
        const char* font = font_of(span.style | extra_style);
        const QStringView t(span.text);
        const qsizetype n = t.size();
        qsizetype i = 0;
        while (i < n) {
            const char16_t c = t[i].unicode();
            // Picked out before the general white space test because it forces a new line instead
            // of a space. Several in a row set the same flag, so they end one line and leave no
            // blank ones.
            if (c == u'\n') {
                newline = true;
                ++i;
                continue;
            }
            if (is_unicode_space(c)) {
                space = true;
                ++i;
                continue;
            }
            qsizetype j = i;
            while (j < n && !is_unicode_space(t[j].unicode()))
                ++j;
            const QStringView chunk = t.mid(i, j - i);
            // Pieces of one chunk part where a line may break (scripts without spaces);
            // a chunk glued to the span before joins its word.
            qsizetype from = 0;
            std::vector<qsizetype> ends = pdf::breaks_inside_word(chunk);
            // The end of the chunk closes its last part; a break offset that adds no text is
            // skipped below.
            ends.push_back(chunk.size());
            for (const qsizetype end : ends) {
                if (end <= from)
                    continue;
                const QStringView part = chunk.mid(from, end - from);
                // Parts after the first start a word of their own with both flags already cleared:
                // a line may break there, yet no space is drawn. A line feed overrides a space,
                // since the word then opens a line.
                if (from > 0 || space || newline || words.empty()) {
                    words.push_back({{}, space && !newline, newline, 0});
                    space = newline = false;
                }
                const double w = width_of(font, size, part);
                words.back().pieces.push_back({font, part.toString(), &span, w});
                words.back().width += w;
                from = end;
            }
            i = j;
        }
    }
    return words;
}

// Fills lines greedily: words are added in reading order, the open line is kept in `line_` with
// its used width in `x_`, and take() closes the last one. Only finish() moves a line to `lines_`.
class LineFiller {
public:
    LineFiller(double size, double width) : size_(size), width_(width) {}

    void add(const Word& word) {
        if (word.newline_before)
            finish();
        // A space between two words of one face is drawn in that face (the run
        // takes both); between faces, the body face's.
        const char* face = word.pieces.front().font;
        const double gap = line_.runs.empty() || !word.space_before ? 0
                           : line_.runs.back().font == face         ? width_of(face, size_, u" ")
                                                            : width_of(body_font, size_, u" ");
        // An empty line is left to the code below, where finish() does nothing and the word is
        // tried against the full width.
        if (!line_.runs.empty() && x_ + gap + word.width <= width_) {
            place_word(word, gap);
            return;
        }
        finish();
        if (word.width <= width_) {
            place_word(word, 0);
            return;
        }
        // Wider than a line: broken between its characters.
        for (const Piece& piece : word.pieces) {
            // With a width of 100 and characters 10 wide, a word of 25 characters gives lines of
            // 10, 10 and 5. The last stays open at 50, so following words can join it.
            qsizetype from = 0;
            for (const qsizetype end : pdf::character_ends(piece.text)) {
                const QStringView character = QStringView(piece.text).mid(from, end - from);
                const double w = width_of(piece.font, size_, character);
                // The test for runs lets a character wider than the whole line still be placed,
                // alone, instead of ending empty lines.
                if (!line_.runs.empty() && x_ + w > width_)
                    finish();
                place({piece.font, character.toString(), piece.span, w}, 0);
                from = end;
            }
        }
    }

    std::vector<StyledLine> take() {
        finish();
        return std::move(lines_);
    }

private:
    double size_;
    double width_;
    double x_ = 0;
    StyledLine line_;
    std::vector<StyledLine> lines_;

    // A line without runs is dropped, so ending a line twice leaves no blank one. The reset is
    // needed even after the move, which leaves the old contents unspecified.
    void finish() {
        if (!line_.runs.empty()) {
            line_.width = x_;
            lines_.push_back(std::move(line_));
        }
        line_ = {};
        x_ = 0;
    }

    // The gap belongs before the first piece only; the others are glued to it.
    void place_word(const Word& word, double gap) {
        for (const Piece& piece : word.pieces) {
            place(piece, gap);
            gap = 0;
        }
    }

    // Extends the last run when font, link and strike agree, so that neighbouring words are drawn
    // as one text with an unbroken underline. The line's own text gets the space in either case.
    void place(const Piece& piece, double gap) {
        const bool strike = piece.span->style & markdown::STRIKE;
        const double at = x_ + gap;
        if (gap > 0)
            line_.text += QLatin1Char(' ');
        line_.text += piece.text;
        if (!line_.runs.empty()) {
            TextRun& last = line_.runs.back();
            if (last.font == piece.font && last.uri == piece.span->uri && last.strike == strike) {
                if (gap > 0)
                    last.text += QLatin1Char(' ');
                last.text += piece.text;
                // The width is taken from the run's start and so includes the gap: a run at 10
                // that ended at 30, with a gap of 3 and a piece of 15, becomes 33 + 15 - 10 = 38
                // wide.
                last.width = at + piece.width - last.x;
                x_ = at + piece.width;
                return;
            }
        }
        // The new run starts after the gap, which stays blank: no underline or strike covers it.
        line_.runs.push_back({at, piece.width, piece.font, piece.text, piece.span->uri, strike});
        x_ = at + piece.width;
    }
};

// Also true for no spans at all, so an empty paragraph takes the string path.
bool plain(const Spans& spans) {
    return std::all_of(spans.begin(), spans.end(),
                       [](const Span& s) { return s.style == markdown::PLAIN && s.uri.isEmpty(); });
}

LayoutLine gap_line(double height) {
    LayoutLine line;
    line.height = height;
    return line;
}

// Where a block's lines start, and the rules of the quotes around it.
struct Frame {
    double x = 0;
    std::vector<double> bars;
};

// Reads the nesting from the outermost level in: 'q' is a quote, any other letter a list item.
// "qlq" gives rules at 4 and 38 and text at 50 (16 + 18 + 16).
Frame frame_of(QStringView nest) {
    Frame f;
    for (const QChar c : nest) {
        if (c == u'q') {
            // Beyond the deepest indent, further rules would fall on the same place.
            if (f.x < max_indent)
                f.bars.push_back(f.x + 4);
            f.x += QUOTE_STEP;
        } else {
            f.x += ITEM_BOX;
        }
    }
    f.x = std::min(f.x, max_indent);
    return f;
}

// Each rule runs from 9 points above the baseline down by the line's height, which is where the
// next line's rule begins, so stacked lines show one unbroken bar. The height must therefore be
// set before this is called.
void add_bars(LayoutLine& line, const std::vector<double>& bars) {
    for (const double x : bars)
        line.rules.push_back({x, ASCENT, x, ASCENT - line.height, 1.0});
}

class Layout {
public:
    Layout(std::vector<LayoutLine>& lines, std::vector<TocEntry>& toc) : lines_(lines), toc_(toc) {}

    // Lays out one block and the gap after it. `next_nest` is the nesting of the following block,
    // empty after the last.
    void block(const Block& b, QStringView next_nest) {
        const Frame f = frame_of(b.nest);
        // The helpers read the left edge, the room and the bars through this pointer, so it is set
        // before any of them runs.
        frame_ = &f;
        switch (b.kind) {
        case Kind::Heading:
            heading(b);
            break;
        case Kind::Paragraph:
            paragraph(b);
            break;
        case Kind::Code:
            code(b);
            break;
        case Kind::Table:
            table(b);
            break;
        case Kind::Rule: {
            LayoutLine line = gap_line(12);
            line.rules.push_back({f.x, 3, max_width, 3, 0.8});
            push(std::move(line));
            break;
        }
        }
        // The gap after a block keeps the rules of the quotes it shares with the next.
        qsizetype shared = 0;
        while (shared < b.nest.size() && shared < next_nest.size() &&
               b.nest[shared] == next_nest[shared])
            ++shared;
        // A block nested "ql" followed by one nested "q" shares one level, so the bar at 4 goes on
        // through the gap; followed by unnested text, the gap has none.
        const Frame common = frame_of(QStringView(b.nest).left(shared));
        LayoutLine gap = gap_line(gap_after(b));
        add_bars(gap, common.bars);
        // Appended directly, because push() would add the bars of the block just ended as well.
        lines_.push_back(std::move(gap));
    }

private:
    std::vector<LayoutLine>& lines_;
    std::vector<TocEntry>& toc_;
    // Points at a local of block() and is valid only while that call runs.
    const Frame* frame_ = nullptr;

    static double gap_after(const Block& b) {
        if (b.kind == Kind::Paragraph && b.nest.contains(QLatin1Char('l')))
            return 3;
        return b.kind == Kind::Heading ? 4 : para_spacing;
    }

    double room() const { return max_width - frame_->x; }

    void push(LayoutLine line) {
        add_bars(line, frame_->bars);
        lines_.push_back(std::move(line));
    }

    // Span styles are dropped and the text is set in the bold face. White space is folded first,
    // so a heading that held nothing else returns before it gets a contents entry.
    void heading(const Block& b) {
        static constexpr double sizes[] = {18, 15, 13, 12, 12, 12};
        static constexpr double advances[] = {24, 18, 14, 14, 14, 14};
        const QString text = markdown::plain_text(b.spans).simplified();
        if (text.isEmpty())
            return;
        // Keeps level - 1 inside the two arrays of six.
        const int level = std::clamp(b.level, 1, 6);
        if (!lines_.empty())
            lines_.push_back(gap_line(6));
        // The index and the bookmark both use the size before the entry is added: with three
        // entries present, the new one is number 3, "section_3". Its page stays 0 until
        // number_pages fills it in.
        std::optional<int> idx = static_cast<int>(toc_.size());
        toc_.push_back({text, level, QStringLiteral("section_%1").arg(toc_.size()), 0});
        const double size = sizes[level - 1];
        const bool rtl = pdf::starts_right_to_left(text);
        for (const QString& piece : wrap_text(text, bold_font, size, room())) {
            LayoutLine line;
            line.indent = frame_->x;
            line.font = bold_font;
            line.size = size;
            line.height = advances[level - 1];
            line.text = piece;
            line.right_to_left = rtl;
            // Only the first line of a wrapped heading carries the index, so its link destination
            // is defined once, where the heading begins.
            line.heading_idx = std::exchange(idx, std::nullopt);
            push(std::move(line));
        }
    }

    void paragraph(const Block& b) {
        const double width = room();
        // The marker hangs left of the text, a space before it.
        const QString marker = b.marker.isEmpty() ? QString() : b.marker + QLatin1Char(' ');
        const double marker_width = width_of(body_font, BODY_SIZE, marker);
        const QString text = markdown::plain_text(b.spans);
        const bool rtl = pdf::starts_right_to_left(text);
        // A right-to-left paragraph with a marker takes the run path even when plain, because
        // there the marker is a run of its own that can be mirrored to the right edge.
        if (plain(b.spans) && (marker.isEmpty() || !rtl)) {
            QStringList wrapped = wrap_text(text, body_font, BODY_SIZE, width);
            if (wrapped.isEmpty() && !marker.isEmpty())
                wrapped << QString();
            for (qsizetype i = 0; i < wrapped.size(); ++i) {
                // Face and size stay at their defaults, the body face at 12 points, which is what
                // the wrapping measured with.
                LayoutLine line;
                line.indent = frame_->x;
                line.height = line_height;
                line.text = wrapped[i];
                line.right_to_left = rtl;
                if (i == 0 && !marker.isEmpty()) {
                    // The line moves left by the marker's width, so that its text still starts at
                    // the frame: with the frame at 18 and a marker 9 wide, the line starts at 9
                    // and the text at 18, level with the lines below.
                    line.indent -= marker_width;
                    line.text.prepend(marker);
                }
                push(std::move(line));
            }
            return;
        }
        std::vector<StyledLine> wrapped = wrap_spans(b.spans, BODY_SIZE, width);
        // An item without text still needs one line to carry its marker.
        if (wrapped.empty())
            wrapped.emplace_back();
        for (size_t i = 0; i < wrapped.size(); ++i) {
            StyledLine& s = wrapped[i];
            LayoutLine line;
            line.indent = frame_->x;
            line.height = line_height;
            line.right_to_left = rtl;
            line.runs = std::move(s.runs);
            line.text = std::move(s.text);
            if (i == 0 && !marker.isEmpty()) {
                // The negative x puts the marker left of the text. Mirrored in a width of 450, a
                // marker 10 wide lands at 450 + 10 - 10 = 450, just right of the text, while a
                // first run 60 wide lands at 390.
                line.runs.insert(line.runs.begin(), {-marker_width, marker_width, body_font,
                                                     b.marker, QString(), false});
                line.text.prepend(marker);
            }
            // Set from the right edge, the first piece (and the marker) rightmost.
            if (rtl)
                for (TextRun& run : line.runs)
                    run.x = width - run.x - run.width;
            push(std::move(line));
        }
    }

    void code(const Block& b) {
        const double space = width_of(code_font, CODE_SIZE, u" ");
        const double width = room();
        for (const QString& raw : b.code_lines) {
            QString expanded;
            for (const QChar c : raw) {
                // Tabs go to the next multiple of four characters: after "ab" one adds two spaces,
                // after "abcd" four.
                if (c == u'\t')
                    expanded += QString(4 - expanded.size() % 4, QLatin1Char(' '));
                else
                    expanded += c;
            }
            // Leading spaces become indent rather than text, so the continuation of a long line
            // starts level with its first part.
            qsizetype lead = 0;
            while (lead < expanded.size() && expanded[lead] == u' ')
                ++lead;
            const QString rest = expanded.mid(lead);
            // At most half the width, to leave room for the code itself: 50 spaces of 6 points ask
            // for 300, but in a width of 468 they get 234.
            const double lead_x = std::min(lead * space, width / 2);
            LayoutLine line;
            line.indent = frame_->x + lead_x;
            line.font = code_font;
            line.size = CODE_SIZE;
            line.height = CODE_ADVANCE;
            // A blank source line passes here too and keeps its full advance and its quote rules.
            if (rest.isEmpty() || width_of(code_font, CODE_SIZE, rest) <= width - lead_x) {
                line.text = rest;
                push(std::move(line));
                continue;
            }
            // Too long: continued on the next line, never reflowed.
            const double room_left = width - lead_x;
            QString current;
            double current_width = 0;
            qsizetype from = 0;
            for (const qsizetype end : pdf::character_ends(rest)) {
                const QStringView c = QStringView(rest).mid(from, end - from);
                const double w = width_of(code_font, CODE_SIZE, c);
                if (!current.isEmpty() && current_width + w > room_left) {
                    // A copy, since `line` serves as the pattern for all the parts and takes the
                    // remaining text after the loop.
                    LayoutLine piece = line;
                    piece.text = std::exchange(current, QString());
                    push(std::move(piece));
                    current_width = 0;
                }
                current += c;
                current_width += w;
                from = end;
            }
            line.text = current;
            push(std::move(line));
        }
    }

    void table(const Block& b);
};

// Column widths within `room`: natural widths when they fit, else the narrow columns
// keep theirs and the wide ones share what is left.
std::vector<double> column_widths(const std::vector<double>& natural, double room) {
    // Columns are served from the narrowest up, so that what one leaves of its equal share goes to
    // the wider ones. For natural widths of 50, 100 and 400 in a room of 300, the shares are 100,
    // 125 and 150, and the widths 50, 100 and 150.
    std::vector<double> widths(natural.size(), 0);
    std::vector<size_t> order(natural.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return natural[a] < natural[b]; });
    double left = room;
    for (size_t k = 0; k < order.size(); ++k) {
        const double share = left / double(order.size() - k);
        // Neither operand exceeds the share, so the widths together stay within the room.
        const double w = std::max(std::min(natural[order[k]], share), std::min(MIN_COLUMN, share));
        widths[order[k]] = w;
        left -= w;
    }
    return widths;
}

// Measures every cell unwrapped, parts the columns into groups that fit the width, then draws each
// group as a table of its own with all the rows, wrapping the cells again at their final widths.
void Layout::table(const Block& b) {
    // Rows may be longer than the alignment list or shorter than one another; the longest decides,
    // and absent cells count as empty.
    size_t columns = b.align.size();
    for (const auto& row : b.rows)
        columns = std::max(columns, row.size());
    if (columns == 0 || b.rows.empty())
        return;
    const double width = room();
    const auto style_of_row = [&](size_t r) {
        return r < size_t(b.header_rows) ? markdown::BOLD : markdown::PLAIN;
    };
    // Static because the lambda below returns a reference to it.
    static const Spans no_cell;
    const auto cell = [&](size_t r, size_t c) -> const Spans& {
        return c < b.rows[r].size() ? b.rows[r][c] : no_cell;
    };
    std::vector<double> natural(columns, 0);
    for (size_t r = 0; r < b.rows.size(); ++r)
        for (size_t c = 0; c < columns; ++c)
            for (const StyledLine& s : wrap_spans(
                     cell(r, c), TABLE_SIZE, std::numeric_limits<double>::max(), style_of_row(r)))
                natural[c] = std::max(natural[c], s.width);
    // Too many columns for the width: shown in groups, each led by the first column.
    const size_t per_group =
        std::max<size_t>(2, static_cast<size_t>((width + CELL_PAD) / (MIN_COLUMN + CELL_PAD)));
    // n columns at their floor need 50n - 10 points, so the full 468 holds 9 and the narrowest
    // room, 128, holds 2.
    std::vector<std::vector<size_t>> groups;
    if (columns <= per_group) {
        groups.emplace_back();
        for (size_t c = 0; c < columns; ++c)
            groups.back().push_back(c);
    } else {
        // Twelve columns at nine per group give column 0 with 1 to 8, then column 0 with 9 to 11.
        // The floor of two per group keeps this step above zero, without which the loop would not
        // end.
        for (size_t c = 1; c < columns; c += per_group - 1) {
            groups.push_back({0});
            for (size_t k = c; k < std::min(columns, c + per_group - 1); ++k)
                groups.back().push_back(k);
        }
    }
    for (const std::vector<size_t>& group : groups) {
        if (&group != &groups.front())
            lines_.push_back(gap_line(para_spacing));
        std::vector<double> wanted;
        for (const size_t c : group)
            wanted.push_back(natural[c]);
        const std::vector<double> widths =
            column_widths(wanted, width - CELL_PAD * double(group.size() - 1));
        // The rules end at the table's own right edge, which may fall short of the room.
        double total = CELL_PAD * double(group.size() - 1);
        for (const double w : widths)
            total += w;
        const double left = frame_->x;
        LayoutLine top = gap_line(4);
        top.rules.push_back({left, 5.5, left + total, 5.5, 0.8});
        push(std::move(top));
        for (size_t r = 0; r < b.rows.size(); ++r) {
            std::vector<std::vector<StyledLine>> cells;
            // Starts at 1 so that a row of empty cells still takes a line.
            size_t height = 1;
            for (size_t k = 0; k < group.size(); ++k) {
                cells.push_back(
                    wrap_spans(cell(r, group[k]), TABLE_SIZE, widths[k], style_of_row(r)));
                height = std::max(height, cells.back().size());
            }
            // Line i of the row gathers line i of each cell. Every such line is appended
            // separately, so a page break can fall inside a row.
            for (size_t i = 0; i < height; ++i) {
                LayoutLine line;
                line.indent = left;
                line.size = TABLE_SIZE;
                line.height = line_height;
                double x = 0;
                for (size_t k = 0; k < group.size(); ++k) {
                    if (i < cells[k].size()) {
                        StyledLine& s = cells[k][i];
                        const char a = group[k] < b.align.size() ? b.align[group[k]] : 0;
                        const double shift = a == 'r'   ? widths[k] - s.width
                                             : a == 'c' ? (widths[k] - s.width) / 2
                                                        : 0;
                        for (TextRun& run : s.runs) {
                            // Run positions change from cell-relative to table-relative. A
                            // negative shift, from a character wider than its column, is held at 0
                            // so that it does not reach into the column before.
                            run.x += x + std::max(shift, 0.0);
                            line.runs.push_back(std::move(run));
                        }
                        if (!line.text.isEmpty())
                            line.text += QLatin1String("  ");
                        line.text += s.text;
                    }
                    // Advances past cells that have no line at this height as well, to keep later
                    // columns in place.
                    x += widths[k] + CELL_PAD;
                }
                push(std::move(line));
            }
            // The row's last line moved the baseline 12 down, so the rule lies 5.5 below that
            // text; the next row's baseline follows 10.5 below the rule.
            LayoutLine rule = gap_line(4);
            // The heavier rule closes the last header row: with one header row, that is r = 0;
            // with none, no row matches.
            const bool head = r + 1 == size_t(b.header_rows);
            rule.rules.push_back({left, 6.5, left + total, 6.5, head ? 0.8 : 0.3});
            push(std::move(rule));
        }
    }
}

} // namespace

// The returned runs hold their own text and link, so the spans need not outlive the result.
// `extra_style` is added to each span's style, which is how header cells become bold.
std::vector<StyledLine> wrap_spans(const Spans& spans, double size, double width,
                                   unsigned extra_style) {
    LineFiller filler(size, width);
    for (const Word& word : words_of(spans, size, extra_style))
        filler.add(word);
    return filler.take();
}

void layout_markdown(const markdown::Document& doc, std::vector<LayoutLine>& lines,
                     std::vector<TocEntry>& toc) {
    Layout layout(lines, toc);
    for (size_t i = 0; i < doc.blocks.size(); ++i)
        layout.block(doc.blocks[i], i + 1 < doc.blocks.size() ? QStringView(doc.blocks[i + 1].nest)
                                                              : QStringView());
}

// Returns normally when reading or parsing throws a standard exception: the message goes to
// `error`, if given, and the file appears as its failure blocks. On success `error` is left
// untouched.
void layout_markdown_file(const QString& path, std::vector<LayoutLine>& lines,
                          std::vector<TocEntry>& toc, QString* error) {
    log_info(QStringLiteral("Preprocessing file: %1").arg(path));
    const QString file_name = QFileInfo(path).fileName();
    markdown::Document doc;
    try {
        doc = markdown::read(read_text_file(path).toUtf8());
    } catch (const std::exception& e) {
        const QString what = QString::fromUtf8(e.what());
        if (error)
            *error = what;
        layout_blocks(failed_file_blocks(file_name, what), lines, toc);
        return;
    }
    // The file's name goes in as a level 1 heading ahead of its content, so that even a file
    // without headings is listed in the contents.
    layout_blocks({{QStringLiteral("h1"), file_name, true, 0, false}}, lines, toc);
    layout_markdown(doc, lines, toc);
    if (const QString message = markdown::left_out_message(doc, file_name); !message.isEmpty())
        log_info(message);
}

} // namespace vantrel
