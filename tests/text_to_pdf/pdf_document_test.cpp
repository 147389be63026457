#include "common/pdf_document.h"
#include "support/temp_dir.h"
#include "text_to_pdf/pdf_probe.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <set>

using namespace vantrel;
using vantrel::testing::run_tool;
using vantrel::testing::TempDir;

namespace {

const vantrel::testing::PdfWord* find_word(const std::vector<vantrel::testing::PdfWord>& words,
                                           const QString& text) {
    for (const auto& w : words)
        if (w.text == text)
            return &w;
    return nullptr;
}

// Dark pixels of page 1 rendered at 72 dpi inside a rectangle given in PDF points.
int ink(const QString& pdf, double left, double bottom, double right, double top) {
    TempDir tmp;
    const QString base = tmp.file("page");
    QProcess::execute(QStringLiteral("pdftoppm"),
                      {QStringLiteral("-gray"), QStringLiteral("-r"), QStringLiteral("72"),
                       QStringLiteral("-singlefile"), pdf, base});
    const QByteArray pgm = TempDir::read(base + QStringLiteral(".pgm"));
    // "P5\n612 792\n255\n" then one byte a pixel.
    const QList<QByteArray> head = pgm.left(32).split('\n');
    if (head.size() < 3 || head[0] != "P5")
        return -1;
    const QList<QByteArray> size = head[1].split(' ');
    const int width = size.value(0).toInt();
    const qsizetype offset = head[0].size() + head[1].size() + head[2].size() + 3;
    int dark = 0;
    for (int y = static_cast<int>(792 - top); y < static_cast<int>(792 - bottom); ++y)
        for (int x = static_cast<int>(left); x < static_cast<int>(right); ++x)
            if (static_cast<unsigned char>(pgm[offset + y * width + x]) < 128)
                ++dark;
    return dark;
}

} // namespace

TEST(TextWidth, StandardFontsKeepTheirMetrics) {
    EXPECT_DOUBLE_EQ(pdf::text_width("Courier", 11, QStringLiteral("a")), 6.6);
    EXPECT_DOUBLE_EQ(pdf::text_width("Times-Roman", 12, QStringLiteral(". 0")), 12.0);
    EXPECT_DOUBLE_EQ(pdf::text_width("Times-Bold", 12, QStringLiteral(".")), 3.0);
    EXPECT_DOUBLE_EQ(pdf::text_units("Helvetica", u"Hello, World"), 5445);
    // No kerning, no ligature.
    EXPECT_DOUBLE_EQ(pdf::text_units("Helvetica-Bold", u"AV fi"), 722 + 667 + 278 + 333 + 278);
    EXPECT_DOUBLE_EQ(pdf::text_width("Helvetica", 10, QString()), 0.0);
    // What no font has measures as the '?' drawn for it.
    for (const char* missing : {"\t", "\u0378"})
        EXPECT_DOUBLE_EQ(pdf::text_width("Times-Roman", 12, QString::fromUtf8(missing)),
                         pdf::text_width("Times-Roman", 12, QStringLiteral("?")))
            << missing;
    EXPECT_DOUBLE_EQ(pdf::text_width("Times-Roman", 12, QStringLiteral("\u6f22")), 12.0);
    EXPECT_THROW(pdf::text_width("Arial", 12, QStringLiteral("x")), pdf::PdfError);
}

TEST(PdfDocument, DrawsTextWhereAskedLinksToLaterDestinationsAndHasAnOutline) {
    TempDir tmp;
    const QString path = tmp.file("out.pdf");
    {
        pdf::Document doc(path);
        EXPECT_EQ(doc.add_page(), 0);
        doc.draw_text(0, "Times-Roman", 12, 72, 700, QStringLiteral("caf\u00e9 \u2013 na\u00efve"));
        doc.draw_centered_text(0, "Helvetica", 10, 306, 36, QStringLiteral("Page 1"));
        doc.draw_text(0, "Courier", 10, 72, 650, QStringLiteral("a(b)c\\d%e#f/g<h>i[j]k{l}m"));
        // The link and the bookmarks come before their destinations exist.
        doc.add_link({72, 688, 200, 700}, QStringLiteral("second"));
        doc.add_outline(1, QStringLiteral("First"), QStringLiteral("first"));
        doc.add_outline(2, QStringLiteral("Second \u00e9"), QStringLiteral("second"));
        doc.add_outline(1, QStringLiteral("Third"), QStringLiteral("second"));
        doc.add_destination(QStringLiteral("first"));
        EXPECT_EQ(doc.add_page(), 1);
        doc.add_destination(QStringLiteral("second"));
        doc.draw_text(1, "Courier", 11, 100, 600, QStringLiteral("x \u6f22 y"));
        EXPECT_EQ(doc.page_count(), 2);
        EXPECT_THROW(doc.draw_text(2, "Courier", 11, 0, 0, QStringLiteral("x")), pdf::PdfError);
        EXPECT_THROW(doc.draw_text(1, "Wingdings", 11, 0, 0, QStringLiteral("x")), pdf::PdfError);
        EXPECT_THROW(doc.draw_text(0, "Courier", 11, 0, 0, QStringLiteral("x")), pdf::PdfError);
        // Nothing is at the path before the save.
        EXPECT_FALSE(QFileInfo::exists(path));
        doc.save(path);
    }
    const QStringList pages = vantrel::testing::pdf_page_texts(path);
    ASSERT_EQ(pages.size(), 2);
    EXPECT_TRUE(pages[0].contains(QStringLiteral("caf\u00e9 \u2013 na\u00efve")))
        << pages[0].toStdString();
    EXPECT_TRUE(pages[1].contains(QStringLiteral("x \u6f22 y"))) << pages[1].toStdString();
    EXPECT_TRUE(pages[0].contains(QStringLiteral("a(b)c\\d%e#f/g<h>i[j]k{l}m")));

    const auto words = vantrel::testing::pdf_words(path);
    ASSERT_FALSE(words.empty());
    EXPECT_NEAR(words[0].x_min, 72, 0.5);
    const auto* footer = find_word(words, QStringLiteral("Page"));
    ASSERT_TRUE(footer);
    EXPECT_NEAR(footer->x_min, 306 - pdf::text_width("Helvetica", 10, QStringLiteral("Page 1")) / 2,
                0.5);

    const auto links = vantrel::testing::pdf_links(path);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].page, 0);
    EXPECT_EQ(links[0].target_page, 1);
    EXPECT_TRUE(links[0].top_of_page);
    EXPECT_TRUE(links[0].borderless);
    EXPECT_NEAR(links[0].bottom, 688, 0.01);
    EXPECT_NEAR(links[0].right, 200, 0.01);

    const auto outline = vantrel::testing::pdf_outline(path);
    ASSERT_EQ(outline.size(), 3u);
    EXPECT_EQ(outline[0].title, "First");
    EXPECT_EQ(outline[0].level, 1);
    EXPECT_EQ(outline[1].title, QStringLiteral("Second \u00e9"));
    EXPECT_EQ(outline[1].level, 2);
    EXPECT_EQ(outline[1].target_page, 1);
    EXPECT_EQ(outline[2].level, 1);
    // Every cross-reference entry points at its object (cairo numbers an object for
    // each link that it writes only inside a structure tree).
    const QStringList faults = vantrel::testing::pdf_cross_reference_faults(path);
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QStringLiteral(", ")).toStdString();
}

// The paper painted under a page's first drawing must not keep a trailing blank page
// that cairo leaves out: page counts stay what the layouts expect.
TEST(PdfDocument, OnlyABlankLastPageIsLeftOut) {
    TempDir tmp;
    const QString path = tmp.file("out.pdf");
    pdf::Document doc(path);
    doc.add_page();
    doc.draw_text(0, "Helvetica", 12, 72, 700, QStringLiteral("first"));
    doc.add_page(); // blank between drawn pages: kept
    doc.add_page();
    doc.draw_rule(72, 400, 300, 400);
    doc.add_page();
    doc.save(path);
    const QStringList pages = vantrel::testing::pdf_page_texts(path);
    ASSERT_EQ(pages.size(), 3);
    EXPECT_TRUE(pages[0].contains(QStringLiteral("first")));
}

TEST(PdfDocument, AWordWiderThanThePageIsCutAtItsEdge) {
    TempDir tmp;
    const QString path = tmp.file("wide.pdf");
    pdf::Document doc;
    doc.add_page();
    doc.draw_text(0, "Courier", 10, 72, 700, QString(70000, QLatin1Char('x')));
    doc.save(path);
    // Courier 10: 6 points a glyph, 540 points from x = 72 to the edge at 612.
    EXPECT_EQ(vantrel::testing::pdf_page_texts(path).value(0).trimmed(),
              QString(90, QLatin1Char('x')));
}

// Each script comes back from the extractor in logical order, drawn in an embedded
// subset (with a map back to the text) of a font that has it.
TEST(PdfDocument, EveryScriptIsDrawnAndExtractedAgain) {
    const struct {
        const char* text;
        const char* face; // part of the embedded font's name
    } cases[] = {
        {"Tiếng Việt e\u030a ǘ", "NimbusRoman"},
        {"Ἀθῆναι Α", "DejaVuSerif"},
        {"Привет, мир", "NimbusRoman"},
        {"שלום עולם", "DejaVuSans"},
        {"مرحبا بكم", "DejaVuSans"},
        {"नमस्ते क्षत्रिय", "Lohit-Devanagari"},
        {"தமிழ் மொழி ஸ்ரீ", "Lohit-Tamil"},
        {"ภาษาไทย ที่นี่", "Loma"},
        {"中文字符 日本語のテキスト", "WenQuanYi"},
        {"안녕하세요 한국어", "WenQuanYi"},
        {"\U0001D306", "DejaVuSans"},
        {"\U0001F568", "Symbola"}, // a symbol shown as text, not as a colour emoji
    };
    TempDir tmp;
    const QString path = tmp.file("scripts.pdf");
    pdf::Document doc;
    doc.add_page();
    double y = 740;
    for (const auto& c : cases) {
        doc.draw_text(0, "Times-Roman", 14, 72, y, QString::fromUtf8(c.text));
        y -= 30;
    }
    EXPECT_EQ(doc.missing_characters().count, 0)
        << pdf::describe(doc.missing_characters()).toStdString();
    doc.save(path);

    const QString text = run_tool(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    const QString fonts = run_tool(QStringLiteral("pdffonts"), {path});
    for (const auto& c : cases) {
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.text))) << c.text << "\n"
                                                              << text.toStdString();
        EXPECT_TRUE(fonts.contains(QRegularExpression(
            QStringLiteral("[A-Z]{6}\\+\\S*%1\\S*\\s.*yes yes yes").arg(QLatin1String(c.face)))))
            << c.face << "\n"
            << fonts.toStdString();
    }
}

// Plain ASCII goes to cairo without its text, which then comes from each font's own
// map: every printable character must still come back as itself, in every font,
// also beside text that does carry its own (accented letters, Cyrillic).
TEST(PdfDocument, PrintableAsciiComesBackFromEveryFont) {
    QString ascii;
    for (char16_t c = 0x21; c < 0x7F; ++c)
        ascii += QChar(c);
    ascii += QStringLiteral(" end");
    const char* fonts[] = {
        "Courier",     "Courier-Bold",   "Courier-Oblique",   "Courier-BoldOblique",
        "Helvetica",   "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
        "Times-Roman", "Times-Bold",     "Times-Italic",      "Times-BoldItalic",
        "Symbol",      "ZapfDingbats"};
    const QString mixed = QStringLiteral("A \u0410 \u03bc \u00b5 e \u00e9 - \u2013 ' \u2019 ok");
    TempDir tmp;
    const QString path = tmp.file("ascii.pdf");
    pdf::Document doc;
    doc.add_page();
    double y = 740;
    for (const char* font : fonts) {
        doc.draw_text(0, font, 6, 36, y, ascii);
        doc.draw_text(0, font, 6, 36, y - 14, mixed);
        y -= 40;
    }
    doc.save(path);
    const QString text =
        run_tool(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), path, QStringLiteral("-")});
    EXPECT_EQ(text.count(ascii), std::size(fonts)) << text.toStdString();
    EXPECT_EQ(text.count(mixed), std::size(fonts)) << text.toStdString();
}

TEST(PdfDocument, RightToLeftTextRunsFromTheRightNumbersAndLatinKeepTheirOrder) {
    TempDir tmp;
    const QString path = tmp.file("rtl.pdf");
    pdf::Document doc;
    doc.add_page();
    // A right-to-left paragraph: the first word is the rightmost, the number and the
    // Latin words inside it read left to right.
    doc.draw_text(0, "Times-Roman", 14, 72, 700,
                  QStringLiteral("\u05d0\u05d1\u05d2 \u05d3\u05d4\u05d5 2024 abc xyz"));
    // A left-to-right paragraph with an Arabic phrase in it.
    doc.draw_text(0, "Times-Roman", 14, 72, 650,
                  QStringLiteral("see \u0645\u0631\u062d\u0628\u0627 \u0628\u0643\u0645 now"));
    doc.save(path);
    // The extractor gives right-to-left letters one by one.
    const auto words = vantrel::testing::pdf_words(path);
    auto x = [&](const char16_t* w) {
        const auto* found = find_word(words, QString::fromUtf16(w));
        EXPECT_TRUE(found) << QString::fromUtf16(w).toStdString();
        return found ? found->x_min : -1;
    };
    EXPECT_GT(x(u"\u05d0"), x(u"\u05d2"));
    EXPECT_GT(x(u"\u05d2"), x(u"\u05d3"));
    EXPECT_GT(x(u"\u05d5"), x(u"2024"));
    EXPECT_GT(x(u"2024"), x(u"xyz"));
    EXPECT_GT(x(u"xyz"), x(u"abc"));
    // Meem, reh: first word; kaf: second.
    EXPECT_LT(x(u"see"), x(u"\u0643"));
    EXPECT_LT(x(u"\u0643"), x(u"\u0631"));
    EXPECT_LT(x(u"\u0631"), x(u"now"));
}

TEST(ShapeLine, JoinsLigatesAndStacksAsTheScriptWants) {
    const auto glyphs = [](const char* text) {
        std::vector<unsigned> ids;
        for (const auto& run :
             pdf::shape_line("Times-Roman", QString::fromUtf8(text), pdf::Direction::Auto).runs)
            for (const auto& g : run.glyphs)
                ids.push_back(g.id);
        return ids;
    };
    // Beh alone and at the start, middle and end of a word: four different forms.
    const std::vector<unsigned> beh = glyphs("ببب");
    ASSERT_EQ(beh.size(), 3u);
    const std::set<unsigned> forms = {beh[0], beh[1], beh[2], glyphs("ب").at(0)};
    EXPECT_EQ(forms.size(), 4u);
    // Lam-alef is one glyph; a Devanagari conjunct fewer glyphs than code points.
    EXPECT_EQ(glyphs("لا").size(), 1u);
    EXPECT_LT(glyphs("क्ष").size(), 3u);
    // Thai tone mark over a vowel over a consonant: the marks take no room.
    const pdf::ShapedLine thai =
        pdf::shape_line("Times-Roman", QStringLiteral("\u0e17\u0e35\u0e48"), pdf::Direction::Auto);
    ASSERT_EQ(thai.runs.size(), 1u);
    const auto& advances = thai.runs[0].advances;
    EXPECT_EQ(std::count(advances.begin(), advances.end(), 0.0), 2);
    // A letter with a mark its primary face lacks is drawn whole by a face that has both.
    const pdf::ShapedLine ring =
        pdf::shape_line("Times-Roman", QStringLiteral("e\u030a"), pdf::Direction::Auto);
    EXPECT_EQ(ring.runs.size(), 1u);
    // A right-to-left paragraph is reported as such.
    EXPECT_TRUE(pdf::shape_line("Helvetica", u"\u05d0 a", pdf::Direction::Auto).right_to_left);
    EXPECT_FALSE(pdf::shape_line("Helvetica", u"a \u05d0", pdf::Direction::Auto).right_to_left);
}

// Glyphs built from other glyphs (Hangul syllables in the CJK font, stacked Greek
// accents) must bring their parts into the subset, or they draw nothing.
TEST(PdfDocument, CompositeGlyphsDrawInk) {
    TempDir tmp;
    const QString path = tmp.file("ink.pdf");
    pdf::Document doc;
    doc.add_page();
    doc.draw_text(0, "Times-Roman", 24, 72, 700, QStringLiteral("\ud55c\uad6d\uc5b4"));
    doc.draw_text(0, "Times-Roman", 24, 72, 600, QStringLiteral("\u1f08\u1f03"));
    doc.save(path);
    EXPECT_GT(ink(path, 72, 690, 200, 730), 100);
    EXPECT_GT(ink(path, 72, 590, 200, 630), 40);
}

TEST(PdfDocument, WhatNoFontHasIsDrawnAsAQuestionMarkNamedAndKeptForCopying) {
    TempDir tmp;
    const QString path = tmp.file("missing.pdf");
    pdf::Document doc;
    doc.add_page();
    doc.draw_text(0, "Times-Roman", 12, 72, 700, QStringLiteral("a\u0378b\tc\u0001d \u0378"));
    doc.draw_text(0, "Times-Roman", 24, 72, 600, QStringLiteral("\u0378"));
    EXPECT_EQ(doc.missing_characters().count, 5);
    EXPECT_EQ(doc.missing_characters().code_points, (std::vector<char32_t>{0x378, 0x09, 0x01}));
    EXPECT_EQ(pdf::describe(doc.missing_characters()),
              "5 characters (3 distinct) had no font and were drawn as \"?\": "
              "U+0378, U+0009, U+0001");
    doc.save(path);
    // The '?' is seen; copying gives the text as it was.
    EXPECT_GT(ink(path, 72, 595, 72 + 12, 620), 10);
    const QString text = vantrel::testing::pdf_page_texts(path).value(0);
    EXPECT_TRUE(text.contains(QStringLiteral("a\u0378b"))) << text.toStdString();
}

TEST(PdfDocument, MorePagesThanOnePageArrayHolds) {
    TempDir tmp;
    const QString path = tmp.file("long.pdf");
    constexpr int PAGES = 32800;
    {
        pdf::Document doc(path);
        for (int i = 0; i < PAGES; ++i) {
            doc.draw_text(doc.add_page(), "Courier", 10, 72, 700, QString::number(i + 1));
            if (i == 0)
                doc.add_link({72, 690, 100, 700}, QStringLiteral("last"));
        }
        doc.add_destination(QStringLiteral("last"));
        doc.save(path);
    }
    EXPECT_TRUE(run_tool(QStringLiteral("pdfinfo"), {path})
                    .contains(QRegularExpression(QStringLiteral("Pages:\\s+32800\\n"))));
    for (const int page : {1, 32000, 32001, PAGES})
        EXPECT_EQ(run_tool(QStringLiteral("pdftotext"),
                           {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                            QString::number(page), path, QStringLiteral("-")})
                      .trimmed(),
                  QString::number(page));
    const auto links = vantrel::testing::pdf_links(path);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].target_page, PAGES - 1);
}

TEST(PdfDocument, FailedOrAbandonedSaveLeavesNothingAndKeepsAnOldFile) {
    TempDir tmp;
    const QString missing_dir = tmp.file("no/such/dir/out.pdf");
    for (const bool with_path : {false, true}) {
        pdf::Document doc(with_path ? missing_dir : QString());
        doc.add_page();
        doc.draw_text(0, "Courier", 10, 72, 700, QStringLiteral("x"));
        EXPECT_THROW(doc.save(missing_dir), pdf::SaveError);
    }
    EXPECT_FALSE(QFile::exists(missing_dir));
    // A document dropped before its save takes its temporary file with it.
    const QString existing = tmp.write("old.pdf", "old content");
    {
        pdf::Document doc(existing);
        doc.draw_text(doc.add_page(), "Courier", 10, 72, 700, QStringLiteral("x"));
    }
    EXPECT_EQ(TempDir::read(existing), QByteArray("old content"));
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files), QStringList{"old.pdf"});
}

// Saves a document of about 4 KB over `path` in a child process whose files may not
// grow beyond `limit` bytes; returns what the child reports: the errno of the
// SaveError, 0 for a save that succeeded, -1 for anything else.
int save_with_file_size_limit(const QString& path, rlim_t limit) {
    const pid_t child = fork();
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit rl = {limit, limit};
        setrlimit(RLIMIT_FSIZE, &rl);
        int code = 255;
        try {
            pdf::Document doc(path);
            doc.add_page();
            for (int i = 0; i < 40; ++i)
                doc.draw_text(
                    0, "Times-Roman", 12, 72, 700 - i * 14,
                    QStringLiteral("Line %1 \u0416\u0436 \u4e2d with some more words").arg(i));
            doc.save(path);
            code = 0;
        } catch (const pdf::SaveError& e) {
            code = e.code();
        } catch (...) {
        }
        _exit(code);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) != 255 ? WEXITSTATUS(status) : -1;
}

TEST(PdfDocument, AShortWriteFailsTheSaveAndKeepsTheOldFile) {
    TempDir tmp;
    const QString existing = tmp.write("old.pdf", "old content");
    // The embedded fonts alone are far beyond 4,000 bytes.
    EXPECT_EQ(save_with_file_size_limit(existing, 4000), EFBIG);
    EXPECT_EQ(TempDir::read(existing), QByteArray("old content"));
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files), QStringList{"old.pdf"});

    EXPECT_EQ(save_with_file_size_limit(existing, RLIM_INFINITY), 0);
    EXPECT_TRUE(TempDir::read(existing).startsWith("%PDF-"));
}

// cairo copies a web address into the file as it gets it: an unbalanced parenthesis
// ended the string early and a backslash escaped the next character. Readers must
// get every address back exactly, with characters beyond ASCII percent-encoded.
TEST(PdfDocument, WebAddressesComeBackExactly) {
    const std::vector<std::pair<QString, QString>> cases = {
        {"https://example.org/x)y", "https://example.org/x)y"},
        {"https://en.wikipedia.org/wiki/Foo_(bar)", "https://en.wikipedia.org/wiki/Foo_(bar)"},
        {"https://example.org/p\\q(", "https://example.org/p\\q("},
        {"https://example.org/it's", "https://example.org/it's"},
        {QStringLiteral("https://example.org/caf\u00e9 \U0001F600"),
         "https://example.org/caf%C3%A9%20%F0%9F%98%80"},
    };
    TempDir tmp;
    const QString path = tmp.file("links.pdf");
    {
        pdf::Document doc(path);
        const int page = doc.add_page();
        doc.draw_text(page, "Helvetica", 10, 72, 700, QStringLiteral("links"));
        double y = 680;
        for (const auto& c : cases) {
            doc.add_uri_link({72, y, 200, y + 10}, c.first);
            y -= 20;
        }
        doc.save(path);
    }
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {QStringLiteral("-url"), path});
    ASSERT_TRUE(info.waitForFinished(30000));
    const QString errors = QString::fromUtf8(info.readAllStandardError());
    EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
    QStringList found;
    for (const QString& line : QString::fromUtf8(info.readAllStandardOutput()).split('\n'))
        if (line.contains(QStringLiteral("Annotation")))
            found << line.section(QStringLiteral("Annotation"), 1).trimmed();
    QStringList expected;
    for (const auto& c : cases)
        expected << c.second;
    EXPECT_EQ(found, expected);
    const QStringList faults = vantrel::testing::pdf_cross_reference_faults(path);
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QStringLiteral(", ")).toStdString();
}
