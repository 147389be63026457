/*
 * Reads a finished PDF back so that tests can compare what a reader sees with what was drawn. Some
 * helpers run a command-line tool such as pdftotext and parse its standard output; the others
 * search the file's raw bytes with regular expressions. For the second kind, pdf_objects splits
 * the file into numbered dictionaries, pdf_links resolves pages, annotations and destinations from
 * them, and pdf_outline builds on both. Every call starts again from the path, so the file must be
 * saved completely before a helper is used. A tool without output or a file that cannot be opened
 * shows up as an empty result or a fault string, not as an exception.
 */
#pragma once

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <map>
#include <vector>

namespace vantrel::testing {

// A word as pdftotext -bbox reports it; y grows downwards from the top of the page.
struct PdfWord {
    int page = 0; // from 0
    QString text;
    double x_min = 0, y_min = 0, x_max = 0, y_max = 0;
};

// Words carry no page number in the tool's output, so the page is counted from the page tags that
// come before them.
inline std::vector<PdfWord> pdf_words(const QString& path) {
    QProcess proc;
    proc.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
    proc.waitForFinished(60000);
    const QString html = QString::fromUtf8(proc.readAllStandardOutput());
    std::vector<PdfWord> words;
    // The first page tag raises this to 0, which makes the numbers agree with the page indexes of
    // pdf::Document.
    int page = -1;
    // One pattern matches both page tags and words, so the matches arrive in file order and each
    // word falls under the page last opened. Two separate searches would lose that relation.
    static const QRegularExpression token(
        QStringLiteral("<page |<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" "
                       "yMax=\"([\\d.]+)\">([^<]*)</word>"));
    for (auto it = token.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(0) == QLatin1String("<page ")) {
            ++page;
            continue;
        }
        QString text = m.captured(5);
        text.replace(QLatin1String("&amp;"), QLatin1String("&"))
            .replace(QLatin1String("&lt;"), QLatin1String("<"))
            .replace(QLatin1String("&gt;"), QLatin1String(">"))
            .replace(QLatin1String("&quot;"), QLatin1String("\""));
        words.push_back({page, text, m.captured(1).toDouble(), m.captured(2).toDouble(),
                         m.captured(3).toDouble(), m.captured(4).toDouble()});
    }
    return words;
}

// What a tool (pdftotext, pdffonts, pdfimages...) prints for `args`.
inline QString run_tool(const QString& tool, const QStringList& args) {
    QProcess proc;
    proc.start(tool, args);
    proc.waitForFinished(120000);
    // Exit status and standard error are not looked at: a tool that cannot start gives an empty
    // string, which the caller sees as missing text.
    return QString::fromUtf8(proc.readAllStandardOutput());
}

// The plain text of each page, in layout order.
inline QStringList pdf_page_texts(const QString& path) {
    QProcess proc;
    proc.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    proc.waitForFinished(60000);
    QStringList pages = QString::fromUtf8(proc.readAllStandardOutput()).split(QLatin1Char('\f'));
    // pdftotext ends each page with a form feed, so "A\fB\f" splits into "A", "B" and an empty
    // piece that is no page. Only one piece is dropped, so a blank last page ("A\f\f") still
    // counts as the second page.
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

// A link annotation: its rectangle (PDF coordinates) and the page it opens.
struct PdfLink {
    int page = 0;        // the page holding the annotation, from 0
    int target_page = 0; // from 0; -1 when the destination is no page of the document
    double left = 0, bottom = 0, right = 0, top = 0;
    bool top_of_page = false; // the destination opens the page at its top (or whole)
    bool borderless = false;
    QString destination; // the named destination, if the link uses one
};

// The objects of a PDF whose dictionaries are written uncompressed, by number.
inline std::map<int, QString> pdf_objects(const QString& path) {
    QFile f(path);
    std::map<int, QString> objects;
    if (!f.open(QIODevice::ReadOnly))
        return objects;
    // Latin-1 turns each byte into exactly one character, so binary stream data cannot break the
    // decoding of the dictionaries around it.
    const QString raw = QString::fromLatin1(f.readAll());
    // The lazy middle group stops at the first "stream" or "endobj", which keeps the dictionary
    // and leaves stream data out. Dictionaries span lines, so the dot has to match newlines too.
    static const QRegularExpression obj(QStringLiteral("(\\d+) 0 obj(.*?)(stream|endobj)"),
                                        QRegularExpression::DotMatchesEverythingOption);
    for (auto it = obj.globalMatch(raw); it.hasNext();) {
        const auto m = it.next();
        objects[m.captured(1).toInt()] = m.captured(2);
    }
    return objects;
}

// Entries of the file's last cross-reference table that do not point at their
// object ("N G obj"), as "N at OFFSET"; one entry "no table" when there is none.
inline QStringList pdf_cross_reference_faults(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {QStringLiteral("unreadable")};
    const QByteArray raw = f.readAll();
    const qsizetype start = raw.lastIndexOf("startxref");
    if (start < 0)
        return {QStringLiteral("no table")};
    // Skips the 9 letters of "startxref" and takes the first line after it: from
    // "startxref\n1234\n%%EOF" comes 1234, the byte offset of the table.
    const qsizetype table = raw.mid(start + 9, 24).trimmed().split('\n').value(0).toLongLong();
    if (table <= 0 || !raw.mid(table).startsWith("xref"))
        return {QStringLiteral("no table")};
    QStringList faults;
    // When no newline is found, indexOf gives -1 and the sum is 0, which the loop's pos > 0 test
    // turns away.
    qsizetype pos = raw.indexOf('\n', table) + 1;
    // Sections of "first count" followed by 20-byte entries.
    while (pos > 0 && pos < raw.size() && !raw.mid(pos).startsWith("trailer")) {
        const qsizetype line_end = raw.indexOf('\n', pos);
        const QList<QByteArray> head = raw.mid(pos, line_end - pos).trimmed().split(' ');
        if (head.size() != 2)
            return faults << QStringLiteral("bad section");
        const int first = head[0].toInt();
        const int count = head[1].toInt();
        pos = line_end + 1;
        // Entries have a fixed layout: ten digits of offset, a space, five of generation, a space,
        // then the type letter at index 17. For object 3, "0000000015 00000 n" demands "3 0 obj"
        // at byte 15. Free entries (type f) point at no object and are passed over.
        for (int i = 0; i < count; ++i, pos += 20) {
            const QByteArray entry = raw.mid(pos, 20);
            if (entry.size() < 18 || entry[17] != 'n')
                continue;
            const qsizetype offset = entry.left(10).toLongLong();
            const QByteArray expected = QByteArray::number(first + i) + ' ' +
                                        QByteArray::number(entry.mid(11, 5).toInt()) + " obj";
            if (raw.mid(offset, expected.size()) != expected)
                faults << QStringLiteral("%1 at %2").arg(first + i).arg(offset);
        }
    }
    return faults;
}

// Reads link annotations straight from the file: the page tree, annotations and
// destination names are written uncompressed.
inline std::vector<PdfLink> pdf_links(const QString& path) {
    std::map<int, QString> objects = pdf_objects(path);
    std::vector<int> page_ids;
    static const QRegularExpression kids(QStringLiteral("/Kids \\[([^\\]]*)\\]"));
    static const QRegularExpression ref(QStringLiteral("(\\d+) 0 R"));
    // A page's index is its position in the /Kids arrays, joined in order of object number. Object
    // numbers themselves say nothing about page order.
    for (const auto& [id, body] : objects) {
        if (!body.contains(QLatin1String("/Type /Pages")))
            continue;
        const auto k = kids.match(body);
        for (auto it = ref.globalMatch(k.captured(1)); it.hasNext();)
            page_ids.push_back(it.next().captured(1).toInt());
    }
    auto page_index = [&](int id) {
        for (size_t i = 0; i < page_ids.size(); ++i)
            if (page_ids[i] == id)
                return static_cast<int>(i);
        return -1;
    };
    // Named destinations: (name) [page 0 R /View ...].
    std::map<QString, QString> named;
    static const QRegularExpression name_entry(QStringLiteral("\\(([^)]*)\\)\\s*(\\[[^\\]]*\\])"));
    for (const auto& [id, body] : objects)
        if (body.contains(QLatin1String("/Names [")))
            for (auto it = name_entry.globalMatch(body); it.hasNext();) {
                const auto m = it.next();
                named[m.captured(1)] = m.captured(2);
            }
    std::vector<PdfLink> links;
    static const QRegularExpression annots(QStringLiteral("/Annots \\[([^\\]]*)\\]"));
    static const QRegularExpression rect(
        QStringLiteral("/Rect \\[\\s*([-\\d.]+)\\s+([-\\d.]+)\\s+([-\\d.]+)\\s+([-\\d.]+)\\s*\\]"));
    static const QRegularExpression quad(QStringLiteral("/QuadPoints \\[([^\\]]*)\\]"));
    static const QRegularExpression dest_name(QStringLiteral("/Dest \\(([^)]*)\\)"));
    // Anchored at the start, so the text must begin with the array. "[12 0 R /XYZ 0 792 0]" gives
    // page object 12, view XYZ, left 0 and top 792; "/Fit" leaves both numbers empty.
    static const QRegularExpression dest(
        QStringLiteral("^\\s*\\[\\s*(\\d+) 0 R /(\\w+)\\s*([-\\d.]*)\\s*([-\\d.]*)"));
    for (size_t p = 0; p < page_ids.size(); ++p) {
        // Indexing the map adds an empty body for an unknown number, which matches no pattern and
        // so yields no links. This is why the map is not const.
        const auto a = annots.match(objects[page_ids[p]]);
        for (auto it = ref.globalMatch(a.captured(1)); it.hasNext();) {
            const QString body = objects[it.next().captured(1).toInt()];
            if (!body.contains(QLatin1String("/Subtype /Link")))
                continue;
            PdfLink link;
            link.page = static_cast<int>(p);
            // The quadrilateral is exact where the rectangle is rounded outwards.
            if (const auto q = quad.match(body); q.hasMatch()) {
                const QStringList v = q.captured(1).simplified().split(QLatin1Char(' '));
                // Starting from the first corner keeps the zero defaults out of the minimum. The
                // corners 72 688, 200 688, 72 700, 200 700 give left 72, right 200, bottom 688 and
                // top 700, whatever their order.
                link.left = link.right = v.value(0).toDouble();
                link.bottom = link.top = v.value(1).toDouble();
                for (qsizetype i = 0; i + 1 < v.size(); i += 2) {
                    link.left = std::min(link.left, v[i].toDouble());
                    link.right = std::max(link.right, v[i].toDouble());
                    link.bottom = std::min(link.bottom, v[i + 1].toDouble());
                    link.top = std::max(link.top, v[i + 1].toDouble());
                }
            } else {
                const auto r = rect.match(body);
                link.left = r.captured(1).toDouble();
                link.bottom = r.captured(2).toDouble();
                link.right = r.captured(3).toDouble();
                link.top = r.captured(4).toDouble();
            }
            QString dest_text = body.mid(body.indexOf(QLatin1String("/Dest")) + 5);
            if (const auto n = dest_name.match(body); n.hasMatch()) {
                link.destination = n.captured(1);
                // A name without an entry gives an empty text, which then fails the match below
                // and leaves target_page at -1.
                dest_text = named[link.destination];
            }
            const auto d = dest.match(dest_text);
            link.target_page = d.hasMatch() ? page_index(d.captured(1).toInt()) : -1;
            // For XYZ the fourth capture is the top coordinate, and 792 points is the height of a
            // Letter page. The margin of 0.01 absorbs rounding in the written number; a
            // destination at 700 does not count as the top.
            link.top_of_page =
                d.captured(2) == QLatin1String("Fit") ||
                (d.captured(2) == QLatin1String("XYZ") && d.captured(4).toDouble() >= 792 - 0.01);
            // A zero width can be written in either of two ways. A link with neither is not
            // borderless, because PDF's default border is one point wide.
            link.borderless = body.contains(QRegularExpression(
                                  QStringLiteral("/Border \\[\\s*0\\s+0\\s+0\\s*\\]"))) ||
                              body.contains(QRegularExpression(QStringLiteral("/BS << /W 0 >>")));
            links.push_back(link);
        }
    }
    return links;
}

// The reader's bookmarks in order, each with its depth (1 = top) and the page its
// named destination opens (from 0).
struct PdfOutlineEntry {
    QString title;
    int level = 1;
    int target_page = -1;
};

inline std::vector<PdfOutlineEntry> pdf_outline(const QString& path) {
    std::map<int, QString> objects = pdf_objects(path);
    static const QRegularExpression parent(QStringLiteral("/Parent (\\d+) 0 R"));
    // Titles come either as a literal string (second capture) or as hexadecimal UTF-16 after the
    // byte order mark FEFF (third capture).
    static const QRegularExpression title(
        QStringLiteral("/Title (\\(([^)]*)\\)|<FEFF([0-9A-Fa-f]*)>)"));
    static const QRegularExpression dest_name(QStringLiteral("/Dest \\(([^)]*)\\)"));
    // Pages of destination names, as the links to them resolve.
    std::map<QString, int> page_of_name;
    // Only names that some link uses are known here; a bookmark to any other name reports
    // target_page -1.
    for (const PdfLink& link : pdf_links(path))
        if (!link.destination.isEmpty())
            page_of_name[link.destination] = link.target_page;
    int root = -1;
    for (const auto& [id, body] : objects)
        if (body.contains(QLatin1String("/Type /Outlines")))
            root = id;
    std::vector<PdfOutlineEntry> entries;
    // Entries come out by ascending object number, since /First and /Next are not followed. Bodies
    // that the parent walk adds to the map meanwhile are empty and have no title, and inserting
    // does not invalidate a map's iterators.
    for (const auto& [id, body] : objects) {
        const auto t = title.match(body);
        // The document information dictionary can hold a /Title as well, but only outline items
        // have a /Parent beside it.
        if (!t.hasMatch() || !body.contains(QLatin1String("/Parent")))
            continue;
        PdfOutlineEntry entry;
        if (t.captured(2).isEmpty() && !t.captured(3).isEmpty()) {
            const QByteArray utf16 = QByteArray::fromHex(t.captured(3).toLatin1());
            // Joins two bytes, high one first, into each UTF-16 unit: "005300E9" becomes 0x0053
            // and 0x00E9, "Sé". Surrogate pairs stay whole because their halves are appended in
            // order.
            for (qsizetype i = 0; i + 1 < utf16.size(); i += 2)
                entry.title +=
                    QChar(static_cast<char16_t>((uchar(utf16[i]) << 8) | uchar(utf16[i + 1])));
        } else {
            entry.title = t.captured(2);
        }
        entry.level = 0;
        // Counts the steps up to the outline root: with root 10, item 11 under it has level 1 and
        // item 12 under 11 has level 2. A chain that never reaches the root falls to object 0 or
        // circles, and the limit of 100 ends it.
        for (int at = id; at != root && entry.level < 100; ++entry.level)
            at = parent.match(objects[at]).captured(1).toInt();
        const auto d = dest_name.match(body);
        // The count check comes first because indexing an unknown name would insert 0, which reads
        // as the first page.
        entry.target_page =
            d.hasMatch() && page_of_name.count(d.captured(1)) ? page_of_name[d.captured(1)] : -1;
        entries.push_back(entry);
    }
    return entries;
}

} // namespace vantrel::testing
