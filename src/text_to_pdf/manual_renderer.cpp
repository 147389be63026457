#include "text_to_pdf/manual_renderer.h"

#include "common/pdf_document.h"
#include "shell/app_log.h"
#include "text_to_pdf/manual_layout.h"
#include "text_to_pdf/markdown_layout.h"
#include "text_to_pdf/preprocess.h"
#include "text_to_pdf/shaped_ahead.h"

#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <future>
#include <system_error>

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

void draw_runs(pdf::Document& doc, int page, const LayoutLine& line, double y) {
    const pdf::Direction direction =
        line.right_to_left ? pdf::Direction::RightToLeft : pdf::Direction::LeftToRight;
    for (const TextRun& run : line.runs) {
        const double x = margin + line.indent + run.x;
        doc.draw_text(page, run.font, line.size, x, y, run.text, direction);
        if (run.strike)
            doc.draw_rule(x, y + line.size * 0.3, x + run.width, y + line.size * 0.3,
                          line.size / 20);
        if (!run.uri.isEmpty()) {
            doc.draw_rule(x, y - 1.5, x + run.width, y - 1.5, 0.4);
            doc.add_uri_link({x, y - line.size * 0.25, x + run.width, y + line.size * 0.8},
                             run.uri);
        }
    }
}

void draw_line(pdf::Document& doc, int page, const LayoutLine& line, double y,
               const pdf::ShapedLine& shaped) {
    for (const RuleMark& r : line.rules)
        doc.draw_rule(margin + r.x1, y + r.dy1, margin + r.x2, y + r.dy2, r.width);
    if (!line.runs.empty()) {
        draw_runs(doc, page, line, y);
        return;
    }
    if (line.text.isEmpty())
        return;
    // A right-to-left line is set from the right margin, indented from it.
    const double x = line.right_to_left
                         ? pdf::PAGE_WIDTH - margin - line.indent - shaped.units * line.size / 1000
                         : margin + line.indent;
    doc.draw_shaped(page, line.size, x, y, line.text, shaped);
}

// A contents line reads left to right: title, dots, page number. The title is drawn
// by itself, so that a right-to-left title keeps the dots and the number after it.
void draw_contents_line(pdf::Document& doc, int page, const LayoutLine& line, double y) {
    const QString title = linked_part(line.text);
    if (line.bookmark.isEmpty() || title.size() == line.text.size()) {
        doc.draw_text(page, line.font, line.size, margin + line.indent, y, line.text);
        return;
    }
    const double left = margin + line.indent;
    doc.draw_text(page, line.font, line.size, left, y, title);
    doc.draw_text(page, line.font, line.size, left + doc.text_width(line.font, line.size, title), y,
                  line.text.mid(title.size()), pdf::Direction::LeftToRight);
}

void draw_contents(pdf::Document& doc, const std::vector<LayoutLine>& lines,
                   const std::vector<TocEntry>& toc) {
    int page = doc.add_page();
    double y = content_top;
    for (const LayoutLine& line : lines) {
        if (y <= content_bottom) {
            draw_footer(doc, page, QStringLiteral("Page 2"));
            page = doc.add_page();
            y = content_top;
        }
        if (!line.text.isEmpty())
            draw_contents_line(doc, page, line, y);
        // A heading with empty text draws no line and so defines no destination (its
        // page stays 0): its contents line stays unlinked.
        if (!line.bookmark.isEmpty() && line.heading_idx && !line.text.trimmed().isEmpty() &&
            toc[static_cast<size_t>(*line.heading_idx)].page > 0) {
            const double left = margin + line.indent;
            const double width = doc.text_width(line.font, line.size, linked_part(line.text));
            doc.add_link({left, y - line.height, left + width, y}, line.bookmark);
        }
        y -= line.height;
    }
    draw_footer(doc, page, QStringLiteral("Page 2"));
}

// The reader's bookmark panel mirrors the contents.
void add_outline(pdf::Document& doc, const std::vector<TocEntry>& toc) {
    for (const TocEntry& entry : toc)
        if (entry.page > 0)
            doc.add_outline(entry.level, entry.text, entry.bookmark);
}

void draw_content(pdf::Document& doc, const std::vector<LayoutLine>& lines,
                  const std::vector<TocEntry>& toc,
                  const std::function<void(size_t)>& lines_drawn) {
    size_t drawn = 0;
    ShapedAhead shaped(lines);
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
            doc.add_destination(toc[static_cast<size_t>(*line.heading_idx)].bookmark);
        draw_line(doc, page, line, y, shaped.take(drawn));
        y -= line.height;
        if (++drawn % 1024 == 0)
            lines_drawn(drawn);
    }
    draw_footer(doc, page, QStringLiteral("Page %1").arg(number));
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

struct ReadFile {
    std::vector<ContentBlock> blocks;
    QString error;
};

} // namespace

QString format_cover_date(const QDate& date) {
    return QLocale::c().toString(date, QStringLiteral("MMMM dd, yyyy"));
}

QString render_manual(const QStringList& input_paths, const QStringList& header_patterns,
                      const QStringList& bullet_patterns, const QString& output_path,
                      const std::function<void(double)>& progress, bool read_markdown,
                      QStringList* failed_inputs) {
    // Shares of the work: reading and laying out, drawing, then saving.
    constexpr double READ_SHARE = 0.6;
    constexpr double DRAW_SHARE = 0.3;
    const auto report = [&progress](double done) {
        if (progress)
            progress(done);
    };
    pdf::Document doc(output_path);
    draw_cover(doc);

    std::vector<LayoutLine> lines;
    lines.reserve(expected_lines(input_paths));
    std::vector<TocEntry> toc;
    const auto markdown = [&](qsizetype i) {
        return read_markdown && input_paths[i].endsWith(QLatin1String(".md"), Qt::CaseInsensitive);
    };
    // A plain file is read and classified on a second thread while the one before it
    // is laid out; files are still read in order, one at a time.
    const auto read = [&](qsizetype i) {
        ReadFile out;
        out.blocks = preprocess_file(input_paths[i], header_patterns, bullet_patterns, &out.error);
        return out;
    };
    const auto start = [&](qsizetype i) {
        std::future<ReadFile> out;
        if (i < input_paths.size() && !markdown(i)) {
            try {
                out = std::async(std::launch::async, read, i);
            } catch (const std::system_error&) {
                out = std::async(std::launch::deferred, read, i);
            }
        }
        return out;
    };
    std::future<ReadFile> next = start(0);
    for (qsizetype i = 0; i < input_paths.size(); ++i) {
        QString error;
        if (markdown(i)) {
            layout_markdown_file(input_paths[i], lines, toc, &error);
            next = start(i + 1);
        } else {
            ReadFile file = next.get();
            next = start(i + 1);
            layout_blocks(file.blocks, lines, toc);
            error = file.error;
        }
        if (failed_inputs && !error.isEmpty())
            *failed_inputs << QStringLiteral("%1: %2").arg(input_paths[i], error);
        report(READ_SHARE * double(i + 1) / double(input_paths.size()));
    }
    number_pages(lines, toc);

    draw_contents(doc, contents_lines(toc), toc);
    add_outline(doc, toc);
    const size_t line_count = lines.size();
    draw_content(doc, lines, toc, [&](size_t drawn) {
        report(READ_SHARE + DRAW_SHARE * double(drawn) / double(line_count));
    });
    // Drawn: the lines are done with before the document is finished.
    std::vector<LayoutLine>().swap(lines);
    std::vector<TocEntry>().swap(toc);
    report(READ_SHARE + DRAW_SHARE);
    doc.save(output_path);
    report(1.0);
    QString warning;
    if (doc.missing_characters().count > 0) {
        warning = pdf::describe(doc.missing_characters());
        log_warning(warning);
    }
    log_info(QStringLiteral("PDF conversion successful: %1").arg(output_path));
    return warning;
}

} // namespace vantrel
