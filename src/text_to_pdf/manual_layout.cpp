#include "text_to_pdf/manual_layout.h"

#include "common/line_breaks.h"
#include "common/pdf_document.h"
#include "text_to_pdf/plain_text.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <system_error>
#include <thread>

namespace vantrel {

namespace {

LayoutLine gap_line(double height) {
    LayoutLine line;
    line.height = height;
    return line;
}

struct BlockStyle {
    const char* font;
    double size;
    double advance;
    double gap;
};

BlockStyle style_of(const ContentBlock& block) {
    const char* face = block.bold ? bold_font : body_font;
    const QString& t = block.type;
    if (t == QLatin1String("h1"))
        return {face, 18, h1_height, 8};
    if (t == QLatin1String("h2"))
        return {face, 15, h2_height, 8};
    if (t == QLatin1String("h3"))
        return {face, 13, h3_height, 8};
    if (t == QLatin1String("code"))
        return {code_font, 11, 10, 2};
    if (t == QLatin1String("list"))
        return {face, 12, line_height - list_spacing, list_spacing};
    if (t == QLatin1String("paragraph"))
        return {face, 12, line_height, para_spacing};
    if (t == QLatin1String("table_row"))
        return {body_font, 12, line_height, 2};
    return {face, 12, line_height, 2}; // spacers and headings of level 4 or more
}

// Words parted by single spaces, none at either end: what wrapping makes of it.
bool single_spaced(const QString& text) {
    if (text.isEmpty())
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u' ' ? i == 0 || i + 1 == text.size() || text[i + 1] == QLatin1Char(' ')
                      : is_unicode_space(c))
            return false;
    }
    return true;
}

int heading_level(const QString& type) {
    if (type == QLatin1String("h1"))
        return 1;
    if (type == QLatin1String("h2"))
        return 2;
    if (type == QLatin1String("h3"))
        return 3;
    return 0;
}

double block_indent(const ContentBlock& block) {
    return std::min(block.indent * 20.0, max_indent);
}

QStringList wrap_block(const ContentBlock& block) {
    const BlockStyle style = style_of(block);
    const bool bullet = block.type == QLatin1String("list") && !block.ordered;
    const QString text = bullet ? QStringLiteral("\u2022 ") + block.text : block.text;
    return wrap_text(text, style.font, style.size, max_width - block_indent(block));
}

// The lines of each block. Wrapping is most of the layout and each block wraps by
// itself: the second half of a long file is wrapped on a second thread meanwhile.
std::vector<QStringList> wrap_blocks(const std::vector<ContentBlock>& blocks) {
    constexpr size_t SHARED_FROM = 256;
    std::vector<QStringList> out(blocks.size());
    const auto wrap = [&](size_t from, size_t to) {
        for (size_t b = from; b < to; ++b)
            out[b] = wrap_block(blocks[b]);
    };
    size_t half = blocks.size();
    std::exception_ptr error;
    std::jthread helper; // joined on every way out
    if (blocks.size() >= SHARED_FROM) {
        try {
            helper = std::jthread([&, from = blocks.size() / 2] {
                try {
                    wrap(from, blocks.size());
                } catch (...) {
                    error = std::current_exception();
                }
            });
            half = blocks.size() / 2;
        } catch (const std::system_error&) {
            // No second thread: all of it here.
        }
    }
    wrap(0, half);
    if (helper.joinable())
        helper.join();
    if (error)
        std::rethrow_exception(error);
    return out;
}

} // namespace

QStringList wrap_text(const QString& text, const char* font, double size, double width) {
    QStringList out;
    const double space = pdf::text_units(font, u" ");
    const auto fits = [&](double units) { return units * size / 1000.0 <= width; };
    QString current;
    double current_units = 0;
    const auto finish_line = [&] {
        if (!current.isEmpty())
            out << current;
        current.clear();
        current_units = 0;
    };
    // A piece of a word; `glued` pieces follow the one before without a space (the
    // parts of a word in a script written without spaces).
    const auto take = [&](QStringView piece, bool glued) {
        const double units = pdf::text_units(font, piece);
        if (!fits(units)) {
            // Too wide for any line: broken between its characters into pieces as
            // wide as a line, so that nothing runs off the page. Its last piece may
            // take further words.
            finish_line();
            qsizetype from = 0;
            for (const qsizetype end : pdf::character_ends(piece)) {
                const QStringView character = piece.mid(from, end - from);
                const double character_units = pdf::text_units(font, character);
                if (!current.isEmpty() && !fits(current_units + character_units))
                    finish_line();
                current += character;
                current_units += character_units;
                from = end;
            }
        } else if (current.isEmpty()) {
            current = piece.toString();
            current_units = units;
        } else if (const double gap = glued ? 0 : space; fits(current_units + gap + units)) {
            if (!glued)
                current += QLatin1Char(' ');
            current += piece;
            current_units += gap + units;
        } else {
            finish_line();
            current = piece.toString();
            current_units = units;
        }
    };
    const auto take_word = [&](QStringView word) {
        qsizetype from = 0;
        for (const qsizetype at : pdf::breaks_inside_word(word)) {
            take(word.mid(from, at - from), from > 0);
            from = at;
        }
        take(word.mid(from), from > 0);
    };
    const QStringView all(text);
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = all.indexOf(QLatin1Char('\n'), start);
        text::for_each_word(all.mid(start, end < 0 ? -1 : end - start), take_word);
        finish_line();
        if (end < 0)
            break;
        start = end + 1;
    }
    return out;
}

void layout_blocks(const std::vector<ContentBlock>& blocks, std::vector<LayoutLine>& lines,
                   std::vector<TocEntry>& toc) {
    const std::vector<QStringList> wrapped_blocks = wrap_blocks(blocks);
    for (size_t b = 0; b < blocks.size(); ++b) {
        const ContentBlock& block = blocks[b];
        const BlockStyle style = style_of(block);
        const double indent = block_indent(block);
        std::optional<int> heading;
        if (const int level = heading_level(block.type)) {
            heading = static_cast<int>(toc.size());
            toc.push_back({block.text, level, QStringLiteral("section_%1").arg(toc.size()), 0});
        }
        const QStringList& wrapped = wrapped_blocks[b];
        const bool rtl = pdf::starts_right_to_left(block.text);
        const bool list = block.type == QLatin1String("list");
        for (qsizetype i = 0; i < wrapped.size(); ++i) {
            const QString& piece = wrapped[i];
            LayoutLine line;
            line.indent = indent;
            line.font = style.font;
            line.size = style.size;
            // The lines of a wrapped list item stand a full line apart; the last keeps
            // the short advance, so one-line items stay 12 points apart with the gap.
            line.height = list && i + 1 < wrapped.size() ? line_height : style.advance;
            line.text = piece;
            line.right_to_left = rtl;
            line.heading_idx = heading;
            heading.reset();
            lines.push_back(std::move(line));
        }
        lines.push_back(gap_line(style.gap));
    }
}

void number_pages(const std::vector<LayoutLine>& lines, std::vector<TocEntry>& toc) {
    int page = FIRST_CONTENT_PAGE;
    double y = content_top;
    for (const LayoutLine& line : lines) {
        if (y <= content_bottom) {
            ++page;
            y = content_top;
        }
        if (line.heading_idx) {
            TocEntry& entry = toc[static_cast<size_t>(*line.heading_idx)];
            if (entry.page == 0)
                entry.page = page;
        }
        y -= line.height;
    }
}

std::vector<LayoutLine> contents_lines(const std::vector<TocEntry>& toc) {
    std::vector<LayoutLine> lines;
    lines.reserve(2 * toc.size() + 2); // most entries take one line and a gap
    LayoutLine title;
    title.font = bold_font;
    title.size = 18;
    title.height = 24;
    title.text = QStringLiteral("Table of Contents");
    lines.push_back(title);
    lines.push_back(gap_line(12));
    for (const TocEntry& entry : toc) {
        // Levels beyond 3 stand with level 3.
        const double indent = 15.0 * (std::min(entry.level, 3) - 1);
        const char* font = entry.level == 1 ? bold_font : body_font;
        const QString page_text = QString::number(entry.page);
        const double room = max_width - indent - pdf::text_width(font, 12, entry.text) -
                            pdf::text_width(font, 12, page_text) - 20;
        const double dot = pdf::text_width(font, 12, QStringLiteral("."));
        const int dots = room < 0 ? 0 : static_cast<int>(room / dot);
        const QString full = entry.text + QLatin1Char(' ') + QString(dots, QLatin1Char('.')) +
                             QLatin1Char(' ') + page_text;
        // With dots, the line fits by construction (20 points to spare for two
        // spaces); wrapping would only give it back, unless its spacing needs folding.
        const QStringList wrapped = dots > 0 && single_spaced(entry.text)
                                        ? QStringList{full}
                                        : wrap_text(full, font, 12, max_width - indent);
        for (const QString& piece : wrapped) {
            LayoutLine line;
            line.indent = indent;
            line.font = font;
            line.size = 12;
            line.height = 12;
            line.text = piece;
            if (piece == wrapped.first()) {
                line.bookmark = entry.bookmark;
                line.heading_idx = static_cast<int>(&entry - toc.data());
            }
            lines.push_back(std::move(line));
        }
        lines.push_back(gap_line(4));
    }
    return lines;
}

QString linked_part(const QString& text) {
    const qsizetype cut = text.indexOf(QLatin1String(" ."));
    return cut < 0 ? text : text.left(cut);
}

} // namespace vantrel
