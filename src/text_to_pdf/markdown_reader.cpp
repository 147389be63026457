/*
 * Turns Markdown bytes into a flat list of blocks, by running md4c and collecting its events in a
 * `Reader`. md4c reports the start and end of blocks and spans and the text between them; the
 * reader keeps what is currently open (quotes, lists, styles, links, the table cell) and stamps it
 * on the blocks and spans it stores. Nesting is thus not a tree: each block carries its own
 * nesting string and marker. Text goes to the current table cell if there is one, otherwise to the
 * open heading or paragraph. HTML is dropped and images are reduced to their alternative text, and
 * both are counted for the message about what was left out.
 */
#include "text_to_pdf/markdown_reader.h"

#include <md4c.h>

#include <QHash>

#include <optional>
#include <stdexcept>
#include <utility>

namespace vantrel::markdown {

namespace {

// The named entities that READMEs use; others are kept as written.
char32_t named_entity(QStringView name) {
    // Built once, at the first call. Keys are case-sensitive, as "auml" and "Auml" or "rarr" and
    // "rArr" are different characters.
    static const QHash<QString, char32_t> names = {
        {QStringLiteral("amp"), U'&'},     {QStringLiteral("lt"), U'<'},
        {QStringLiteral("gt"), U'>'},      {QStringLiteral("quot"), U'"'},
        {QStringLiteral("apos"), U'\''},   {QStringLiteral("nbsp"), 0xA0},
        {QStringLiteral("copy"), 0xA9},    {QStringLiteral("reg"), 0xAE},
        {QStringLiteral("trade"), 0x2122}, {QStringLiteral("mdash"), 0x2014},
        {QStringLiteral("ndash"), 0x2013}, {QStringLiteral("hellip"), 0x2026},
        {QStringLiteral("laquo"), 0xAB},   {QStringLiteral("raquo"), 0xBB},
        {QStringLiteral("lsquo"), 0x2018}, {QStringLiteral("rsquo"), 0x2019},
        {QStringLiteral("ldquo"), 0x201C}, {QStringLiteral("rdquo"), 0x201D},
        {QStringLiteral("bull"), 0x2022},  {QStringLiteral("middot"), 0xB7},
        {QStringLiteral("times"), 0xD7},   {QStringLiteral("divide"), 0xF7},
        {QStringLiteral("larr"), 0x2190},  {QStringLiteral("uarr"), 0x2191},
        {QStringLiteral("rarr"), 0x2192},  {QStringLiteral("darr"), 0x2193},
        {QStringLiteral("harr"), 0x2194},  {QStringLiteral("rArr"), 0x21D2},
        {QStringLiteral("deg"), 0xB0},     {QStringLiteral("plusmn"), 0xB1},
        {QStringLiteral("para"), 0xB6},    {QStringLiteral("sect"), 0xA7},
        {QStringLiteral("euro"), 0x20AC},  {QStringLiteral("pound"), 0xA3},
        {QStringLiteral("yen"), 0xA5},     {QStringLiteral("cent"), 0xA2},
        {QStringLiteral("check"), 0x2713}, {QStringLiteral("hearts"), 0x2665},
        {QStringLiteral("star"), 0x2606},  {QStringLiteral("ensp"), 0x2002},
        {QStringLiteral("emsp"), 0x2003},  {QStringLiteral("thinsp"), 0x2009},
        {QStringLiteral("zwj"), 0x200D},   {QStringLiteral("zwnj"), 0x200C},
        {QStringLiteral("le"), 0x2264},    {QStringLiteral("ge"), 0x2265},
        {QStringLiteral("ne"), 0x2260},    {QStringLiteral("infin"), 0x221E},
        {QStringLiteral("auml"), 0xE4},    {QStringLiteral("ouml"), 0xF6},
        {QStringLiteral("uuml"), 0xFC},    {QStringLiteral("Auml"), 0xC4},
        {QStringLiteral("Ouml"), 0xD6},    {QStringLiteral("Uuml"), 0xDC},
        {QStringLiteral("szlig"), 0xDF},   {QStringLiteral("eacute"), 0xE9},
        {QStringLiteral("egrave"), 0xE8},  {QStringLiteral("aacute"), 0xE1},
        {QStringLiteral("ntilde"), 0xF1},  {QStringLiteral("ccedil"), 0xE7},
    };
    // 0 tells `decode_entity` that the name is unknown.
    return names.value(name.toString(), 0);
}

// "&amp;", "&#169;", "&#x1F600;" -> the character; anything else as written.
QString decode_entity(QStringView entity) {
    // At least three characters leave a body of one or more between "&" and ";".
    if (entity.size() < 3 || entity.front() != u'&' || entity.back() != u';')
        return entity.toString();
    const QStringView body = entity.mid(1, entity.size() - 2);
    char32_t c = 0;
    if (body.startsWith(u'#')) {
        bool ok = false;
        const bool hex = body.size() > 1 && (body[1] == u'x' || body[1] == u'X');
        // "&#169;" has the body "#169": one character is skipped and "169" read as decimal.
        // "&#x1F600;" skips two and reads "1F600" as hexadecimal. Missing digits or a number too
        // big for `uint` clear `ok`.
        const uint value = body.mid(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
        // Zero, surrogates and values beyond Unicode stand for U+FFFD.
        c = !ok || value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF) ? 0xFFFD
                                                                                          : value;
    } else {
        c = named_entity(body);
    }
    // Only an unknown name gets here with 0, since a numeric zero has already become U+FFFD.
    return c ? QString::fromUcs4(&c, 1) : entity.toString();
}

// md4c's text is not zero-terminated, so the size must always be passed along.
QString from_utf8(const MD_CHAR* text, MD_SIZE size) {
    return QString::fromUtf8(text, static_cast<qsizetype>(size));
}

// Joins the pieces md4c splits an attribute into, decoding the entities. The offsets end with one
// equal to `size`, which stops the loop and gives the last piece its end: "a&amp;b" has offsets 0,
// 1, 6, 7 and yields "a", "&" and "b".
QString attribute_text(const MD_ATTRIBUTE& a) {
    QString out;
    if (!a.text)
        return out;
    for (int i = 0; a.substr_offsets[i] < a.size; ++i) {
        const MD_OFFSET from = a.substr_offsets[i];
        const QString piece = from_utf8(a.text + from, a.substr_offsets[i + 1] - from);
        out += a.substr_types[i] == MD_TEXT_ENTITY ? decode_entity(piece) : piece;
    }
    return out;
}

// Web addresses only: relative paths and fragments lead nowhere outside the file.
QString link_target(const QString& href) {
    if (href.startsWith(QLatin1String("www."), Qt::CaseInsensitive))
        return QStringLiteral("http://") + href;
    const qsizetype colon = href.indexOf(QLatin1Char(':'));
    if (colon > 0) {
        const qsizetype slash = href.indexOf(QLatin1Char('/'));
        if (slash < 0 || colon < slash)
            return href;
    }
    if (href.contains(QLatin1Char('@')) && !href.contains(QLatin1Char('/')))
        return QStringLiteral("mailto:") + href;
    // An empty target still goes on the link stack; its text is then shown without a link.
    return {};
}

// Bullets by depth of unordered lists, starting over at the fourth level.
const QString BULLETS[] = {QStringLiteral("\u2022"), QStringLiteral("\u25E6"),
                           QStringLiteral("\u25AA")};

// One open list. `next` is the number of the coming item, and `delimiter` the character after it;
// both are shown for ordered lists only.
struct ListState {
    bool ordered = false;
    unsigned next = 1;
    QChar delimiter;
};

// Receives md4c's events in document order and builds `doc`. Blocks are referred to by index
// between events, because `doc.blocks` may reallocate as it grows.
class Reader {
public:
    Document doc;

    // Block starts call `close_paragraph` first, because the implicit paragraph of a tight list
    // item has no end event: in an item "a" with a nested list, only the start of that list ends
    // "a". The returned 0 tells md4c to go on; any other value would stop the parse.
    int enter_block(MD_BLOCKTYPE type, void* detail) {
        switch (type) {
        case MD_BLOCK_DOC:
            break;
        case MD_BLOCK_QUOTE:
            close_paragraph();
            nest_ += QLatin1Char('q');
            break;
        case MD_BLOCK_UL:
        case MD_BLOCK_OL: {
            close_paragraph();
            ListState list;
            if (type == MD_BLOCK_OL) {
                const auto* d = static_cast<MD_BLOCK_OL_DETAIL*>(detail);
                list.ordered = true;
                list.next = d->start;
                list.delimiter = QLatin1Char(d->mark_delimiter);
            }
            lists_.push_back(list);
            break;
        }
        case MD_BLOCK_LI: {
            close_paragraph();
            const auto* d = static_cast<MD_BLOCK_LI_DETAIL*>(detail);
            ListState& list = lists_.back();
            // A task box replaces the bullet or number of the item.
            if (d->is_task)
                marker_ = d->task_mark == ' ' ? QStringLiteral("\u2610") : QStringLiteral("\u2611");
            else if (list.ordered)
                marker_ = QString::number(list.next) + list.delimiter;
            else
                marker_ = BULLETS[unordered_depth() % 3];
            // Task items are counted too, so numbers after them stay right.
            ++list.next;
            // `nest_` holds one letter for each open quote or item, outermost first: an item
            // inside a quote gives "ql".
            nest_ += QLatin1Char('l');
            break;
        }
        case MD_BLOCK_HR:
            close_paragraph();
            push(Kind::Rule);
            break;
        case MD_BLOCK_H:
            close_paragraph();
            open(Kind::Heading).level =
                static_cast<int>(static_cast<MD_BLOCK_H_DETAIL*>(detail)->level);
            break;
        case MD_BLOCK_CODE:
            close_paragraph();
            // The code block is pushed only when it ends; until then its text collects here and a
            // waiting marker stays in `marker_`.
            code_.clear();
            in_code_ = true;
            break;
        case MD_BLOCK_HTML:
            close_paragraph();
            ++doc.html_blocks;
            in_html_ = true;
            break;
        case MD_BLOCK_P:
            close_paragraph();
            open(Kind::Paragraph);
            break;
        case MD_BLOCK_TABLE: {
            close_paragraph();
            Block& table = push(Kind::Table);
            // 0 means that the column has no alignment of its own.
            table.align.assign(static_cast<MD_BLOCK_TABLE_DETAIL*>(detail)->col_count, 0);
            table_ = doc.blocks.size() - 1;
            break;
        }
        case MD_BLOCK_THEAD:
            in_head_ = true;
            break;
        case MD_BLOCK_TBODY:
            break;
        case MD_BLOCK_TR:
            if (table_) {
                Block& table = doc.blocks[*table_];
                table.rows.emplace_back();
                if (in_head_)
                    ++table.header_rows;
            }
            break;
        case MD_BLOCK_TH:
        case MD_BLOCK_TD:
            if (table_) {
                Block& table = doc.blocks[*table_];
                // The number of cells already in the row is the index of the one about to be
                // added.
                const auto column = table.rows.back().size();
                const MD_ALIGN align = static_cast<MD_BLOCK_TD_DETAIL*>(detail)->align;
                if (column < table.align.size() && align != MD_ALIGN_DEFAULT)
                    table.align[column] = align == MD_ALIGN_LEFT     ? 'l'
                                          : align == MD_ALIGN_CENTER ? 'c'
                                                                     : 'r';
                table.rows.back().emplace_back();
                // Taken after the cell is added, since adding may move the row's cells. Every new
                // cell sets it anew.
                target_ = &table.rows.back().back();
            }
            break;
        }
        return 0;
    }

    int leave_block(MD_BLOCKTYPE type, void*) {
        switch (type) {
        case MD_BLOCK_QUOTE:
        case MD_BLOCK_LI:
            // Must come before the marker test: closing a paragraph that turns out empty puts its
            // marker back in `marker_`.
            close_paragraph();
            if (type == MD_BLOCK_LI && !marker_.isEmpty())
                push(Kind::Paragraph); // an empty item still shows its marker
            // Last, so that a block pushed above still counts as inside the item. Quotes and items
            // close in reverse order, so the last letter is always the right one.
            nest_.chop(1);
            break;
        case MD_BLOCK_UL:
        case MD_BLOCK_OL:
            lists_.pop_back();
            break;
        case MD_BLOCK_H:
        case MD_BLOCK_P:
            close_paragraph();
            break;
        case MD_BLOCK_CODE: {
            in_code_ = false;
            // Without this, the newline after the last line would give an extra empty line:
            // "a\nb\n" must become "a" and "b". An empty code block still yields one empty line.
            if (code_.endsWith(QLatin1Char('\n')))
                code_.chop(1);
            Block& block = push(Kind::Code);
            for (const QString& line : code_.split(QLatin1Char('\n')))
                block.code_lines.push_back(line);
            break;
        }
        case MD_BLOCK_HTML:
            in_html_ = false;
            break;
        case MD_BLOCK_THEAD:
            in_head_ = false;
            break;
        case MD_BLOCK_TABLE:
            table_.reset();
            target_ = nullptr;
            break;
        case MD_BLOCK_TH:
        case MD_BLOCK_TD:
            target_ = nullptr;
            break;
        default:
            break;
        }
        return 0;
    }

    // Styles are counters rather than flags, because emphasis can be nested: leaving the inner
    // span must not end the outer one.
    int enter_span(MD_SPANTYPE type, void* detail) {
        switch (type) {
        case MD_SPAN_EM:
            ++italic_;
            break;
        case MD_SPAN_STRONG:
            ++bold_;
            break;
        case MD_SPAN_CODE:
            ++code_span_;
            break;
        case MD_SPAN_DEL:
            ++strike_;
            break;
        case MD_SPAN_A:
            links_.push_back(
                link_target(attribute_text(static_cast<MD_SPAN_A_DETAIL*>(detail)->href)));
            break;
        case MD_SPAN_IMG:
            // An image's alternative text may itself contain images; only the outermost one clears
            // `alt_` here and reports it in `leave_span`.
            if (image_depth_++ == 0)
                alt_.clear();
            break;
        default:
            break;
        }
        return 0;
    }

    int leave_span(MD_SPANTYPE type, void*) {
        switch (type) {
        case MD_SPAN_EM:
            --italic_;
            break;
        case MD_SPAN_STRONG:
            --bold_;
            break;
        case MD_SPAN_CODE:
            --code_span_;
            break;
        case MD_SPAN_DEL:
            --strike_;
            break;
        case MD_SPAN_A:
            // On crafted input md4c may close more links than it opened.
            if (!links_.empty())
                links_.pop_back();
            break;
        case MD_SPAN_IMG:
            // Nested images are counted as one. The replacement text goes through `append` and so
            // takes the style around the image.
            if (--image_depth_ == 0) {
                ++doc.images;
                // A badge inside a link says nothing as text.
                if (links_.empty())
                    append(alt_.trimmed().isEmpty()
                               ? QStringLiteral("[image]")
                               : QStringLiteral("[image: %1]").arg(alt_.trimmed()));
            }
            break;
        default:
            break;
        }
        return 0;
    }

    // HTML blocks are checked first and dropped whole. Text in code blocks is taken as it stands,
    // without the entity and line break handling below.
    int text(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size) {
        if (in_html_)
            return 0;
        if (in_code_) {
            code_ += type == MD_TEXT_NULLCHAR ? QStringLiteral("\uFFFD") : from_utf8(text, size);
            return 0;
        }
        QString piece;
        switch (type) {
        case MD_TEXT_NULLCHAR:
            piece = QStringLiteral("\uFFFD");
            break;
        case MD_TEXT_BR:
            piece = QStringLiteral("\n");
            break;
        case MD_TEXT_SOFTBR:
            piece = QStringLiteral(" ");
            break;
        case MD_TEXT_ENTITY:
            piece = decode_entity(from_utf8(text, size));
            break;
        case MD_TEXT_HTML: {
            // Lower-cased so that "<BR>" and "<br/>" both match. Other inline tags leave `piece`
            // empty and vanish, while the text between them arrives as separate events and is
            // kept.
            const QByteArray tag = QByteArray(text, static_cast<qsizetype>(size)).toLower();
            if (tag.startsWith("<br"))
                piece = QStringLiteral("\n");
            else if (tag.startsWith("<img"))
                ++doc.images;
            break;
        }
        default:
            piece = from_utf8(text, size);
            break;
        }
        // Text inside an image is its alternative text and is held back until the image ends.
        if (image_depth_ > 0)
            alt_ += piece;
        else if (!piece.isEmpty())
            append(piece);
        return 0;
    }

private:
    QString nest_;
    std::vector<ListState> lists_;
    // Waits for the next block pushed, which takes it.
    QString marker_;
    std::optional<size_t> open_; // the heading or paragraph being filled
    std::optional<size_t> table_;
    Spans* target_ = nullptr; // the table cell being filled
    QString code_;
    bool in_code_ = false;
    bool in_html_ = false;
    bool in_head_ = false;
    // How many spans of each kind are open.
    int bold_ = 0, italic_ = 0, code_span_ = 0, strike_ = 0, image_depth_ = 0;
    // Targets of the open links, innermost last; empty for links that lead nowhere.
    std::vector<QString> links_;
    QString alt_;

    // Counts the unordered lists around the innermost one, which is itself left out. A bullet list
    // in a numbered list in a bullet list has depth 1 and gets the second bullet.
    int unordered_depth() const {
        int depth = 0;
        for (size_t i = 0; i + 1 < lists_.size(); ++i)
            depth += lists_[i].ordered ? 0 : 1;
        return depth;
    }

    // Emptying `marker_` here makes only the first block of an item show it. The returned
    // reference holds until `doc.blocks` next changes.
    Block& push(Kind kind) {
        Block block;
        block.kind = kind;
        block.nest = nest_;
        block.marker = std::exchange(marker_, QString());
        doc.blocks.push_back(std::move(block));
        return doc.blocks.back();
    }

    Block& open(Kind kind) {
        Block& block = push(kind);
        open_ = doc.blocks.size() - 1;
        return block;
    }

    // Ends the open heading or paragraph, if any: trims the white space at its end, across spans
    // if need be, and removes the block if nothing is left. With spans "text " and " ", the second
    // is dropped and the first becomes "text".
    void close_paragraph() {
        if (!open_)
            return;
        const size_t index = *open_;
        open_.reset();
        Block& block = doc.blocks[index];
        // Soft breaks and hard breaks leave spaces at the ends.
        while (!block.spans.empty()) {
            QString& last = block.spans.back().text;
            while (!last.isEmpty() && last.back().isSpace())
                last.chop(1);
            if (!last.isEmpty())
                break;
            block.spans.pop_back();
        }
        // A heading or paragraph of nothing but HTML or badges is left out; a list
        // item's marker then goes to its next block.
        if (block.spans.empty()) {
            if (marker_.isEmpty())
                marker_ = block.marker;
            // Last, because `block` refers to the element erased here; its marker has to be saved
            // before.
            doc.blocks.erase(doc.blocks.begin() + static_cast<std::ptrdiff_t>(index));
        }
    }

    // Adds text to the current cell or block in the style and link now in force.
    void append(const QString& piece) {
        Spans* spans = target_;
        if (!spans) {
            // Text of a tight list item comes without a paragraph around it.
            if (!open_)
                open(Kind::Paragraph);
            spans = &doc.blocks[*open_].spans;
        }
        unsigned style = PLAIN;
        style |= bold_ ? unsigned(BOLD) : 0u;
        style |= italic_ ? unsigned(ITALIC) : 0u;
        style |= code_span_ ? unsigned(CODE) : 0u;
        style |= strike_ ? unsigned(STRIKE) : 0u;
        const QString uri = links_.empty() ? QString() : links_.back();
        // A line break is kept even at the start. A paragraph just opened above may stay empty
        // here; `close_paragraph` then removes it.
        if (spans->empty() && piece.trimmed().isEmpty() && piece != QLatin1String("\n"))
            return; // no blanks at the start
        // md4c delivers a sentence in pieces, for instance around entities; joining those of equal
        // style and link makes "a", "&" and "b" one span "a&b".
        if (!spans->empty() && spans->back().style == style && spans->back().uri == uri)
            spans->back().text += piece;
        else
            spans->push_back({piece, style, uri});
    }
};

} // namespace

// Parses a whole document; throws `std::runtime_error` if it is too large or md4c fails.
Document read(const QByteArray& utf8) {
    QByteArray bytes = utf8;
    // A byte order mark left in place would keep a "#" on the first line from being seen as a
    // heading.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    // Keeps the size within `MD_SIZE`, which is narrower than `qsizetype` on 64-bit systems, so
    // the cast below cannot cut it.
    if (bytes.size() > 0x7FFFFFFF)
        throw std::runtime_error("file too large for the Markdown reader");
    Reader reader;
    MD_PARSER parser{};
    parser.abi_version = 0;
    // Turns on tables, strikethrough, task lists and bare links, whose events the reader handles.
    parser.flags = MD_DIALECT_GITHUB;
    // md4c takes plain function pointers, so these lambdas capture nothing and get the reader
    // through the user data pointer given to `md_parse`.
    parser.enter_block = [](MD_BLOCKTYPE t, void* d, void* r) {
        return static_cast<Reader*>(r)->enter_block(t, d);
    };
    parser.leave_block = [](MD_BLOCKTYPE t, void* d, void* r) {
        return static_cast<Reader*>(r)->leave_block(t, d);
    };
    parser.enter_span = [](MD_SPANTYPE t, void* d, void* r) {
        return static_cast<Reader*>(r)->enter_span(t, d);
    };
    parser.leave_span = [](MD_SPANTYPE t, void* d, void* r) {
        return static_cast<Reader*>(r)->leave_span(t, d);
    };
    parser.text = [](MD_TEXTTYPE t, const MD_CHAR* s, MD_SIZE n, void* r) {
        return static_cast<Reader*>(r)->text(t, s, n);
    };
    // The reader's callbacks return 0 throughout, so a non-zero result comes from md4c itself.
    if (md_parse(bytes.constData(), static_cast<MD_SIZE>(bytes.size()), &parser, &reader) != 0)
        throw std::runtime_error("the Markdown parser gave up");
    return std::move(reader.doc);
}

// Drops styles and links; hard line breaks stay as "\n".
QString plain_text(const Spans& spans) {
    QString out;
    for (const Span& s : spans)
        out += s.text;
    return out;
}

// Returns an empty string when nothing was left out. Two HTML blocks and one image give "Left out
// 2 HTML blocks and 1 image from" and the file name.
QString left_out_message(const Document& doc, const QString& file_name) {
    QStringList parts;
    if (doc.html_blocks > 0)
        parts << (doc.html_blocks == 1 ? QStringLiteral("1 HTML block")
                                       : QStringLiteral("%1 HTML blocks").arg(doc.html_blocks));
    if (doc.images > 0)
        parts << (doc.images == 1 ? QStringLiteral("1 image")
                                  : QStringLiteral("%1 images").arg(doc.images));
    if (parts.isEmpty())
        return {};
    // Both values are filled in by one `arg` call, so a "%1" or "%2" within the file name is not
    // replaced.
    return QStringLiteral("Left out %1 from %2").arg(parts.join(QLatin1String(" and ")), file_name);
}

} // namespace vantrel::markdown
