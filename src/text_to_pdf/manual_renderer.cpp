#include "text_to_pdf/manual_renderer.h"

#include "common/pdf_document.h"
#include "shell/app_log.h"
#include "text_to_pdf/manual_layout.h"
#include "text_to_pdf/preprocess.h"

#include <QFileInfo>
#include <QLocale>

#include <algorithm>

#include <vector>

namespace vantrel {

namespace {

constexpr double CENTER_X = pdf::PAGE_WIDTH / 2;
constexpr double FOOTER_Y = margin / 2;

void draw_footer(pdf::Document& doc, int page, const QString& text) {
    doc.draw_centered_text(page, footer_font, footer_size, CENTER_X, FOOTER_Y, text);
}

void draw_cover(pdf::Document& doc) {
    log_info(QStringLiteral("Rendering cover page"));
    const int page = doc.add_page();
    doc.draw_centered_text(page, bold_font, 28, CENTER_X, 456, QStringLiteral("Vantrel Kelpwise"));
    doc.draw_centered_text(page, bold_font, 24, CENTER_X, 416, QStringLiteral("User Manual"));
    doc.draw_centered_text(page, body_font, 16, CENTER_X, 376,
                           QStringLiteral("Version: May 11, 2025"));
    doc.draw_centered_text(
        page, body_font, 16, CENTER_X, 346,
        QStringLiteral("Generated: %1").arg(format_cover_date(QDate::currentDate())));
    doc.draw_centered_text(page, body_font, 10, CENTER_X, FOOTER_Y, QStringLiteral("Page 1"));
}

void draw_line(pdf::Document& doc, int page, const LayoutLine& line, double y) {
    if (!line.text.isEmpty())
        doc.draw_text(page, line.font, line.size, margin + line.indent, y, line.text);
}

struct PendingLink {
    int page;
    pdf::Rect rect;
    int entry; // position of the contents entry linked to
};

std::vector<PendingLink> draw_contents(pdf::Document& doc, const std::vector<LayoutLine>& lines) {
    std::vector<PendingLink> links;
    int page = doc.add_page();
    double y = content_top;
    for (const LayoutLine& line : lines) {
        if (y <= content_bottom) {
            draw_footer(doc, page, QStringLiteral("Page 2"));
            page = doc.add_page();
            y = content_top;
        }
        draw_line(doc, page, line, y);
        if (!line.bookmark.isEmpty() && line.heading_idx && !line.text.trimmed().isEmpty()) {
            const double left = margin + line.indent;
            const double width = doc.text_width(line.font, line.size, linked_part(line.text));
            links.push_back({page, {left, y - line.height, left + width, y}, *line.heading_idx});
        }
        y -= line.height;
    }
    draw_footer(doc, page, QStringLiteral("Page 2"));
    return links;
}

// Draws the content and returns, for each contents entry, the page of the destination
// its heading defines, or -1 for a heading that draws no line.
std::vector<int> draw_content(pdf::Document& doc, const std::vector<LayoutLine>& lines,
                              const std::vector<TocEntry>& toc,
                              const std::function<void(size_t)>& lines_drawn) {
    std::vector<int> destinations(toc.size(), -1);
    size_t drawn = 0;
    int page = doc.add_page();
    int number = FIRST_CONTENT_PAGE;
    double y = content_top;
    for (const LayoutLine& line : lines) {
        if (y <= content_bottom) {
            draw_footer(doc, page, QStringLiteral("Page %1").arg(number));
            page = doc.add_page();
            ++number;
            y = content_top;
        }
        if (line.heading_idx)
            destinations[static_cast<size_t>(*line.heading_idx)] = page;
        draw_line(doc, page, line, y);
        y -= line.height;
        if (++drawn % 1024 == 0)
            lines_drawn(drawn);
    }
    draw_footer(doc, page, QStringLiteral("Page %1").arg(number));
    return destinations;
}

// Room for the lines of the inputs, so that the list is not moved as it grows: every
// move writes it all again into fresh pages. About one line per 8 input bytes is
// more than text gives; the bound keeps the reservation (untouched address space
// until used) moderate for huge inputs, which grow the list beyond it as usual.
size_t expected_lines(const QStringList& input_paths) {
    constexpr qint64 BYTES_PER_LINE = 8;
    constexpr qint64 MOST_RESERVED = qint64(1) << 22;
    qint64 bytes = 0;
    for (const QString& path : input_paths)
        bytes += std::max<qint64>(QFileInfo(path).size(), 0);
    return static_cast<size_t>(std::min(bytes / BYTES_PER_LINE + 64, MOST_RESERVED));
}

} // namespace

QString format_cover_date(const QDate& date) {
    return QLocale::c().toString(date, QStringLiteral("MMMM dd, yyyy"));
}

void render_manual(const QStringList& input_paths, const QStringList& header_patterns,
                   const QStringList& bullet_patterns, const QString& output_path,
                   const std::function<void(double)>& progress, QStringList* failed_inputs) {
    // Shares of the work: reading and laying out, drawing, then saving.
    constexpr double READ_SHARE = 0.6;
    constexpr double DRAW_SHARE = 0.3;
    const auto report = [&progress](double done) {
        if (progress)
            progress(done);
    };
    pdf::Document doc;
    draw_cover(doc);

    std::vector<LayoutLine> lines;
    lines.reserve(expected_lines(input_paths));
    std::vector<TocEntry> toc;
    for (qsizetype i = 0; i < input_paths.size(); ++i) {
        QString error;
        layout_blocks(preprocess_file(input_paths[i], header_patterns, bullet_patterns, &error),
                      lines, toc);
        if (failed_inputs && !error.isEmpty())
            *failed_inputs << QStringLiteral("%1: %2").arg(input_paths[i], error);
        report(READ_SHARE * double(i + 1) / double(input_paths.size()));
    }
    number_pages(lines, toc);

    std::vector<PendingLink> links = draw_contents(doc, contents_lines(toc));
    const size_t line_count = lines.size();
    std::vector<int> destinations = draw_content(doc, lines, toc, [&](size_t drawn) {
        report(READ_SHARE + DRAW_SHARE * double(drawn) / double(line_count));
    });
    // Drawn: the lines are done with before the document is written.
    std::vector<LayoutLine>().swap(lines);
    std::vector<TocEntry>().swap(toc);
    // A heading with empty text draws no line and so defines no destination: its
    // contents line stays unlinked.
    for (const PendingLink& link : links) {
        const int target = destinations[static_cast<size_t>(link.entry)];
        if (target >= 0)
            doc.add_link(link.page, link.rect, target);
    }
    std::vector<PendingLink>().swap(links);
    std::vector<int>().swap(destinations);
    report(READ_SHARE + DRAW_SHARE);
    doc.save(output_path);
    report(1.0);
    if (doc.missing_characters().count > 0)
        log_warning(pdf::describe(doc.missing_characters()));
    log_info(QStringLiteral("PDF conversion successful: %1").arg(output_path));
}

} // namespace vantrel
