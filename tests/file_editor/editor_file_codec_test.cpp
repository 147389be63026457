/*
 * Checks that a file's bytes survive being decoded to text, edited and encoded again. decode_file
 * yields text with LF breaks plus a format, and encode_file takes the edited text, that format and
 * the text as loaded, so the tests hand all three back together. Hand-written cases pin exact
 * bytes, random input covers the unedited round trip, and carry_line_endings is tested alone with
 * a compact notation for mixed breaks.
 */
#include "file_editor/editor_file_codec.h"
#include "file_editor/line_endings.h"
#include "file_editor/insert_letter_cases.h"

#include <QList>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace vantrel;
using vantrel::testing::ascii_lines;
using vantrel::testing::edit_cases;
using vantrel::testing::EditCase;

namespace {

class InsertOneLetter : public ::testing::TestWithParam<EditCase> {};

} // namespace

// The only bytes that change are those of the letter typed.
TEST_P(InsertOneLetter, SavesTheOriginalPlusTheLetter) {
    const EditCase& c = GetParam();
    const DecodedFile loaded = decode_file(c.before);
    EXPECT_EQ(describe_format(loaded.format), QString::fromLatin1(c.described));
    EXPECT_FALSE(loaded.text.contains(QChar(0xFEFF))) << "the mark stays outside the text";
    EXPECT_FALSE(loaded.text.contains(QLatin1Char('\r')));
    QString edited = loaded.text;
    edited.insert(c.at, QLatin1Char('X'));
    // The insertion works on a copy, because the encoder takes the unedited text beside the edited
    // one.
    const EncodedFile saved = encode_file(edited, loaded.format, loaded.text);
    EXPECT_EQ(saved.unencodable, 0);
    EXPECT_EQ(saved.bytes, c.after);
    EXPECT_EQ(encode_file(loaded.text, loaded.format, loaded.text).bytes, c.before);
}

INSTANTIATE_TEST_SUITE_P(Codec, InsertOneLetter, ::testing::ValuesIn(edit_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Codec, TextShowsTheDecodedCharacters) {
    // 0xE9 before a CR is not valid UTF-8, so it has to come out as one single-byte character;
    // right(5) is c, a, f, that character and one LF for the CR LF pair.
    EXPECT_EQ(decode_file(ascii_lines(2048) + "caf\xe9\r\n").text.right(5),
              QStringLiteral("caf\u00e9\n"));
    // The length is passed because the data holds a zero byte. After the mark, 68 00 and AC 20 are
    // read low byte first as U+0068 and U+20AC.
    EXPECT_EQ(decode_file(QByteArray("\xFF\xFEh\0\xAC\x20", 6)).text, QStringLiteral("h\u20ac"));
    // Four bytes, high byte first, make one code point: 00 01 F6 00 is U+1F600, which the QString
    // holds as two UTF-16 units.
    EXPECT_EQ(decode_file(QByteArray("\x00\x00\xFE\xFF\x00\x01\xF6\x00", 8)).text,
              QStringLiteral("\U0001F600"));
    // Valid UTF-8 is UTF-8, even where a single-byte charset would also read it.
    const DecodedFile utf8 = decode_file("na\xC3\xAFve");
    EXPECT_EQ(utf8.text, QStringLiteral("na\u00efve"));
    EXPECT_EQ(utf8.format.encoding, "UTF-8");
}

// Whatever the bytes, reading and writing them back unchanged gives the same file.
TEST(Codec, AnyBytesComeBackUnchanged) {
    QRandomGenerator random(23);
    static const char letters[] =
        "ab \t\r\n\r\n\x80\xA9\xC3\xE9\xFF\xFE\xEF\xBB\xBF\xE2\x82\xAC\x00\xDC\xD8";
    // sizeof counts past the zero inside the literal, where strlen would stop; the minus one drops
    // the terminating zero.
    const QByteArray alphabet(letters, sizeof letters - 1);
    const QList<QByteArray> starts = {"", "\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF",
                                      QByteArray("\xFF\xFE\0\0", 4)};
    // A U+FEFF after the file's own mark or after a kept byte is text, not a mark.
    for (const QByteArray& bytes :
         {QByteArray("\xEF\xBB\xBF\xEF\xBB\xBFx"), QByteArray("a\xFF\xEF\xBB\xBF\xEF\xBB\xBF"
                                                              "b")}) {
        const DecodedFile loaded = decode_file(bytes);
        EXPECT_EQ(encode_file(loaded.text, loaded.format, loaded.text).bytes, bytes);
    }
    for (int round = 0; round < 3000; ++round) {
        // 3000 rounds over five starts give 600 rounds to each. The length is 0 to 39, so a file
        // may also be a bare mark or empty.
        QByteArray bytes = starts[round % starts.size()];
        const int length = int(random.bounded(40));
        for (int i = 0; i < length; ++i)
            bytes += alphabet[int(random.bounded(alphabet.size()))];
        const DecodedFile loaded = decode_file(bytes);
        const EncodedFile saved = encode_file(loaded.text, loaded.format, loaded.text);
        ASSERT_EQ(saved.bytes, bytes) << bytes.toHex(' ').toStdString() << " read as "
                                      << loaded.format.encoding.toStdString();
        ASSERT_EQ(saved.unencodable, 0);
    }
}

TEST(Codec, CharactersTheEncodingCannotHoldAreCounted) {
    FileFormat latin1;
    latin1.encoding = "ISO-8859-1";
    const EncodedFile saved =
        encode_file(QStringLiteral("price: 5\u20ac or 6\u20ac"), latin1, QString());
    // Occurrences count, not distinct characters: the same euro sign stands twice in the text.
    EXPECT_EQ(saved.unencodable, 2);
    FileFormat utf8;
    // A default FileFormat writes UTF-8 without a mark.
    EXPECT_EQ(encode_file(QStringLiteral("5\u20ac"), utf8, QString()).bytes, "5\xE2\x82\xAC");
}

namespace {

struct CarryCase {
    const char* name;
    const char* base;   // "|" marks a CR LF break, "\n" an LF one
    const char* text;   // LF breaks
    const char* expect; // the text's breaks: C for CR LF, L for LF
};

std::vector<LineEnding> endings_of(const char* marked) {
    std::vector<LineEnding> out;
    for (const char* c = marked; *c; ++c)
        if (*c == '|' || *c == '\n')
            out.push_back(*c == '|' ? LineEnding::CRLF : LineEnding::LF);
    return out;
}

class CarryEndings : public ::testing::TestWithParam<CarryCase> {};

} // namespace

// A mixed file keeps the ending of every line the user did not touch.
TEST_P(CarryEndings, UntouchedLinesKeepTheirEnding) {
    const CarryCase& c = GetParam();
    QString base = QString::fromLatin1(c.base);
    const std::vector<LineEnding> base_endings = endings_of(c.base);
    // One character replaces one, so the n-th break of base still belongs to the n-th entry of
    // base_endings.
    base.replace(QLatin1Char('|'), QLatin1Char('\n'));
    QString got;
    for (LineEnding e :
         carry_line_endings(base, base_endings, QString::fromLatin1(c.text), LineEnding::LF))
        got += e == LineEnding::CRLF ? QLatin1Char('C') : QLatin1Char('L');
    EXPECT_EQ(got, QString::fromLatin1(c.expect));
}

// In EnterSplitsACrLfLine the third line, c, becomes c1 and c2, and both breaks come out CR LF
// although the last argument is LF. In BreakAddedAtTheEnd the base has no second break to carry
// over, so the new one is LF as that argument says.
INSTANTIATE_TEST_SUITE_P(
    Codec, CarryEndings,
    ::testing::Values(CarryCase{"Unchanged", "a|b\nc|", "a\nb\nc\n", "CLC"},
                      CarryCase{"LetterInALine", "a|b\nc|", "a\nbX\nc\n", "CLC"},
                      CarryCase{"EnterSplitsACrLfLine", "a|b\nc|", "a\nb\nc1\nc2\n", "CLCC"},
                      CarryCase{"NewLineAfterAnLfLine", "a|b\nc|", "a\nb\nnew\nc\n", "CLLC"},
                      CarryCase{"LineDeleted", "a|b\nc|d\n", "a\nc\nd\n", "CCL"},
                      CarryCase{"EditsAtBothEnds", "a|b\nc|d\ne|", "A\nb\nc\nd\nE\n", "CLCLC"},
                      CarryCase{"RepeatedLinesMoved", "x|y\nx|y\n", "y\nx\ny\n", "LCL"},
                      CarryCase{"BreakAddedAtTheEnd", "a|b", "a\nb\n", "CL"}),
    [](const auto& info) { return std::string(info.param.name); });
