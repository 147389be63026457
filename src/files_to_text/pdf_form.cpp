#include "files_to_text/pdf_form.h"

#include "common/native_file.h"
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

// `line` cut into pieces that each fit between the margins: after the last white
// space that fits, or between two characters where none does. Nothing is dropped.
QStringList fit_to_width(const QString& line, const char* font, double size) {
    const double width = pdf::PAGE_WIDTH - 2 * LEFT;
    if (pdf::text_width(font, size, line) <= width)
        return {line};
    QStringList pieces;
    qsizetype start = 0;
    while (start < line.size()) {
        double units = 0;
        qsizetype end = start;
        qsizetype after_space = -1;
        while (end < line.size()) {
            const qsizetype n = line[end].isHighSurrogate() && end + 1 < line.size() ? 2 : 1;
            const double character = pdf::text_units(font, line.mid(end, n));
            if (end > start && (units + character) * size / 1000.0 > width)
                break;
            units += character;
            end += n;
            if (is_unicode_space(line[end - 1].unicode()))
                after_space = end;
        }
        if (end < line.size() && after_space > start)
            end = after_space;
        pieces << line.mid(start, end - start);
        start = end;
    }
    return pieces;
}

class PdfFormWriter {
public:
    // A line wider than the text area goes on over the next lines, each a line step
    // lower (with the page check), so that nothing runs off the page.
    void draw(const QString& text) {
        const QStringList pieces = fit_to_width(text, font_, size_);
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            if (i > 0) {
                step(LINE_STEP);
                break_if_low();
            }
            doc_.draw_text(page_, font_, size_, LEFT, y_ / 10.0, pieces[i]);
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
        try {
            doc_.save(path);
        } catch (const pdf::SaveError& e) {
            throw FileError(e.code(), path);
        }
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

qint64 code_points(const QString& text) {
    qint64 count = text.size();
    for (const QChar c : text)
        if (c.isLowSurrogate())
            --count;
    return count;
}

// Reads one input as the PDF form shows it.
QString read_text(const QString& path, QStringList* notes) {
    QByteArray encoding;
    QString text = decode_utf8_or_detected(read_input(path), false, &encoding);
    if (notes && !encoding.isEmpty())
        *notes << QStringLiteral("Decoding %1 as %2 (detected over the whole file)")
                      .arg(printable_path(path), QString::fromLatin1(encoding));
    return text;
}

QString marker(const char* kind, qsizetype index, const QString& name) {
    const QString number = QStringLiteral("%1").arg(index + 1, 4, 10, QLatin1Char('0'));
    return QStringLiteral("=== %1 FILE %2: %3 ===").arg(QLatin1String(kind), number, name);
}

QString header_line(const QString& timestamp) {
    return QStringLiteral("Generated: %1").arg(timestamp);
}

class Cancel {
public:
    explicit Cancel(const std::atomic<bool>* flag) : flag_(flag) {}
    void check() const {
        if (flag_ && flag_->load())
            throw JobCancelled();
    }

private:
    const std::atomic<bool>* flag_;
};

} // namespace

PdfFormResult write_pdf_form(const QString& output_path, const QString& timestamp,
                             const QStringList& files, const QStringList& names,
                             const QStringList& header_patterns, const QStringList& bullet_patterns,
                             const std::atomic<bool>* cancel,
                             const std::function<void(int)>& input_done) {
    const std::vector<QRegularExpression> headers = compile(header_patterns);
    const std::vector<QRegularExpression> bullets = compile(bullet_patterns);
    // A refused output is known before anything is drawn.
    output_target(output_path, OutputKind::named);
    const Cancel stop(cancel);
    const auto is_bullet = [&](const QString& line) {
        return std::any_of(bullets.begin(), bullets.end(),
                           [&](const auto& re) { return matches_at_start(re, line); });
    };
    const auto shown = [](const QString& line, bool bullet) {
        return bullet ? QStringLiteral("\u2022 ") + strip(line) : line;
    };

    // A drawn page cannot be patched afterwards, so the count comes first, from a pass
    // over the inputs that draws nothing.
    PdfFormResult result;
    qint64& count = result.char_count;
    const QString total_files = QStringLiteral("Total Files: %1").arg(files.size());
    const QString count_label = QStringLiteral("Character Count: ");
    count = code_points(header_line(timestamp)) + code_points(total_files) +
            code_points(count_label) + 1 + 3;
    for (qsizetype i = 0; i < files.size(); ++i) {
        stop.check();
        count +=
            code_points(marker("BEGIN", i, names[i])) + code_points(marker("END", i, names[i])) + 2;
        for (const QString& line : split_lines(read_text(files[i], nullptr)))
            count += code_points(shown(line, is_bullet(line))) + 1;
    }

    PdfFormWriter pdf;
    pdf.draw(header_line(timestamp));
    pdf.step(LINE_STEP);
    pdf.draw(total_files);
    pdf.step(LINE_STEP);
    pdf.draw(count_label + QString::number(count));
    pdf.step(SECTION_STEP);

    for (qsizetype i = 0; i < files.size(); ++i) {
        stop.check();
        pdf.draw(marker("BEGIN", i, names[i]));
        pdf.step(LINE_STEP);
        qsizetype drawn = 0;
        for (const QString& line : split_lines(read_text(files[i], &result.notes))) {
            if (++drawn % 4096 == 0)
                stop.check();
            const auto header = std::find_if(headers.begin(), headers.end(), [&](const auto& re) {
                return matches_at_start(re, line);
            });
            if (header != headers.end()) {
                const auto level = static_cast<double>(header - headers.begin() + 1);
                pdf.set_font("Helvetica-Bold", std::max(SMALLEST_HEADING, 12 + (4 - level) * 2));
            } else {
                pdf.set_font("Helvetica", 12);
            }
            pdf.draw(shown(line, is_bullet(line)));
            pdf.step(LINE_STEP);
            pdf.break_if_low();
        }
        pdf.draw(marker("END", i, names[i]));
        pdf.step(SECTION_STEP);
        pdf.break_if_low();
        if (input_done)
            input_done(static_cast<int>(i + 1));
    }
    stop.check();
    result.missing_characters = pdf.save(output_path);
    return result;
}

} // namespace vantrel
