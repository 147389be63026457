#include "common/pdf_document.h"

#include "common/colour_glyphs.h"
#include "common/font_faces.h"
#include "common/output_file.h"
#include "common/pdf_strings.h"
#include "common/worker_jobs.h"

#include <QFile>

#include <cairo-pdf.h>
#include <cairo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantrel::pdf {

namespace {

constexpr size_t SINK_BLOCK = 1 << 16;

QString system_error(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

// Writes all of `data`, going on after a short write; false with errno set when the
// system refuses the rest.
bool write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = ENOSPC;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

} // namespace

SaveError::SaveError(int code, const QString& message)
    : PdfError(message.toStdString()), code_(code) {}

double text_units(const char* font, QStringView text) {
    return shaped_units(font, text);
}

double text_width(const char* font, double size, const QString& text) {
    return text_units(font, text) * size / 1000.0;
}

struct Document::Impl {
    QString path;
    QByteArray target; // empty: held in memory
    // The temporary file beside the target, renamed over it by save().
    std::optional<ReplacingFile> file;
    int fd = -1;
    int open_error = 0;   // errno of refusing the target or creating the temporary file
    QString open_message; // the refusal's own description, reported by save()
    int error = 0;        // errno of the first failed write
    bool discard = false;
    bool finished = false;
    std::string memory;
    std::string pending; // written in blocks

    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    cairo_font_options_t* options = nullptr;
    int pages = 0;

    struct SizedFont {
        int face;
        double size;
        cairo_scaled_font_t* font;
    };
    std::vector<SizedFont> fonts;
    size_t last_font = 0;
    cairo_scaled_font_t* current_font = nullptr; // the one set on `cr`
    bool paper_pending = false;                  // the newest page is not painted yet

    std::vector<int> outline_parents{CAIRO_PDF_OUTLINE_ROOT};
    // Links sit in one grouping element of the structure tree (see add_link_tag).
    bool links_grouped = false;
    MissingCharacters missing;
    std::vector<char32_t> seen_missing;
    ColourGlyphs colour;

    // Scratch space kept for its capacity.
    std::string utf8;
    std::vector<unsigned> offsets;
    std::vector<cairo_glyph_t> glyphs;
    std::vector<cairo_text_cluster_t> clusters;
    std::vector<std::pair<size_t, size_t>> groups;

    // Left-to-right text of the newest page in one font not handed to cairo yet:
    // cairo's cost per call (recording, extents, replay, a font reference) is paid
    // once for a stretch of lines instead of once per run. What is drawn keeps its
    // order: another font, a right-to-left run or a drawing flushes the batch first.
    struct Batch {
        cairo_scaled_font_t* font = nullptr;
        std::vector<cairo_glyph_t> glyphs;
        std::vector<cairo_text_cluster_t> clusters;
        std::string utf8;
        // Every glyph draws one character of printable ASCII: the font's own map
        // gives the text back, and cairo takes the glyphs without their text.
        bool plain = true;
    } batch;

    static cairo_status_t write(void* closure, const unsigned char* data, unsigned int length) {
        auto* d = static_cast<Impl*>(closure);
        if (d->discard || (!d->target.isEmpty() && d->fd < 0))
            return CAIRO_STATUS_SUCCESS;
        if (d->error != 0)
            return CAIRO_STATUS_WRITE_ERROR;
        if (d->target.isEmpty()) {
            d->memory.append(reinterpret_cast<const char*>(data), length);
            return CAIRO_STATUS_SUCCESS;
        }
        d->pending.append(reinterpret_cast<const char*>(data), length);
        return d->pending.size() >= SINK_BLOCK && !d->flush() ? CAIRO_STATUS_WRITE_ERROR
                                                              : CAIRO_STATUS_SUCCESS;
    }

    bool flush() {
        if (error == 0 && !pending.empty() && !write_all(fd, pending.data(), pending.size()))
            error = errno;
        pending.clear();
        return error == 0;
    }

    // The output rule decides where `output` is written; a refusal is kept for save().
    void open(const QString& output) {
        try {
            file.emplace(output, OutputKind::named);
            fd = file->fd();
        } catch (const FileError& e) {
            open_error = e.code();
            open_message = QString::fromUtf8(e.what());
        }
    }

    [[noreturn]] void throw_save_error(int code) const {
        throw SaveError(code, QStringLiteral("Cannot write %1: %2").arg(path, system_error(code)));
    }

    void check(const char* what) {
        if (error != 0)
            throw_save_error(error);
        const cairo_status_t status = cairo_status(cr);
        if (status != CAIRO_STATUS_SUCCESS)
            throw PdfError(
                QStringLiteral("%1 failed: %2")
                    .arg(QLatin1String(what), QLatin1String(cairo_status_to_string(status)))
                    .toStdString());
    }

    void require_open() {
        if (finished)
            throw PdfError("The document is already saved");
    }

    cairo_scaled_font_t* font(int face, double size) {
        if (last_font < fonts.size() && fonts[last_font].face == face &&
            fonts[last_font].size == size)
            return fonts[last_font].font;
        for (size_t i = 0; i < fonts.size(); ++i)
            if (fonts[i].face == face && fonts[i].size == size) {
                last_font = i;
                return fonts[i].font;
            }
        cairo_matrix_t matrix;
        cairo_matrix_init_scale(&matrix, size, size);
        cairo_matrix_t identity;
        cairo_matrix_init_identity(&identity);
        cairo_scaled_font_t* scaled =
            cairo_scaled_font_create(faces::cairo_face(face), &matrix, &identity, options);
        if (cairo_scaled_font_status(scaled) != CAIRO_STATUS_SUCCESS) {
            cairo_scaled_font_destroy(scaled);
            throw PdfError(QStringLiteral("Loading the font %1 failed")
                               .arg(QString::fromStdString(faces::file_of(face)))
                               .toStdString());
        }
        fonts.push_back({face, size, scaled});
        last_font = fonts.size() - 1;
        return scaled;
    }

    void note_missing(const std::vector<char32_t>& now) {
        for (const char32_t cp : now) {
            ++missing.count;
            if (std::find(seen_missing.begin(), seen_missing.end(), cp) == seen_missing.end()) {
                seen_missing.push_back(cp);
                missing.code_points.push_back(cp);
            }
        }
    }

    // Whether each glyph of `run` draws one character of printable ASCII, in order
    // (the table path of shaping): the text's bytes are then its clusters.
    static bool plain_run(QStringView text, const GlyphRun& run) {
        if (run.right_to_left || run.glyphs.size() != run.text_end - run.text_start)
            return false;
        for (size_t g = 0; g < run.glyphs.size(); ++g)
            if (run.cluster_of[g] != run.text_start + g ||
                text[run.text_start + g].unicode() >= 0x80)
                return false;
        return true;
    }

    // Draws one run with the text it stands for, leaving out the clusters that would
    // begin right of the page's edge.
    void show_run(QStringView text, const GlyphRun& run, double size, double x, double y) {
        const double scale = size / 1000.0;
        glyphs.clear();
        clusters.clear();
        if (plain_run(text, run)) {
            // Straight into the batch: glyphs stand left to right, so the first one
            // tells whether any is on the page.
            if (run.glyphs.empty() || x + run.glyphs[0].x * scale >= PAGE_WIDTH)
                return;
            Batch& b = batch_for(font(run.face, size));
            for (size_t g = 0; g < run.glyphs.size(); ++g) {
                const double left = x + run.glyphs[g].x * scale;
                if (left >= PAGE_WIDTH)
                    break;
                const char16_t u = text[run.text_start + g].unicode();
                b.plain = b.plain && u >= 0x20 && u < 0x7F;
                b.utf8 += static_cast<char>(u);
                b.glyphs.push_back(
                    {run.glyphs[g].id, left, PAGE_HEIGHT - y - run.glyphs[g].y * scale});
                b.clusters.push_back({1, 1});
            }
            return;
        }
        to_utf8(text, run.text_start, run.text_end, utf8, offsets);
        unsigned low = run.text_end;
        unsigned high = run.text_start;
        // Glyphs of one cluster stand together; clusters rise along a left-to-right run
        // and fall along a right-to-left one, so each one's text ends where its
        // logical successor's begins.
        groups.clear();
        const size_t n = run.glyphs.size();
        for (size_t g = 0; g < n;) {
            size_t next = g + 1;
            while (next < n && run.cluster_of[next] == run.cluster_of[g])
                ++next;
            groups.push_back({g, next});
            g = next;
        }
        for (size_t k = 0; k < groups.size(); ++k) {
            const auto [g, next] = groups[k];
            if (x + run.glyphs[g].x * scale >= PAGE_WIDTH)
                continue;
            const unsigned start = run.cluster_of[g];
            const size_t successor = run.right_to_left ? k - 1 : k + 1;
            unsigned end = run.text_end;
            if (successor < groups.size() && run.cluster_of[groups[successor].first] > start)
                end = run.cluster_of[groups[successor].first];
            low = std::min(low, start);
            high = std::max(high, end);
            for (size_t i = g; i < next; ++i)
                glyphs.push_back({run.glyphs[i].id, x + run.glyphs[i].x * scale,
                                  PAGE_HEIGHT - y - run.glyphs[i].y * scale});
            clusters.push_back(
                {static_cast<int>(offsets[end - run.text_start] - offsets[start - run.text_start]),
                 static_cast<int>(next - g)});
        }
        if (glyphs.empty())
            return;
        const unsigned byte_start = offsets[low - run.text_start];
        const unsigned byte_end = offsets[high - run.text_start];
        // Clusters go in text order; a right-to-left run maps them to its glyphs from
        // the last one back.
        if (run.right_to_left)
            std::reverse(clusters.begin(), clusters.end());
        if (faces::is_colour(run.face)) {
            before_drawing();
            colour.show(cr, run, size, glyphs, utf8.data() + byte_start,
                        static_cast<int>(byte_end - byte_start), clusters,
                        run.right_to_left ? CAIRO_TEXT_CLUSTER_FLAG_BACKWARD
                                          : cairo_text_cluster_flags_t(0));
            return;
        }
        show(run, size, utf8.data() + byte_start, byte_end - byte_start);
    }

    // White paper under the first drawing of a page: cairo keeps the area each
    // drawing covers as a region, and a region already covering the page takes each
    // further area at no cost. Without it, lines of many runs (one per script and
    // face) spent a tenth of the writing time on region unions. A page nothing is
    // put on stays unpainted: cairo leaves out such a page at the very end.
    void paper() {
        if (!paper_pending)
            return;
        paper_pending = false;
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
    }

    // Before anything but batched text is drawn: the page's paper first, then the
    // text batched so far, so that what follows lands above and after both.
    void before_drawing() {
        paper();
        flush_text();
    }

    void use_font(cairo_scaled_font_t* wanted) {
        if (wanted != current_font) {
            cairo_set_scaled_font(cr, wanted);
            current_font = wanted;
        }
    }

    // Hands the glyphs and clusters gathered for `run` to cairo with their text; a
    // left-to-right run joins its font's batch.
    void show(const GlyphRun& run, double size, const char* bytes, size_t length) {
        if (glyphs.empty())
            return;
        cairo_scaled_font_t* wanted = font(run.face, size);
        if (run.right_to_left) {
            before_drawing();
            use_font(wanted);
            cairo_show_text_glyphs(cr, bytes, static_cast<int>(length), glyphs.data(),
                                   static_cast<int>(glyphs.size()), clusters.data(),
                                   static_cast<int>(clusters.size()),
                                   CAIRO_TEXT_CLUSTER_FLAG_BACKWARD);
            return;
        }
        Batch& b = batch_for(wanted);
        b.plain = false;
        b.glyphs.insert(b.glyphs.end(), glyphs.begin(), glyphs.end());
        b.clusters.insert(b.clusters.end(), clusters.begin(), clusters.end());
        b.utf8.append(bytes, length);
    }

    // The batch for text in `wanted` on the newest page, flushed first when it holds
    // another font.
    Batch& batch_for(cairo_scaled_font_t* wanted) {
        paper();
        if (wanted != batch.font) {
            flush_text();
            batch.font = wanted;
        }
        return batch;
    }

    // Draws the batched text; its memory is kept for the next batch.
    void flush_text() {
        if (batch.glyphs.empty())
            return;
        use_font(batch.font);
        // cairo spends less on glyphs without text; what a glyph stands for then
        // comes from the font's map, which gives printable ASCII back as it was.
        if (batch.plain)
            cairo_show_glyphs(cr, batch.glyphs.data(), static_cast<int>(batch.glyphs.size()));
        else
            cairo_show_text_glyphs(cr, batch.utf8.data(), static_cast<int>(batch.utf8.size()),
                                   batch.glyphs.data(), static_cast<int>(batch.glyphs.size()),
                                   batch.clusters.data(), static_cast<int>(batch.clusters.size()),
                                   cairo_text_cluster_flags_t(0));
        batch.plain = true;
        batch.glyphs.clear();
        batch.clusters.clear();
        batch.utf8.clear();
    }
};

Document::Document(const QString& path) : impl_(std::make_unique<Impl>()) {
    // Written with the heap setting of long work, as long as the document lives.
    job_memory_begins();
    Impl& d = *impl_;
    if (!path.isEmpty()) {
        d.path = path;
        d.target = QFile::encodeName(path);
        d.open(path);
    }
    d.surface = cairo_pdf_surface_create_for_stream(&Impl::write, &d, PAGE_WIDTH, PAGE_HEIGHT);
    cairo_pdf_surface_set_metadata(d.surface, CAIRO_PDF_METADATA_CREATOR, "Vantrel File Manager");
    d.cr = cairo_create(d.surface);
    d.options = cairo_font_options_create();
    cairo_font_options_set_hint_style(d.options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(d.options, CAIRO_HINT_METRICS_OFF);
    if (cairo_surface_status(d.surface) != CAIRO_STATUS_SUCCESS ||
        cairo_status(d.cr) != CAIRO_STATUS_SUCCESS)
        throw PdfError("Cannot create a PDF document (out of memory)");
}

Document::~Document() {
    Impl& d = *impl_;
    if (!d.finished) {
        d.discard = true;
        cairo_surface_finish(d.surface);
    }
    for (const Impl::SizedFont& f : d.fonts)
        cairo_scaled_font_destroy(f.font);
    cairo_font_options_destroy(d.options);
    cairo_destroy(d.cr);
    cairo_surface_destroy(d.surface);
    // An unsaved file is dropped with its temporary file.
    d.file.reset();
    job_memory_ends();
}

int Document::add_page() {
    Impl& d = *impl_;
    d.require_open();
    d.flush_text();
    if (d.pages > 0)
        cairo_show_page(d.cr);
    d.paper_pending = true;
    d.check("Adding a page");
    return d.pages++;
}

int Document::page_count() const {
    return impl_->pages;
}

void Document::draw_text(int page, const char* font, double size, double x, double y,
                         const QString& text, Direction direction) {
    draw_shaped(page, size, x, y, text, shape_line(font, text, direction));
}

void Document::draw_shaped(int page, double size, double x, double y, const QString& text,
                           const ShapedLine& line) {
    Impl& d = *impl_;
    d.require_open();
    if (page < 0 || page >= d.pages)
        throw PdfError(QStringLiteral("No page %1 in the document").arg(page).toStdString());
    if (page != d.pages - 1)
        throw PdfError(QStringLiteral("Page %1 is finished: text goes to the newest page")
                           .arg(page)
                           .toStdString());
    d.note_missing(line.missing);
    for (const GlyphRun& run : line.runs)
        d.show_run(text, run, size, x, y);
    d.check("Drawing text");
}

void Document::draw_centered_text(int page, const char* font, double size, double center_x,
                                  double y, const QString& text) {
    draw_text(page, font, size, center_x - text_width(font, size, text) / 2, y, text);
}

double Document::text_width(const char* font, double size, const QString& text) const {
    return pdf::text_width(font, size, text);
}

void Document::add_destination(const QString& name) {
    Impl& d = *impl_;
    d.require_open();
    if (d.pages == 0)
        throw PdfError("A destination needs a page");
    // Painted before: cairo drops what a page recorded before an opaque paint.
    d.before_drawing();
    const std::string attributes = "name=" + quoted(name) + " x=0 y=0";
    cairo_tag_begin(d.cr, CAIRO_TAG_DEST, attributes.c_str());
    cairo_tag_end(d.cr, CAIRO_TAG_DEST);
    d.check("Adding a destination");
}

namespace {

// A link annotation over `rect` with `target` ("dest=..." or "uri=..."); cairo's
// rectangles run from the top-left corner, downwards.
std::string link_attributes(const std::string& target, const Rect& rect) {
    std::string out = target + " rect=[";
    // Six decimals, as printf's %f writes them, without printf's cost per number
    // (a contents entry is a link).
    for (const double value :
         {rect.left, PAGE_HEIGHT - rect.top, rect.right - rect.left, rect.top - rect.bottom}) {
        char number[400]; // the widest double
        const auto end =
            std::to_chars(number, number + sizeof number, value, std::chars_format::fixed, 6).ptr;
        out.append(number, end);
        out += ' ';
    }
    out.back() = ']';
    return out;
}

} // namespace

void Document::add_link(const Rect& rect, const QString& destination) {
    add_link_tag(link_attributes("dest=" + quoted(destination), rect));
}

void Document::add_uri_link(const Rect& rect, const QString& uri) {
    add_link_tag(link_attributes("uri=" + quoted(uri_for_pdf_string(uri)), rect));
}

void Document::add_link_tag(const std::string& attributes) {
    Impl& d = *impl_;
    d.require_open();
    if (d.pages == 0)
        throw PdfError("A link needs a page");
    d.before_drawing();
    // cairo makes every link an element of a structure tree, numbered as a PDF
    // object, but writes that tree only when the document has a structure tag:
    // links alone left thousands of cross-reference entries pointing at other
    // objects, which checking tools report as a damaged file. A grouping element
    // without meaning of its own (not a claim that the PDF is tagged) makes cairo
    // write the tree.
    if (!d.links_grouped) {
        cairo_tag_begin(d.cr, "NonStruct", "");
        d.links_grouped = true;
    }
    cairo_tag_begin(d.cr, CAIRO_TAG_LINK, attributes.c_str());
    cairo_tag_end(d.cr, CAIRO_TAG_LINK);
    d.check("Adding a link");
}

void Document::draw_rule(double x1, double y1, double x2, double y2, double width) {
    Impl& d = *impl_;
    d.require_open();
    if (d.pages == 0)
        throw PdfError("A rule needs a page");
    d.before_drawing();
    cairo_save(d.cr);
    cairo_set_source_rgb(d.cr, 0.6, 0.6, 0.6);
    cairo_set_line_width(d.cr, width);
    cairo_move_to(d.cr, x1, PAGE_HEIGHT - y1);
    cairo_line_to(d.cr, x2, PAGE_HEIGHT - y2);
    cairo_stroke(d.cr);
    cairo_restore(d.cr);
    d.check("Drawing a rule");
}

void Document::add_outline(int level, const QString& title, const QString& destination) {
    Impl& d = *impl_;
    d.require_open();
    // Under the last entry one level up; a level skipped hangs off the deepest there is.
    const size_t depth =
        std::clamp<size_t>(static_cast<size_t>(std::max(level, 1)), 1, d.outline_parents.size());
    const std::string attributes = "dest=" + quoted(destination);
    const int id = cairo_pdf_surface_add_outline(d.surface, d.outline_parents[depth - 1],
                                                 cairo_utf8(title).constData(), attributes.c_str(),
                                                 cairo_pdf_outline_flags_t(0));
    d.outline_parents.resize(depth);
    d.outline_parents.push_back(id);
    d.check("Adding a bookmark");
}

const MissingCharacters& Document::missing_characters() const {
    return impl_->missing;
}

void Document::save(const QString& path) {
    Impl& d = *impl_;
    d.require_open();
    const QByteArray target = QFile::encodeName(path);
    if (!d.target.isEmpty() && target != d.target)
        throw PdfError("The document is written for another path");
    d.flush_text();
    d.check("Drawing text");
    if (d.links_grouped)
        cairo_tag_end(d.cr, "NonStruct");
    d.finished = true;
    cairo_surface_finish(d.surface);
    const cairo_status_t status = cairo_surface_status(d.surface);
    if (d.target.isEmpty()) {
        d.open(path);
        if (d.fd >= 0 && !write_all(d.fd, d.memory.data(), d.memory.size()))
            d.error = errno;
        std::string().swap(d.memory);
    } else {
        d.flush();
    }
    if (d.open_error != 0)
        throw SaveError(d.open_error, d.open_message);
    int code = d.error;
    if (code == 0 && status == CAIRO_STATUS_SUCCESS) {
        try {
            d.file->commit();
            return;
        } catch (const FileError& e) {
            code = e.code();
        }
    }
    d.file.reset();
    d.fd = -1;
    if (code == 0)
        throw PdfError(QStringLiteral("Writing the document failed: %1")
                           .arg(QLatin1String(cairo_status_to_string(status)))
                           .toStdString());
    d.path = path;
    d.throw_save_error(code);
}

} // namespace vantrel::pdf
