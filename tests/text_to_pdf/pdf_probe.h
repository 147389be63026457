#pragma once

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <map>
#include <vector>

namespace vantrel::testing {

// A word as pdftotext -bbox reports it; y grows downwards from the top of the page.
struct PdfWord {
    int page = 0; // from 0
    QString text;
    double x_min = 0, y_min = 0, x_max = 0, y_max = 0;
};

inline std::vector<PdfWord> pdf_words(const QString& path) {
    QProcess proc;
    proc.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
    proc.waitForFinished(60000);
    const QString html = QString::fromUtf8(proc.readAllStandardOutput());
    std::vector<PdfWord> words;
    int page = -1;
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

// The plain text of each page, in layout order.
inline QStringList pdf_page_texts(const QString& path) {
    QProcess proc;
    proc.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    proc.waitForFinished(60000);
    QStringList pages = QString::fromUtf8(proc.readAllStandardOutput()).split(QLatin1Char('\f'));
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

// A link annotation: its rectangle (PDF coordinates) and the page it opens.
struct PdfLink {
    int page = 0;        // the page holding the annotation, from 0
    int target_page = 0; // from 0; -1 when the destination is no page of the document
    double left = 0, bottom = 0, right = 0, top = 0;
    bool fit = false; // the destination shows the whole page
    bool borderless = false;
};

// Reads link annotations straight from the file: libharu writes the page tree and
// annotation dictionaries uncompressed.
inline std::vector<PdfLink> pdf_links(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QString raw = QString::fromLatin1(f.readAll());
    std::map<int, QString> objects;
    static const QRegularExpression obj(QStringLiteral("(\\d+) 0 obj(.*?)(stream|endobj)"),
                                        QRegularExpression::DotMatchesEverythingOption);
    for (auto it = obj.globalMatch(raw); it.hasNext();) {
        const auto m = it.next();
        objects[m.captured(1).toInt()] = m.captured(2);
    }
    std::vector<int> page_ids;
    static const QRegularExpression kids(QStringLiteral("/Kids \\[([^\\]]*)\\]"));
    static const QRegularExpression dest_ref(QStringLiteral("/Dest (\\d+) 0 R"));
    static const QRegularExpression ref(QStringLiteral("(\\d+) 0 R"));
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
    std::vector<PdfLink> links;
    static const QRegularExpression annots(QStringLiteral("/Annots \\[([^\\]]*)\\]"));
    static const QRegularExpression rect(
        QStringLiteral("/Rect \\[\\s*([-\\d.]+)\\s+([-\\d.]+)\\s+([-\\d.]+)\\s+([-\\d.]+)\\s*\\]"));
    static const QRegularExpression dest(QStringLiteral("^\\s*\\[\\s*(\\d+) 0 R /(\\w+)"));
    for (size_t p = 0; p < page_ids.size(); ++p) {
        const auto a = annots.match(objects[page_ids[p]]);
        for (auto it = ref.globalMatch(a.captured(1)); it.hasNext();) {
            const QString body = objects[it.next().captured(1).toInt()];
            if (!body.contains(QLatin1String("/Subtype /Link")))
                continue;
            PdfLink link;
            link.page = static_cast<int>(p);
            const auto r = rect.match(body);
            link.left = r.captured(1).toDouble();
            link.bottom = r.captured(2).toDouble();
            link.right = r.captured(3).toDouble();
            link.top = r.captured(4).toDouble();
            // The destination array is written inline or as an object of its own.
            QString dest_text = body.mid(body.indexOf(QLatin1String("/Dest")) + 5);
            if (const auto dr = dest_ref.match(body); dr.hasMatch())
                dest_text = objects[dr.captured(1).toInt()];
            const auto d = dest.match(dest_text);
            link.target_page = d.hasMatch() ? page_index(d.captured(1).toInt()) : -1;
            link.fit = d.captured(2) == QLatin1String("Fit");
            link.borderless = body.contains(
                QRegularExpression(QStringLiteral("/Border \\[\\s*0\\s+0\\s+0\\s*\\]")));
            links.push_back(link);
        }
    }
    return links;
}

} // namespace vantrel::testing
