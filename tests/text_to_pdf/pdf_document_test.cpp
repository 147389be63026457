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

using namespace vantrel;
using vantrel::testing::TempDir;

TEST(ToWinAnsi, KeepsCp1252AndReplacesTheRestOnce) {
    const QString text = QStringLiteral("A\u00e9\u20ac\u2022\u2014\u6f22\t\U0001F600\u0081");
    // é is Latin-1, € • — are CP1252 bytes 0x80 0x95 0x97; the CJK letter, the
    // tab, the emoji (one code point, two UTF-16 units) and U+0081 each become one '?'.
    EXPECT_EQ(pdf::to_win_ansi(text), QByteArray("A\xe9\x80\x95\x97") + QByteArray(4, '?'));
}

TEST(TextWidth, UsesTheStandardFontMetrics) {
    EXPECT_DOUBLE_EQ(pdf::text_width("Courier", 11, QStringLiteral("a")), 6.6);
    EXPECT_DOUBLE_EQ(pdf::text_width("Times-Roman", 12, QStringLiteral(". 0")), 12.0);
    EXPECT_DOUBLE_EQ(pdf::text_width("Times-Bold", 12, QStringLiteral(".")), 3.0);
    EXPECT_DOUBLE_EQ(pdf::text_width("Helvetica", 10, QString()), 0.0);
    // A character no installed font has measures as the '?' drawn for it; one that a
    // TrueType font draws measures in that font (the CJK font's letters are 1 em).
    for (const char* missing : {"\t", "\U0001F600", "\u0378"})
        EXPECT_DOUBLE_EQ(pdf::text_width("Times-Roman", 12, QString::fromUtf8(missing)),
                         pdf::text_width("Times-Roman", 12, QStringLiteral("?")))
            << missing;
    EXPECT_DOUBLE_EQ(pdf::text_width("Times-Roman", 12, QStringLiteral("\u6f22")), 12.0);
    EXPECT_THROW(pdf::text_width("Arial", 12, QStringLiteral("x")), pdf::PdfError);
}

TEST(PdfDocument, DrawsTextWhereAskedAndLinksToLaterPages) {
    TempDir tmp;
    const QString path = tmp.file("out.pdf");
    {
        pdf::Document doc;
        EXPECT_EQ(doc.add_page(), 0);
        doc.draw_text(0, "Times-Roman", 12, 72, 700, QStringLiteral("caf\u00e9 \u2013 na\u00efve"));
        doc.draw_centered_text(0, "Helvetica", 10, 306, 36, QStringLiteral("Page 1"));
        // Every character PDF strings escape.
        doc.draw_text(0, "Courier", 10, 72, 650, QStringLiteral("a(b)c\\d%e#f/g<h>i[j]k{l}m"));
        // The link is added before its target page exists.
        doc.add_link(0, {72, 688, 200, 700}, 1);
        EXPECT_EQ(doc.add_page(), 1);
        doc.draw_text(1, "Courier", 11, 100, 600, QStringLiteral("x \u6f22 y"));
        EXPECT_EQ(doc.page_count(), 2);
        EXPECT_THROW(doc.draw_text(2, "Courier", 11, 0, 0, QStringLiteral("x")), pdf::PdfError);
        EXPECT_THROW(doc.draw_text(1, "Wingdings", 11, 0, 0, QStringLiteral("x")), pdf::PdfError);
        // Page 0 is finished (held compressed) once page 1 exists.
        EXPECT_THROW(doc.draw_text(0, "Courier", 11, 0, 0, QStringLiteral("x")), pdf::PdfError);
        doc.save(path);
    }
    const QStringList pages = vantrel::testing::pdf_page_texts(path);
    ASSERT_EQ(pages.size(), 2);
    EXPECT_TRUE(pages[0].contains(QStringLiteral("caf\u00e9 \u2013 na\u00efve")))
        << pages[0].toStdString();
    EXPECT_TRUE(pages[1].contains(QStringLiteral("x \u6f22 y"))) << pages[1].toStdString();
    EXPECT_TRUE(pages[0].contains(QStringLiteral("a(b)c\\d%e#f/g<h>i[j]k{l}m")))
        << pages[0].toStdString();

    const auto words = vantrel::testing::pdf_words(path);
    ASSERT_FALSE(words.empty());
    EXPECT_NEAR(words[0].x_min, 72, 0.5);
    const auto footer = std::find_if(words.begin(), words.end(),
                                     [](const auto& w) { return w.text == QLatin1String("Page"); });
    ASSERT_NE(footer, words.end());
    const double footer_width = pdf::text_width("Helvetica", 10, QStringLiteral("Page 1"));
    EXPECT_NEAR(footer->x_min, 306 - footer_width / 2, 0.5);

    const auto links = vantrel::testing::pdf_links(path);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].page, 0);
    EXPECT_EQ(links[0].target_page, 1);
    EXPECT_TRUE(links[0].fit);
    EXPECT_TRUE(links[0].borderless);
    EXPECT_DOUBLE_EQ(links[0].bottom, 688);
    EXPECT_DOUBLE_EQ(links[0].right, 200);
}

// Finished pages are compressed on a second thread: each must get its own content
// back, and a document dropped unsaved with pages in flight must just go away.
TEST(PdfDocument, PagesCompressedAlongTheWayKeepTheirOwnText) {
    TempDir tmp;
    const QString path = tmp.file("pages.pdf");
    {
        pdf::Document unsaved;
        for (int i = 0; i < 100; ++i)
            unsaved.draw_text(unsaved.add_page(), "Courier", 10, 72, 700, QString::number(i));
    }
    pdf::Document doc;
    for (int i = 0; i < 300; ++i)
        doc.draw_text(doc.add_page(), "Courier", 10, 72, 700,
                      QStringLiteral("page %1 ").arg(i + 1).repeated(1 + i % 7));
    doc.save(path);
    const QStringList pages = vantrel::testing::pdf_page_texts(path);
    ASSERT_EQ(pages.size(), 300);
    for (int i = 0; i < 300; ++i)
        EXPECT_EQ(pages[i].simplified(),
                  QStringLiteral("page %1 ").arg(i + 1).repeated(1 + i % 7).simplified());
}

// Links get their entries only while the file is written; a rectangle beyond
// libharu's coordinate limit must still fail with a message and leave no file.
TEST(PdfDocument, ALinkBeyondTheCoordinateLimitFailsTheSave) {
    TempDir tmp;
    const QString path = tmp.file("far.pdf");
    pdf::Document doc;
    doc.add_page();
    doc.add_page();
    doc.add_link(0, {72, 600, 40000, 612}, 1);
    try {
        doc.save(path);
        ADD_FAILURE() << "saved";
    } catch (const pdf::PdfError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QLatin1String("Adding a link failed")))
            << e.what();
    }
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(PdfDocument, AWordWiderThanThePageIsCutAtItsEdge) {
    TempDir tmp;
    const QString path = tmp.file("wide.pdf");
    pdf::Document doc;
    doc.add_page();
    // Far beyond libharu's 65535-byte string limit.
    doc.draw_text(0, "Courier", 10, 72, 700, QString(70000, QLatin1Char('x')));
    doc.save(path);
    const QString text = vantrel::testing::pdf_page_texts(path).value(0).trimmed();
    // Courier 10: 6 points a glyph, 540 points from x = 72 to the edge at 612.
    EXPECT_EQ(text, QString(90, QLatin1Char('x')));
}

TEST(PdfDocument, FailedSaveLeavesNothingAndKeepsAnOldFile) {
    TempDir tmp;
    pdf::Document doc;
    doc.add_page();
    const QString missing_dir = tmp.file("no/such/dir/out.pdf");
    EXPECT_THROW(doc.save(missing_dir), pdf::PdfError);
    EXPECT_FALSE(QFile::exists(missing_dir));

    // A link to a page that never exists makes the save fail before anything is written.
    const QString existing = tmp.write("old.pdf", "old content");
    doc.add_link(0, {0, 0, 10, 10}, 5);
    EXPECT_THROW(doc.save(existing), pdf::PdfError);
    EXPECT_EQ(TempDir::read(existing), QByteArray("old content"));
}

namespace {

QString run_tool(const QString& tool, const QStringList& args) {
    QProcess proc;
    proc.start(tool, args);
    proc.waitForFinished(120000);
    return QString::fromUtf8(proc.readAllStandardOutput());
}

} // namespace

TEST(PdfDocument, TextOutsideWinAnsiIsDrawnInEmbeddedFontsMeasuredAndExtractable) {
    TempDir tmp;
    const QString path = tmp.file("scripts.pdf");
    // Russian, Greek, Czech, Turkish, Polish, box drawing, a check mark, Chinese; then
    // an emoji (beyond 16-bit code points), a tab and an unassigned code point, which
    // no font draws.
    const QStringList lines = {
        QStringLiteral("Привет, мир"),          QStringLiteral("Καλημέρα κόσμε"),
        QStringLiteral("Příliš žluťoučký kůň"), QStringLiteral("Işık ğüşöç İstanbul"),
        QStringLiteral("Zażółć gęślą jaźń"),    QStringLiteral("┌──┐ │ └──┘ ✓ done"),
        QStringLiteral("中文字符 and 日本語")};
    const char* fonts[] = {"Times-Roman", "Helvetica-Bold", "Courier"};
    pdf::Document doc;
    doc.add_page();
    double y = 700;
    for (const char* font : fonts) {
        for (const QString& line : lines) {
            doc.draw_text(0, font, 12, 72, y, line);
            y -= 16;
        }
    }
    doc.draw_text(0, "Times-Roman", 12, 72, y, QStringLiteral("a\U0001F600b\tc\u0378d \U0001F600"));
    EXPECT_EQ(doc.missing_characters().count, 4);
    EXPECT_EQ(doc.missing_characters().code_points, (std::vector<char32_t>{0x1F600, 0x09, 0x378}));
    EXPECT_EQ(pdf::describe(doc.missing_characters()),
              "4 characters (3 distinct) had no font and were drawn as \"?\": "
              "U+1F600 (\U0001F600), U+0009, U+0378");
    doc.save(path);

    const QString text = vantrel::testing::pdf_page_texts(path).value(0);
    for (const QString& line : lines)
        EXPECT_EQ(text.count(line), 3) << line.toStdString() << "\n" << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("a?b?c?d ?"))) << text.toStdString();

    // The word after a run in another font starts where the measured width says.
    const auto words = vantrel::testing::pdf_words(path);
    const auto after = std::find_if(words.begin(), words.end(),
                                    [](const auto& w) { return w.text == QLatin1String("and"); });
    ASSERT_NE(after, words.end());
    EXPECT_NEAR(after->x_min, 72 + pdf::text_width("Times-Roman", 12, QStringLiteral("中文字符 ")),
                0.5);

    // Each stand-in embedded as a subset, with a map back to Unicode.
    const QString fonts_table = run_tool(QStringLiteral("pdffonts"), {path});
    for (const char* face : {"DejaVuSerif", "DejaVuSans-Bold", "DejaVuSansMono"})
        EXPECT_TRUE(fonts_table.contains(QRegularExpression(
            QStringLiteral("\\+%1\\S*\\s+CID TrueType\\s+Identity-H\\s+yes yes yes")
                .arg(QLatin1String(face)))))
            << face << "\n"
            << fonts_table.toStdString();
}

TEST(PdfDocument, WinAnsiTextEmbedsNoFont) {
    TempDir tmp;
    const QString path = tmp.file("plain.pdf");
    pdf::Document doc;
    doc.add_page();
    doc.draw_text(0, "Times-Roman", 12, 72, 700, QStringLiteral("caf\u00e9 \u2013 \u20ac 5"));
    doc.save(path);
    EXPECT_EQ(doc.missing_characters().count, 0);
    const QByteArray bytes = TempDir::read(path);
    EXPECT_FALSE(bytes.contains("FontFile2"));
    EXPECT_FALSE(bytes.contains("Type0"));
    EXPECT_TRUE(bytes.contains("/BaseFont /Times-Roman"));
}

TEST(PdfDocument, MorePagesThanOnePageArrayHolds) {
    TempDir tmp;
    const QString path = tmp.file("long.pdf");
    constexpr int PAGES = 32800;
    {
        pdf::Document doc;
        for (int i = 0; i < PAGES; ++i)
            doc.draw_text(doc.add_page(), "Courier", 10, 72, 700, QString::number(i + 1));
        doc.add_link(0, {72, 690, 100, 700}, PAGES - 1);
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
            pdf::Document doc;
            doc.add_page();
            for (int i = 0; i < 40; ++i)
                doc.draw_text(0, "Times-Roman", 12, 72, 700 - i * 14,
                              QStringLiteral("Line %1 \u0416\u0436 with some more words").arg(i));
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
    // The embedded font alone is far beyond 4,000 bytes.
    EXPECT_EQ(save_with_file_size_limit(existing, 4000), EFBIG);
    EXPECT_EQ(TempDir::read(existing), QByteArray("old content"));
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files), QStringList{"old.pdf"});

    EXPECT_EQ(save_with_file_size_limit(existing, RLIM_INFINITY), 0);
    EXPECT_TRUE(TempDir::read(existing).startsWith("%PDF-"));
}
