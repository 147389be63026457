/*
 * Tests the readers that turn a PDF or a Word document into plain text. Each test builds its input
 * with write_pdf, write_docx or raw bytes in a temporary folder, then compares the text read, or
 * passes the reader to failure_of() where a ReaderError is expected.
 */
#include "files_to_text/docx_builder.h"
#include "files_to_text/input_readers.h"
#include "files_to_text/pdf_builder.h"
#include "files_to_text/qstring_printer.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using testing::TempDir;
using testing::write_docx;
using testing::write_pdf;

// Returns the message of the ReaderError that the reader throws. If the reader returns normally,
// the test is marked failed and the result is empty; an exception of another type passes through
// to the test framework.
QString failure_of(QString (*reader)(const QString&), const QString& path) {
    try {
        const QString text = reader(path);
        ADD_FAILURE() << path.toStdString() << " gave " << text.toStdString();
    } catch (const ReaderError& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

TEST(PdfReader, JoinsPageTextsAndMarksPagesWithoutText) {
    TempDir dir;
    const QString two = dir.file("two.pdf");
    ASSERT_TRUE(write_pdf(two, {{"First page", "second line"}, {}, {"Last page"}}));
    const QString text = read_pdf_input(two);
    // Page texts are joined with nothing between; the page without text is marked.
    EXPECT_EQ(text, "First page\nsecond line\n\n[No text extracted]\nLast page\n\n");

    const QString blank = dir.file("blank.pdf");
    ASSERT_TRUE(write_pdf(blank, {{}, {}}));
    EXPECT_EQ(read_pdf_input(blank), "[No text extracted]\n[No text extracted]\n");

    const QString none = dir.file("none.pdf");
    ASSERT_TRUE(write_pdf(none, {}));
    // A document with no pages gets a placeholder of its own, unlike one whose pages are all
    // blank.
    EXPECT_EQ(read_pdf_input(none), "[Empty or unreadable PDF]\n");
}

TEST(PdfReader, RejectsLockedDamagedAndForeignFiles) {
    TempDir dir;
    const QString locked = dir.file("locked.pdf");
    ASSERT_TRUE(write_pdf(locked, {{"secret"}}, "user-pw"));
    const QString good = dir.file("good.pdf");
    ASSERT_TRUE(write_pdf(good, {{"hello"}}));
    const QByteArray bytes = TempDir::read(good);
    // The first third lacks the cross-reference table and trailer that stand at the end of the
    // file.
    const QString truncated = dir.write("truncated.pdf", bytes.left(bytes.size() / 3));
    // The length is given because the bytes contain NULs, at which a plain C string would end.
    const QString png = dir.write("image.pdf", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));

    EXPECT_TRUE(failure_of(read_pdf_input, locked).contains("password"));
    for (const QString& path : {truncated, png, dir.file("missing.pdf")})
        EXPECT_FALSE(failure_of(read_pdf_input, path).isEmpty());
}

TEST(DocxReader, KeepsNonBlankParagraphsWithTheirSpaces) {
    TempDir dir;
    const QString doc = dir.file("doc.docx");
    // Four paragraphs: text with outer spaces, an empty one, one of spaces only, and "two". Just
    // the first and last give a line, and the first keeps its spaces.
    ASSERT_TRUE(write_docx(doc, R"(<w:p><w:r><w:t xml:space="preserve">  one  </w:t></w:r></w:p>)"
                                R"(<w:p/><w:p><w:r><w:t xml:space="preserve">   </w:t></w:r></w:p>)"
                                R"(<w:p><w:r><w:t>two</w:t></w:r></w:p>)"));
    EXPECT_EQ(read_docx_input(doc), "  one  \ntwo\n");

    const QString blank = dir.file("blank.docx");
    ASSERT_TRUE(write_docx(blank, "<w:p/><w:p><w:r><w:t> </w:t></w:r></w:p>"));
    EXPECT_EQ(read_docx_input(blank), "[Empty or unreadable Word document]\n");

    const QString not_zip = dir.write("fake.docx", "plain text");
    EXPECT_FALSE(failure_of(read_docx_input, not_zip).isEmpty());
}

} // namespace
} // namespace vantrel
