#pragma once

#include <QByteArray>

#include <vector>

namespace vantrel::testing {

inline QByteArray ascii_lines(int bytes) {
    QByteArray out;
    while (out.size() < bytes)
        out += "plain ascii text line for the head of the file\r\n";
    return out;
}

// One letter typed into files of every kind the editor keeps byte for byte.
struct EditCase {
    const char* name;
    QByteArray before;
    int at;           // where the letter goes in the text, in UTF-16 units
    QByteArray after; // the file after inserting "X" there and saving
    const char* described;
};

inline std::vector<EditCase> edit_cases() {
    const QByteArray head = ascii_lines(2048);
    return {
        {"CRLF", "one\r\ntwo\r\n", 4, "one\r\nXtwo\r\n", "UTF-8, CRLF"},
        {"CR", "one\rtwo\r", 4, "one\rXtwo\r", "UTF-8, CR"},
        {"Mixed", "a\r\nb\nc\rd\r\n", 2, "a\r\nXb\nc\rd\r\n",
         "UTF-8, mixed LF/CRLF/CR (new lines CRLF)"},
        {"Windows1252AfterAsciiHead", head + "caf\xe9 na\xefve \x80 5\r\n", 0,
         "X" + head + "caf\xe9 na\xefve \x80 5\r\n", "windows-1252, CRLF"},
        {"Utf8BomEditedAtStart", "\xEF\xBB\xBFh\xC3\xA9", 0, "\xEF\xBB\xBFXh\xC3\xA9",
         "UTF-8 BOM, LF"},
        {"Utf16LeBom", QByteArray("\xFF\xFEh\0i\0\n\0", 8), 1,
         QByteArray("\xFF\xFEh\0X\0i\0\n\0", 10), "UTF-16 LE, LF"},
        {"Utf16BeBom", QByteArray("\xFE\xFF\0h\0i\0\r\0\n", 10), 2,
         QByteArray("\xFE\xFF\0h\0i\0X\0\r\0\n", 12), "UTF-16 BE, CRLF"},
        {"StrayFF", "caf\xC3\xA9 \xFF end\n", 0, "Xcaf\xC3\xA9 \xFF end\n",
         "UTF-8, LF, 1 undecodable byte(s) kept"},
        {"PlainLF", "one\ntwo\n", 3, "oneX\ntwo\n", "UTF-8, LF"},
    };
}

} // namespace vantrel::testing
