/*
 * Checks how paragraphs are read from Word files built on the spot, and which error comes back for
 * files that cannot be read. The first test packs many XML variants into a single document and
 * compares text, style names and bold runs. The second feeds damaged or unsuitable files to the
 * same reader and looks for a telling part of each message.
 */
#include "common/docx_document.h"
#include "files_to_text/docx_builder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using testing::TempDir;
using testing::write_docx;
using testing::write_zip;

TEST(DocxDocument, ReadsBodyParagraphsWithStylesTextAndDirectBold) {
    TempDir dir;
    const QString path = dir.file("doc.docx");
    const std::string styles =
        R"(<w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/></w:style>)"
        R"(<w:style w:type="paragraph" w:styleId="MyStyle"><w:name w:val="my style"/></w:style>)"
        R"(<w:style w:type="character" w:styleId="Strong"><w:name w:val="Strong"/></w:style>)";
    // The second paragraph mixes plain text, three spellings of the bold element, a tab, a line
    // break and a hyperlink. Around it stand a table, an empty paragraph and a style id that the
    // styles part does not define.
    const std::string body =
        R"(<w:p><w:pPr><w:pStyle w:val="Heading1"/></w:pPr><w:r><w:t>Intro</w:t></w:r></w:p>)"
        R"(<w:p><w:r><w:t xml:space="preserve">  Hello </w:t></w:r>)"
        R"(<w:r><w:rPr><w:b/></w:rPr><w:t>bold</w:t></w:r>)"
        R"(<w:r><w:rPr><w:b w:val="0"/></w:rPr><w:t>off</w:t></w:r>)"
        R"(<w:r><w:rPr><w:b w:val="false"/></w:rPr><w:tab/><w:t>x</w:t><w:br/><w:t>y</w:t></w:r>)"
        R"(<w:hyperlink><w:r><w:rPr><w:b/></w:rPr><w:t> link</w:t></w:r></w:hyperlink></w:p>)"
        R"(<w:tbl><w:tr><w:tc><w:p><w:r><w:t>in table</w:t></w:r></w:p></w:tc></w:tr></w:tbl>)"
        R"(<w:p/>)"
        R"(<w:p><w:pPr><w:pStyle w:val="MyStyle"/></w:pPr><w:r><w:t>custom</w:t></w:r></w:p>)"
        R"(<w:p><w:pPr><w:pStyle w:val="Unknown"/></w:pPr><w:r><w:t>Ünïcødé ✓</w:t></w:r></w:p>)";
    ASSERT_TRUE(write_docx(path, body, styles));

    const auto paragraphs = read_docx_paragraphs(path);
    // The body holds five paragraphs of its own; the one inside the table is not counted. The
    // check is fatal because the lines below index the result.
    ASSERT_EQ(paragraphs.size(), 5u);
    EXPECT_EQ(paragraphs[0].style_name, "Heading 1");
    EXPECT_EQ(paragraphs[0].text, "Intro");

    const DocxParagraph& mixed = paragraphs[1];
    EXPECT_EQ(mixed.style_name, "");
    // The link's text joins the paragraph's text although its run is missing from the run list.
    // Tab and break elements become "\t" and "\n".
    EXPECT_EQ(mixed.text, "  Hello boldoff\tx\ny link");
    ASSERT_EQ(mixed.runs.size(), 4u); // the hyperlink's run is not a direct run
    EXPECT_FALSE(mixed.runs[0].bold);
    EXPECT_TRUE(mixed.runs[1].bold);
    // The bold element alone switches bold on, but with the value "0" or "false" it means not
    // bold.
    EXPECT_FALSE(mixed.runs[2].bold);
    EXPECT_FALSE(mixed.runs[3].bold);
    EXPECT_EQ(mixed.runs[3].text, "\tx\ny");

    EXPECT_EQ(paragraphs[2].text, "");
    EXPECT_TRUE(paragraphs[2].runs.empty());
    EXPECT_EQ(paragraphs[3].style_name, "my style"); // only built-ins are capitalised
    // A style id without a definition gives an empty name, just like a paragraph without a style.
    EXPECT_EQ(paragraphs[4].style_name, "");
    EXPECT_EQ(paragraphs[4].text, QString::fromUtf8("Ünïcødé ✓"));
}

TEST(DocxDocument, RejectsWhatIsNotAReadableWordDocument) {
    TempDir dir;
    const QString not_zip = dir.write("plain.docx", "just some text, not an archive");
    const QString no_document = dir.file("nodoc.docx");
    ASSERT_TRUE(write_zip(no_document, {{"word/other.xml", "<x/>"}}));
    const QString broken_xml = dir.file("broken.docx");
    ASSERT_TRUE(write_zip(broken_xml, {{"word/document.xml", "<w:document><w:body>"}}));
    const QString bomb = dir.file("bomb.docx");
    // 80 MB of spaces deflate to well under 100 KB.
    ASSERT_TRUE(write_zip(bomb, {{"word/document.xml", std::string(80u << 20, ' ')}}));
    const QString truncated = dir.file("truncated.docx");
    ASSERT_TRUE(write_docx(truncated, "<w:p><w:r><w:t>text</w:t></w:r></w:p>"));
    // A zip file keeps its directory at the end, so the first half of a valid archive is no longer
    // recognised as one.
    QByteArray bytes = TempDir::read(truncated);
    dir.write("truncated.docx", bytes.left(bytes.size() / 2));

    const struct {
        QString path;
        const char* message_part;
    } cases[] = {
        {not_zip, "not a zip file"},
        {no_document, "word/document.xml is missing"},
        {broken_xml, "not well-formed XML"},
        {bomb, "inflates to more than"},
        {truncated, "not a zip file"},
        {dir.file("missing.docx"), "No such file or directory"},
    };
    // Only DocxError is caught. Returning normally is recorded as a failure, and an exception of
    // another type would escape and fail the test.
    for (const auto& c : cases) {
        try {
            read_docx_paragraphs(c.path);
            ADD_FAILURE() << "no error for " << c.path.toStdString();
        } catch (const DocxError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos)
                << c.path.toStdString() << ": " << e.what();
        }
    }
}

} // namespace
} // namespace vantrel
