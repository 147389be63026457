/*
 * Reads the paragraphs of a Word file, with their style names, text and runs, and hands them to a
 * visitor in document order. The zip archive is opened first, its document part inflated under a
 * size limit and parsed, and the style table loaded to turn style ids into names. Only then does
 * the walk over the body begin, so a DocxError from a damaged file comes before the first visit.
 * XML names are compared without their prefix throughout, and lookups that find nothing yield null
 * nodes that later lookups accept.
 */
#include "common/docx_document.h"
#include "common/native_file.h"

#include <QHash>

#include <pugixml.hpp>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace vantrel {

namespace {

// Sizes in a zip's headers can lie, so inflated bytes are counted as they come.
constexpr zip_uint64_t MAX_PART_BYTES = 64ull * 1024 * 1024;
// Far beyond a thousand-page document.
constexpr qsizetype MAX_XML_ELEMENTS = 4'000'000;

// Discarding frees the archive without writing anything back, which suits one opened read-only.
struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// The result is never null: each failure throws a DocxError with the reason.
std::unique_ptr<zip_t, ArchiveCloser> open_archive(const QString& path) {
    // Opened without blocking and checked to be a regular file before the archive
    // reader sees it: a named pipe would hang it.
    RegularFile file(path);
    if (file.fd() < 0)
        throw DocxError(file.error().toStdString());
    int code = 0;
    // The consistency check makes the library refuse an archive whose headers disagree with each
    // other, instead of reading what it can.
    zip_t* archive = zip_fdopen(file.fd(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!archive) {
        if (code == ZIP_ER_EXISTS)
            throw DocxError("File is not a valid zip file: two of its entries have the same name");
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        // The message is copied before zip_error_fini, since the library's string belongs to the
        // error object.
        const std::string message = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw DocxError("File is not a zip file: " + message);
    }
    file.release(); // the archive owns the descriptor now
    return std::unique_ptr<zip_t, ArchiveCloser>(archive);
}

// The inflated bytes of one member, or nothing when it is absent.
std::unique_ptr<std::string> read_part(zip_t* archive, const char* name) {
    // Without flags the name must match in full, including case.
    const zip_int64_t index = zip_name_locate(archive, name, 0);
    if (index < 0)
        return nullptr;
    // Declared inside this function so that the entry is closed before the caller's archive is
    // discarded, also when a read throws.
    std::unique_ptr<zip_file_t, EntryCloser> file(zip_fopen_index(archive, index, 0));
    if (!file)
        throw DocxError(std::string("Cannot open ") + name + ": " + zip_strerror(archive));
    // An empty member gives an empty string, which callers can tell from the null of an absent
    // one.
    auto bytes = std::make_unique<std::string>();
    char buffer[65536];
    for (;;) {
        const zip_int64_t n = zip_fread(file.get(), buffer, sizeof buffer);
        // A member that breaks off or fails to inflate throws; the part read so far is never
        // returned.
        if (n < 0)
            throw DocxError(std::string("Cannot read ") + name + ": " +
                            zip_file_strerror(file.get()));
        if (n == 0)
            break;
        // Checked before appending, so the string never grows past the limit. Exactly 64 MB
        // passes, one byte more throws.
        if (bytes->size() + static_cast<zip_uint64_t>(n) > MAX_PART_BYTES)
            throw DocxError(std::string(name) + " inflates to more than " +
                            std::to_string(MAX_PART_BYTES / (1024 * 1024)) + " MB");
        bytes->append(buffer, static_cast<size_t>(n));
    }
    return bytes;
}

void parse(pugi::xml_document& doc, const std::string& bytes, const char* name) {
    // pugixml drops text nodes of nothing but white space by default. Keeping them matters for a
    // run that holds a single space, without which the words on either side would join. The buffer
    // is copied, but nodes are handles into the document, which must outlive them.
    const pugi::xml_parse_result result =
        doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default | pugi::parse_ws_pcdata);
    if (!result)
        throw DocxError(std::string(name) + " is not well-formed XML: " + result.description() +
                        " at offset " + std::to_string(result.offset));
}

// Local part of an element or attribute name: documents may bind any prefix.
const char* local_name(const char* name) {
    // "w:p" gives "p", and a name without a colon is returned as it is.
    const char* colon = std::strchr(name, ':');
    return colon ? colon + 1 : name;
}

bool is(const pugi::xml_node& node, const char* local) {
    return std::strcmp(local_name(node.name()), local) == 0;
}

// Finds the first direct child of that name. A null node is a valid argument and gives a null
// node, so calls can be nested without checking each level.
pugi::xml_node child(const pugi::xml_node& node, const char* local) {
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (is(c, local))
            return c;
    return {};
}

// Null means the attribute is absent, as opposed to present but empty. The string belongs to the
// parsed document.
const char* attr(const pugi::xml_node& node, const char* local) {
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
        if (std::strcmp(local_name(a.name()), local) == 0)
            return a.value();
    return nullptr;
}

QString utf8(const char* text) {
    return QString::fromUtf8(text);
}

// Word stores some built-in style names in lower case and shows them capitalised.
QString display_style_name(const QString& stored) {
    // Built once, on the first call. "heading 2" becomes "Heading 2"; a name outside the table,
    // matched by exact case, comes back unchanged.
    static const QHash<QString, QString> aliases = [] {
        QHash<QString, QString> map;
        for (int level = 1; level <= 9; ++level)
            map.insert(QStringLiteral("heading %1").arg(level),
                       QStringLiteral("Heading %1").arg(level));
        map.insert(QStringLiteral("caption"), QStringLiteral("Caption"));
        map.insert(QStringLiteral("header"), QStringLiteral("Header"));
        map.insert(QStringLiteral("footer"), QStringLiteral("Footer"));
        return map;
    }();
    return aliases.value(stored, stored);
}

QHash<QString, QString> read_style_names(zip_t* archive) {
    QHash<QString, QString> names;
    const auto bytes = read_part(archive, "word/styles.xml");
    // The style part is optional: without it the map is empty and paragraphs get empty style
    // names. A part that is there but malformed throws.
    if (!bytes)
        return names;
    pugi::xml_document doc;
    parse(doc, *bytes, "word/styles.xml");
    const pugi::xml_node styles = child(doc, "styles");
    for (pugi::xml_node style = styles.first_child(); style; style = style.next_sibling()) {
        if (!is(style, "style"))
            continue;
        const char* id = attr(style, "styleId");
        const char* name = attr(child(style, "name"), "val");
        // A style lacking an id or a name is skipped, and a repeated id keeps the last name.
        if (id && name)
            names.insert(utf8(id), display_style_name(utf8(name)));
    }
    return names;
}

// The element's presence alone switches the property on: <w:b/> is true, <w:b w:val="0"/> is
// false, and no element at all is false.
bool on(const pugi::xml_node& toggle) {
    if (!toggle)
        return false;
    const char* val = attr(toggle, "val");
    if (!val)
        return true;
    return std::strcmp(val, "0") != 0 && std::strcmp(val, "false") != 0 &&
           std::strcmp(val, "off") != 0;
}

// The text of one run: text, tabs and breaks in order.
QString run_text(const pugi::xml_node& run) {
    QString text;
    // Children of other kinds add nothing. A "t" holding "a", a "tab" and a "t" holding "b" give
    // "a", a tab character and "b".
    for (pugi::xml_node part = run.first_child(); part; part = part.next_sibling()) {
        if (is(part, "t"))
            text += utf8(part.child_value());
        else if (is(part, "tab"))
            text += QLatin1Char('\t');
        else if (is(part, "br") || is(part, "cr"))
            text += QLatin1Char('\n');
    }
    return text;
}

DocxParagraph read_paragraph(const pugi::xml_node& p, const QHash<QString, QString>& styles) {
    DocxParagraph paragraph;
    // An id that the style table lacks gives an empty name.
    if (const char* id = attr(child(child(p, "pPr"), "pStyle"), "val"))
        paragraph.style_name = styles.value(utf8(id));
    for (pugi::xml_node node = p.first_child(); node; node = node.next_sibling()) {
        if (is(node, "r")) {
            DocxRun run;
            run.text = run_text(node);
            run.bold = on(child(child(node, "rPr"), "b"));
            paragraph.text += run.text;
            // The run is moved away here, so its text has to be appended to the paragraph first.
            paragraph.runs.push_back(std::move(run));
        } else if (is(node, "hyperlink")) {
            // Link text joins the paragraph's text but gets no entry in runs: "See " followed by a
            // link "here" gives the text "See here" and the single run "See ".
            for (pugi::xml_node r = node.first_child(); r; r = r.next_sibling())
                if (is(r, "r"))
                    paragraph.text += run_text(r);
        }
    }
    return paragraph;
}

} // namespace

void for_each_docx_paragraph(const QString& path,
                             const std::function<void(DocxParagraph&&)>& visit) {
    const auto archive = open_archive(path);
    const auto document_bytes = read_part(archive.get(), "word/document.xml");
    if (!document_bytes)
        throw DocxError("Not a Word document: word/document.xml is missing");
    // The parsed tree costs some 60 bytes an element: a few megabytes of "<w:p/>"
    // compress to kilobytes and would take gigabytes.
    const auto elements = std::count(document_bytes->begin(), document_bytes->end(), '<');
    if (elements > MAX_XML_ELEMENTS)
        throw DocxError("word/document.xml holds more than " + std::to_string(MAX_XML_ELEMENTS) +
                        " elements");
    pugi::xml_document doc;
    parse(doc, *document_bytes, "word/document.xml");
    const pugi::xml_node body = child(child(doc, "document"), "body");
    if (!body)
        throw DocxError("Not a Word document: word/document.xml has no body");

    const QHash<QString, QString> styles = read_style_names(archive.get());
    // Only paragraphs directly under the body are visited; those nested in other elements, such as
    // table cells, are passed over.
    for (pugi::xml_node node = body.first_child(); node; node = node.next_sibling())
        if (is(node, "p"))
            visit(read_paragraph(node, styles));
}

// Holds all paragraphs in memory at once, where the visitor form needs only one at a time.
std::vector<DocxParagraph> read_docx_paragraphs(const QString& path) {
    std::vector<DocxParagraph> paragraphs;
    for_each_docx_paragraph(path, [&](DocxParagraph&& p) { paragraphs.push_back(std::move(p)); });
    return paragraphs;
}

} // namespace vantrel
