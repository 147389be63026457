#include "common/text_decoding.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(TextDecoding, ReplacesBadBytesWithFffdAndNormalisesLineBreaks) {
    const struct {
        QByteArray bytes;
        QByteArray encoding;
        QString text;
    } cases[] = {
        {"a\r\nb\rc\nd\r\r\n", "utf-8", "a\nb\nc\nd\n\n"},
        {"ok \xff\xfe end", "utf-8", QString::fromUtf8("ok \xef\xbf\xbd\xef\xbf\xbd end")},
        // A sequence cut off at the end still gives a replacement, not silence.
        {"caf\xc3", "utf-8", QString::fromUtf8("caf\xef\xbf\xbd")},
        {"caf\xe9", "ISO-8859-1", QString::fromUtf8("caf\xc3\xa9")},
        {"\x82\xa0\x82\xa2", "SHIFT_JIS", QString::fromUtf8("\xe3\x81\x82\xe3\x81\x84")},
        // An invalid Shift_JIS pair becomes U+FFFD (the stock substitution gives U+001A).
        {"a\x85\x20", "SHIFT_JIS", QString::fromUtf8("a\xef\xbf\xbd ")},
        {QByteArray("\xff\xfeh\0i\0", 6), "UTF-16", "hi"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_text(c.bytes, c.encoding), c.text) << c.bytes.toHex().toStdString();
        // Fed one byte at a time, the decoder must give the same text.
        TextDecoder decoder(c.encoding);
        QString streamed;
        for (qsizetype i = 0; i < c.bytes.size(); ++i)
            decoder.decode(c.bytes.constData() + i, 1, false, streamed);
        decoder.decode(nullptr, 0, true, streamed);
        EXPECT_EQ(streamed, c.text) << c.bytes.toHex().toStdString();
    }
    EXPECT_EQ(decode_text("a\r\nb", "utf-8", false), "a\r\nb");
    EXPECT_THROW(TextDecoder("no-such-charset"), DecodeError);
}

TEST(TextDecoding, GuessesEncodingAndFlagsBinary) {
    const QByteArray latin1 = "Le caf\xe9 \xe9tait tr\xe8s bon, la cr\xe8me br\xfbl\xe9"
                              "e aussi. D\xe9j\xe0 vu, na\xefve fa\xe7"
                              "ade, \xe0 bient\xf4t.\n";
    const EncodingGuess latin = guess_encoding(latin1.repeated(4));
    EXPECT_TRUE(latin.concluded);
    EXPECT_FALSE(latin.binary());
    EXPECT_EQ(decode_text(latin1, latin.encoding()).left(7), QString::fromUtf8("Le caf\xc3\xa9"));

    // An ASCII head is read as UTF-8 so that later non-ASCII text survives.
    EXPECT_EQ(guess_encoding("plain ascii text\n").encoding().toUpper(), "UTF-8");
    EXPECT_EQ(guess_encoding("").encoding(), "utf-8");

    // Valid UTF-8 with only a few non-ASCII characters is UTF-8 whatever the detector
    // says, also when the head ends inside a character; a charset the decoder does not
    // know (ISO-8859-16 here) falls back to one it does.
    const QByteArray header = "# module header\n# and Peter \xc3\x85strand <x at y.se>\n";
    const QByteArray cut = QByteArray(1022, 'a') + "\xc3\x85"; // 1024 bytes, cut after 1023
    const QByteArray romanian = "# header line of a module\n# and Ro\xba"
                                "ia \xfe"
                                "ara \xe3 \xba\xfe <x at y.pl>\n\nimport os\n";
    for (const QByteArray& head : {header, cut.left(1023), romanian}) {
        const EncodingGuess guess = guess_encoding(head);
        EXPECT_TRUE(guess.concluded);
        EXPECT_NO_THROW(TextDecoder{guess.encoding()}) << guess.encoding().toStdString();
        if (head != romanian) {
            EXPECT_EQ(guess.encoding().toUpper(), "UTF-8") << guess.guess.toStdString();
        }
    }

    EXPECT_TRUE(guess_encoding(QByteArray("ab\0cd", 5)).binary());
    EXPECT_FALSE(guess_encoding("abcd").binary());
    EncodingGuess named;
    named.guess = "Binary-ish";
    EXPECT_TRUE(named.binary());
}

// Bytes that are not UTF-8 make the whole text decide its encoding, unless the whole
// text still looks like UTF-8 (a stray byte) or holds a zero byte.
TEST(TextDecoding, TextThatIsNotUtf8IsDecodedInTheEncodingOfTheWholeText) {
    const QByteArray head = QByteArray("An ASCII line of a README.\n").repeated(60);
    const QByteArray latin1 = "Gr\xfc\xdf"
                              "e aus \xc6r\xf8 und K\xe4rnten.\n";
    const QByteArray utf8 = QByteArray("Grüße aus Ærø — “quoted”.\n").repeated(40);
    const struct {
        const char* name;
        QByteArray bytes;
        QString text;
        bool detected;
    } cases[] = {
        {"Latin-1 after an ASCII head", head + latin1, QString::fromLatin1(head + latin1), true},
        {"valid UTF-8", head + utf8, QString::fromUtf8(head + utf8), false},
        {"a stray byte in UTF-8", utf8 + "\xff\n", QString::fromUtf8(utf8) + u'\xfffd' + u'\n',
         false},
        {"a zero byte", head + latin1 + QByteArray(1, '\0'),
         decode_utf8_lossy(head + latin1 + QByteArray(1, '\0'), false), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray used;
        EXPECT_EQ(decode_utf8_or_detected(c.bytes, false, &used), c.text);
        EXPECT_EQ(!used.isEmpty(), c.detected) << used.constData();
    }
}

TEST(TextDecoding, BlankMeansOnlyUnicodeWhiteSpace) {
    EXPECT_TRUE(is_blank(u""));
    EXPECT_TRUE(is_blank(u" \t\n\r\x0b\x0c\x1c\x1f\x85\xa0\u2028\u3000"));
    EXPECT_FALSE(is_blank(u"  x "));
    EXPECT_FALSE(is_blank(u"\u200b")); // zero width space is a format character
}

} // namespace
} // namespace vantrel
