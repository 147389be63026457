#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace vantrel {

// What ends a line in the file. The text area shows each as LF; the last three are
// characters it would take as line breaks anyway.
enum class LineEnding : std::uint8_t { LF, CRLF, CR, ParagraphSeparator, FDD0, FDD1 };

// How a file's text is stored: read at load, so that a save writes back every byte
// the user did not edit.
struct FileFormat {
    // The decoder's name: "UTF-8", "UTF-16LE", "UTF-16BE", "UTF-32LE", "UTF-32BE", or
    // the detector's guess ("WINDOWS-1252", "ISO-8859-7", ...).
    QByteArray encoding = "UTF-8";
    bool bom = false;
    // Written for every line break unless `mixed`; for the new lines of a mixed file.
    LineEnding line_ending = LineEnding::LF;
    // Mixed: each line break of the text as loaded or last saved keeps its own ending.
    bool mixed = false;
    std::vector<LineEnding> line_endings;
    // Bytes the encoding cannot decode; the text holds each as U+DC80..U+DCFF and a
    // save writes it back as it was.
    qsizetype kept_bytes = 0;
};

struct DecodedFile {
    QString text; // LF line breaks, no byte-order mark
    FileFormat format;
};

// A byte-order mark decides; else valid UTF-8 is UTF-8; else the detector's guess,
// as long as the bytes come back unchanged through it (UTF-8 otherwise). Nothing is
// lost: encode_file() of the text gives `bytes` back.
DecodedFile decode_file(const QByteArray& bytes);

struct EncodedFile {
    QByteArray bytes;
    // Characters the encoding cannot hold (left out of `bytes`).
    qsizetype unencodable = 0;
    // The ending of each line break of the text, for the format after the save.
    std::vector<LineEnding> line_endings;
};

// Writes `text` (LF line breaks) in `format`. In a mixed file every line that is
// also a line of `base` (the text as loaded or last saved) keeps its ending, a
// changed line takes the ending of the line it replaced, and a new line that of
// the line before it.
EncodedFile encode_file(const QString& text, const FileFormat& format, const QString& base);

// "windows-1252", "UTF-16 LE": an encoding as people name it.
QString describe_encoding(const QByteArray& encoding);

// "windows-1252, CRLF", "UTF-8 BOM, mixed LF/CRLF (new lines LF)".
QString describe_format(const FileFormat& format);

} // namespace vantrel
