#include "files_to_text/pdf_form.h"

#include "common/line_breaks.h"
#include "common/pdf_document.h"
#include "common/text_decoding.h"
#include "files_to_text/output_stream.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <vector>

namespace vantrel {

namespace {

// Vertical positions in tenths of a point, so that 45 line steps from 720 land on 72
// exactly and a page break never comes a line early.
constexpr int TOP = 7200;
constexpr int BOTTOM = 720;
constexpr int LINE_STEP = 144;
constexpr int SECTION_STEP = 360;
constexpr double LEFT = 72;
constexpr double SMALLEST_HEADING = 6; // sizes for levels 10 and up would be 0 or less

std::vector<QRegularExpression> compile(const QStringList& patterns) {
    std::vector<QRegularExpression> compiled;
    for (const QString& pattern : patterns) {
        QRegularExpression re(pattern, QRegularExpression::UseUnicodePropertiesOption);
        if (!re.isValid())
            throw std::runtime_error(QStringLiteral("%1 at position %2 in pattern '%3'")
                                         .arg(re.errorString())
                                         .arg(re.patternErrorOffset())
                                         .arg(pattern)
                                         .toStdString());
        compiled.push_back(std::move(re));
    }
    return compiled;
}

bool matches_at_start(const QRegularExpression& re, const QString& line) {
    return re
        .match(line, 0, QRegularExpression::NormalMatch,
               QRegularExpression::AnchorAtOffsetMatchOption)
        .hasMatch();
}

QByteArray read_input(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // QFile keeps no errno; ask the system for the reason with the same call.
        errno = 0;
        FILE* probe = std::fopen(QFile::encodeName(path).constData(), "rb");
        const int code = probe ? EIO : errno;
        if (probe)
            std::fclose(probe);
        throw FileError(code, path);
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw FileError(EIO, path);
    return bytes;
}

// Line boundaries: LF, CR LF, CR, VT, FF, FS, GS, RS, NEL, LS and PS. A break at the
// very end gives no empty last line.
QStringList split_lines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        const bool boundary = c == u'\n' || c == u'\r' || c == 0x0B || c == 0x0C || c == 0x1C ||
                              c == 0x1D || c == 0x1E || c == 0x85 || c == 0x2028 || c == 0x2029;
        if (!boundary)
            continue;
        lines << text.mid(start, i - start);
        if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines << text.mid(start);
    return lines;
}

QString strip(const QString& line) {
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && is_unicode_space(line[begin].unicode()))
        ++begin;
    while (end > begin && is_unicode_space(line[end - 1].unicode()))
        --end;
    return line.mid(begin, end - begin);
}

// TAB moves to the next multiple of 8 columns, as an editor shows the text form.
QString expand_tabs(const QString& line) {
    constexpr int TAB_WIDTH = 8;
    if (!line.contains(QLatin1Char('\t')))
        return line;
    QString out;
    out.reserve(line.size() + TAB_WIDTH);
    qsizetype column = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == QLatin1Char('\t')) {
            const qsizetype spaces = TAB_WIDTH - column % TAB_WIDTH;
            out.append(QString(spaces, QLatin1Char(' ')));
            column += spaces;
            continue;
        }
        out += c;
        if (!c.isHighSurrogate())
            ++column;
    }
    return out;
}

// `line` (shaped as `shaped`) cut into pieces that each fit between the margins:
// after the last white space that fits (or where a script written without spaces may
// break), or between two characters where there is none. Nothing is dropped.
QStringList fit_to_width(const QString& line, const pdf::ShapedLine& shaped, double size) {
    const double width = pdf::PAGE_WIDTH - 2 * LEFT;
    if (shaped.units * size / 1000.0 <= width)
        return {line};
    // Each character's width is the advance of its glyphs in the line shaped whole.
    const std::vector<double> advance = pdf::advance_by_index(shaped, line.size());
    std::vector<bool> preferred(static_cast<size_t>(line.size()) + 1, false);
    for (qsizetype i = 1; i < line.size(); ++i)
        preferred[static_cast<size_t>(i)] =
            is_unicode_space(line[i - 1].unicode()) && !is_unicode_space(line[i].unicode());
    qsizetype word = 0;
    while (word < line.size()) {
        qsizetype word_end = word;
        while (word_end < line.size() && !is_unicode_space(line[word_end].unicode()))
            ++word_end;
        for (const qsizetype at :
             pdf::breaks_inside_word(QStringView(line).mid(word, word_end - word)))
            preferred[static_cast<size_t>(word + at)] = true;
        word = word_end + 1;
    }
    const std::vector<qsizetype> ends = pdf::character_ends(line);
    QStringList pieces;
    qsizetype start = 0;
    size_t next = 0; // the first character end after `start`
    while (start < line.size()) {
        double units = 0;
        qsizetype end = start;
        qsizetype best = -1;
        for (; next < ends.size(); ++next) {
            const qsizetype character_end = ends[next];
            double character = 0;
            for (qsizetype i = end; i < character_end; ++i)
                character += advance[static_cast<size_t>(i)];
            if (end > start && (units + character) * size / 1000.0 > width)
                break;
            units += character;
            end = character_end;
            if (end < line.size() && preferred[static_cast<size_t>(end)])
                best = end;
        }
        if (end < line.size() && best > start) {
            end = best;
            next = static_cast<size_t>(std::lower_bound(ends.begin(), ends.end(), end + 1) -
                                       ends.begin());
        }
        pieces << line.mid(start, end - start);
        start = end;
    }
    return pieces;
}

class PdfFormWriter {
public:
    explicit PdfFormWriter(const QString& path) : doc_(path) {}

    // A line wider than the text area goes on over the next lines, each a line step
    // lower (with the page check), so that nothing runs off the page. A line whose
    // first strong character is right to left is set from the right margin.
    void draw(const QString& text) {
        // A line too long to shape at once (a minified file, say) is drawn in parts,
        // each from a line of its own.
        if (text.size() > pdf::LONGEST_SHAPED) {
            for (qsizetype start = 0; start < text.size();) {
                const qsizetype end =
                    start + pdf::cut_before(QStringView(text).mid(start), pdf::LONGEST_SHAPED);
                if (start > 0) {
                    step(LINE_STEP);
                    break_if_low();
                }
                draw(text.mid(start, end - start));
                start = end;
            }
            return;
        }
        const pdf::ShapedLine shaped = pdf::shape_line(font_, text, pdf::Direction::Auto);
        const bool rtl = shaped.right_to_left;
        const auto x_for = [&](double units) {
            return rtl ? pdf::PAGE_WIDTH - LEFT - units * size_ / 1000.0 : LEFT;
        };
        const QStringList pieces = fit_to_width(text, shaped, size_);
        if (pieces.size() == 1) {
            doc_.draw_shaped(page_, size_, x_for(shaped.units), y_ / 10.0, text, shaped);
            return;
        }
        const pdf::Direction direction =
            rtl ? pdf::Direction::RightToLeft : pdf::Direction::LeftToRight;
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            if (i > 0) {
                step(LINE_STEP);
                break_if_low();
            }
            const pdf::ShapedLine piece = pdf::shape_line(font_, pieces[i], direction);
            doc_.draw_shaped(page_, size_, x_for(piece.units), y_ / 10.0, pieces[i], piece);
        }
    }
    void step(int amount) { y_ -= amount; }
    void break_if_low() {
        if (y_ < BOTTOM) {
            page_ = doc_.add_page();
            y_ = TOP;
        }
    }
    // Header lines and markers use the font the last content line set.
    void set_font(const char* font, double size) {
        font_ = font;
        size_ = size;
    }
    QString save(const QString& path) {
        doc_.save(path);
        const pdf::MissingCharacters& missing = doc_.missing_characters();
        return missing.count > 0 ? pdf::describe(missing) : QString();
    }

private:
    pdf::Document doc_;
    int page_ = doc_.add_page();
    int y_ = TOP;
    const char* font_ = "Helvetica";
    double size_ = 12;
};

QString draw_pdf_form(const QString& output_path, const QString& timestamp,
                      const QStringList& files, const QStringList& names,
                      const QStringList& header_patterns, const QStringList& bullet_patterns) {
    const std::vector<QRegularExpression> headers = compile(header_patterns);
    const std::vector<QRegularExpression> bullets = compile(bullet_patterns);
    PdfFormWriter pdf(output_path);
    pdf.draw(QStringLiteral("Generated: %1").arg(timestamp));
    pdf.step(LINE_STEP);
    pdf.draw(QStringLiteral("Total Files: %1").arg(files.size()));
    pdf.step(LINE_STEP);
    // Nothing is counted while drawing, and a drawn page cannot be patched afterwards.
    pdf.draw(QStringLiteral("Character Count: 0"));
    pdf.step(SECTION_STEP);

    for (qsizetype i = 0; i < files.size(); ++i) {
        const QString number = QStringLiteral("%1").arg(i + 1, 4, 10, QLatin1Char('0'));
        pdf.draw(QStringLiteral("=== BEGIN FILE %1: %2 ===").arg(number, names[i]));
        pdf.step(LINE_STEP);
        const QString text = decode_utf8_lossy(read_input(files[i]), false);
        for (const QString& line : split_lines(text)) {
            const auto header = std::find_if(headers.begin(), headers.end(), [&](const auto& re) {
                return matches_at_start(re, line);
            });
            if (header != headers.end()) {
                const auto level = static_cast<double>(header - headers.begin() + 1);
                pdf.set_font("Helvetica-Bold", std::max(SMALLEST_HEADING, 12 + (4 - level) * 2));
            } else {
                pdf.set_font("Helvetica", 12);
            }
            const bool bullet = std::any_of(bullets.begin(), bullets.end(), [&](const auto& re) {
                return matches_at_start(re, line);
            });
            pdf.draw(expand_tabs(bullet ? QStringLiteral("\u2022 ") + strip(line) : line));
            pdf.step(LINE_STEP);
            pdf.break_if_low();
        }
        pdf.draw(QStringLiteral("=== END FILE %1: %2 ===").arg(number, names[i]));
        pdf.step(SECTION_STEP);
        pdf.break_if_low();
    }
    return pdf.save(output_path);
}

} // namespace

QString write_pdf_form(const QString& output_path, const QString& timestamp,
                       const QStringList& files, const QStringList& names,
                       const QStringList& header_patterns, const QStringList& bullet_patterns) {
    try {
        return draw_pdf_form(output_path, timestamp, files, names, header_patterns,
                             bullet_patterns);
    } catch (const pdf::SaveError& e) {
        throw FileError(e.code(), output_path);
    }
}

} // namespace vantrel
