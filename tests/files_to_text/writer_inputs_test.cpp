/*
 * Runs the combined text output over many kinds of input and checks what each leaves in the file,
 * the log and the summary. The first test writes its inputs to a temporary folder, copies them all
 * in one call and cuts the result apart with section, by file number. Numbers follow the order of
 * the list, so a case's position decides the number in its markers. The second test repeats one
 * path to push the numbering past four digits.
 */
#include "files_to_text/docx_builder.h"
#include "files_to_text/qstring_printer.h"
#include "files_to_text/writer_test_support.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

namespace vantrel {
namespace {

using testing::copy_text;
using testing::TempDir;

// The section of one input in the text form (from its begin marker to the next).
QByteArray section(const QByteArray& output, int number) {
    // Numbers are padded to four digits, 7 giving 0007, while 10000 keeps its five. The colon ends
    // the match, so a longer number with the same start is not taken.
    const QByteArray begin =
        QStringLiteral("=== BEGIN FILE %1:").arg(number, 4, 10, QChar('0')).toUtf8();
    const qsizetype start = output.indexOf(begin);
    if (start < 0)
        return {};
    const qsizetype line_end = output.indexOf('\n', start) + 1;
    const qsizetype next = output.indexOf("=== BEGIN FILE", line_end);
    // The end marker and its blank line belong to the section. For the last file there is no next
    // marker, and the length -1 takes everything to the end.
    return output.mid(line_end, next < 0 ? -1 : next - line_end);
}

TEST(WriterInputs, EachKindOfInputGivesItsContentOrItsErrorLine) {
    TempDir dir;
    QByteArray nul_late(1500, 'a');
    // Offset 1200 lies beyond the part examined for binary content, so this file is still copied
    // as text, whereas binary.txt with its zero byte at offset 2 is skipped.
    nul_late[1200] = '\0';
    QByteArray cjk;
    for (int i = 0; i < 40; ++i)
        cjk += "\x82\xb1\x82\xea\x82\xcd\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x95\xb6\x8f\xcd\x82\xc5"
               "\x82\xb7\x81\x42";
    // 60 lines of 20 bytes make 1200 bytes, enough to keep the Latin-1 text that follows out of
    // the part from which the encoding is first guessed.
    const QByteArray ascii_head = QByteArray("A plain ASCII line.\n").repeated(60);
    QByteArray latin1;
    for (int i = 0; i < 20; ++i)
        latin1 += "Le caf\xe9 \xe9tait tr\xe8s bon, la cr\xe8me br\xfbl\xe9"
                  "e aussi. ";
    const QString db = dir.file("data.db");
    {
        sqlite3* conn = nullptr;
        sqlite3_open(QFile::encodeName(db).constData(), &conn);
        sqlite3_exec(conn, "CREATE TABLE t (v); INSERT INTO t VALUES ('x');", nullptr, nullptr,
                     nullptr);
        sqlite3_close(conn);
    }
    const QString docx = dir.file("doc.docx");
    ASSERT_TRUE(testing::write_docx(docx, "<w:p><w:r><w:t>Para</w:t></w:r></w:p>"));

    // The end markers hold fixed numbers, so inserting a case in the middle shifts all that
    // follow. Inputs that fail leave just their error line, with no end marker. count.txt repeats
    // the wording of the header's count line and must come through unchanged, so filling in the
    // count may not touch file content.
    const struct {
        QString path;
        QByteArray section; // what stands between this begin marker and the next
    } cases[] = {
        {dir.write("binary.txt", QByteArray("ab\0cd", 5)), "[Error: Binary file skipped]\n"},
        // Content without a final line break gets one before the end marker.
        {dir.write("late_nul.txt", nul_late),
         nul_late + "\n=== END FILE 0002: late_nul.txt ===\n\n"},
        {dir.write("no_newline.txt", "last line"),
         "last line\n=== END FILE 0003: no_newline.txt ===\n\n"},
        {dir.write("spaces.txt", "  "), "  [Empty file]\n=== END FILE 0004: spaces.txt ===\n\n"},
        {dir.write("crlf.txt", "a\r\nb\rc\n"), "a\nb\nc\n=== END FILE 0005: crlf.txt ===\n\n"},
        {dir.write("count.txt", "Character Count: 0\n"),
         "Character Count: 0\n=== END FILE 0006: count.txt ===\n\n"},
        {dir.write("latin1.txt", latin1),
         QString::fromLatin1(latin1).toUtf8() + "\n=== END FILE 0007: latin1.txt ===\n\n"},
        {dir.write("sjis.txt", cjk),
         QString::fromUtf8("これは日本語の文章です。").repeated(40).toUtf8() +
             "\n=== END FILE 0008: sjis.txt ===\n\n"},
        // An ASCII head guessed UTF-8; the Latin-1 after it makes the whole file decide.
        {dir.write("ascii_head.txt", ascii_head + latin1 + "\n"),
         ascii_head + QString::fromLatin1(latin1).toUtf8() +
             "\n=== END FILE 0009: ascii_head.txt ===\n\n"},
        {dir.write("utf16.txt", QByteArray("\xff\xfeh\0i\0", 6)), "[Error: Binary file skipped]\n"},
        {db, "\nTable: t\nColumns: v\nRow: ('x',)\n\n=== END FILE 0011: data.db ===\n\n"},
        {docx, "Para\n=== END FILE 0012: doc.docx ===\n\n"},
        {dir.write("fake.db", "not a database at all"),
         "[Error: Not a valid SQLite database: file is not a database]\n"},
        {dir.write("fake.DOCX", "not a zip"), ""}, // error line checked below
        {dir.file("vanished.txt"), "[Error: Unexpected error processing " +
                                       dir.file("vanished.txt").toUtf8() +
                                       ": [Errno 2] No such file or directory: '" +
                                       dir.file("vanished.txt").toUtf8() + "']\n"},
        {dir.write("last.txt", "end\n"), "end\n=== END FILE 0016: last.txt ===\n\n"},
    };
    QStringList files;
    for (const auto& c : cases)
        files << c.path;
    const QString output = dir.file("out/all.txt");
    const CopyResult r = copy_text(dir.path(), output, files);
    const QByteArray written = TempDir::read(output);
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        // An empty expectation means the section is checked separately, as for fake.DOCX below; i
        // is zero-based while file numbers start at 1.
        if (!cases[i].section.isEmpty()) {
            EXPECT_EQ(section(written, i + 1), cases[i].section) << cases[i].path.toStdString();
        }
    }
    // Only the start is compared, leaving the rest of the message open. The upper-case extension
    // is still treated as a Word document.
    EXPECT_TRUE(section(written, 14).startsWith("[Error: Failed to process Word document: "));

    EXPECT_EQ(r.summary,
              "All files processed. Output: all.txt\n"
              "Skipped 5 file(s): binary.txt, utf16.txt, fake.db, fake.DOCX, vanished.txt");
    EXPECT_EQ(r.log_messages.last(), "Final summary: " + r.summary);
    EXPECT_TRUE(r.log_messages.contains("Processing SQLite database: " + db));
    // The size covers the dump without markers: 1 for the blank line, 9 for the table line, 11 for
    // the columns, 12 for the row and 1 for the closing blank line make 34.
    EXPECT_TRUE(r.log_messages.contains("Wrote SQLite database content for: " + db +
                                        " (size: 34 characters)"));
    EXPECT_TRUE(r.log_messages.contains("Wrote Word document content for: " + docx +
                                        " (size: 5 characters)"));
    EXPECT_TRUE(r.log_messages.contains("Binary file skipped"));
    // The encoding chosen over the whole file is named.
    EXPECT_EQ(r.log_messages.filter("(detected over the whole file)"),
              QStringList("Decoding " + dir.file("ascii_head.txt") + " as ISO-8859-1 " +
                          "(detected over the whole file)"));
    // The count covers every character before the header's digits were filled in.
    const QString text = QString::fromUtf8(written);
    // The count stands on the fifth line of the header, after the 17 characters of its label.
    const QString count_line = text.section('\n', 4, 4);
    const qsizetype total = count_line.mid(17).toLongLong();
    // The count was taken with a single digit in its place. A total of five digits therefore
    // leaves the finished file 4 characters longer than the total, and that difference is
    // subtracted. toUcs4 counts code points rather than UTF-16 units.
    EXPECT_EQ(text.toUcs4().size() - (QString::number(total).size() - 1), total);
}

TEST(WriterInputs, RepeatsPathsAndNumbersPastNineThousandNineHundredNinetyNine) {
    TempDir dir;
    const QString a = dir.write("a.md", "x\n");
    // The same path 10000 times: repeats are not merged, and each gets its own number and section.
    const QStringList files(10000, a);
    const CopyResult r = copy_text(dir.path(), dir.file("o.txt"), files);
    const QByteArray written = TempDir::read(dir.file("o.txt"));
    EXPECT_TRUE(written.contains("=== BEGIN FILE 0001: a.md ===\nx\n=== END FILE 0001: a.md ===\n\n"
                                 "=== BEGIN FILE 0002: a.md ===\n"));
    // The last number takes five digits in both markers instead of being cut or wrapped.
    EXPECT_TRUE(
        written.endsWith("=== BEGIN FILE 10000: a.md ===\nx\n=== END FILE 10000: a.md ===\n\n"));
    EXPECT_EQ(r.output_files.size(), 2);
}

} // namespace
} // namespace vantrel
