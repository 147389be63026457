#pragma once

// Reading and writing through the codec library; for the converter's core files only.

#include <Magick++.h>

#include <QByteArrayView>
#include <QSize>
#include <QString>

#include <atomic>
#include <stdexcept>
#include <string>

namespace vantrel {

// Initialises the codec library, once per process, and restricts it to the
// coders of the eight formats, with no external programs.
void ensure_magick();

// A failed read or write, carrying the text shown to the user.
class ImageError : public std::runtime_error {
public:
    explicit ImageError(const QString& text) : std::runtime_error(text.toStdString()) {}
    QString text() const { return QString::fromStdString(what()); }
};

// The library's exception text without the program-name prefix and the
// source-location tail ("@ error/blob.c/OpenBlob/2924"), naming the user's
// input and output paths where the library names the images it was given.
QString clean_magick_error(const std::string& what, const QString& input_path = {},
                           const QString& output_path = {});

// Reads the image file at `path`: its first frame, or the largest image of an
// icon. A valid `decode_size` lets JPEG decode at a reduced scale no smaller
// than it. `original_size`, when given, receives the size stored in the file.
// `damage`, when given, receives "'{path}' is damaged: {reason}; the missing part is
// grey" for a file that decoded only in part (a truncated JPEG). Throws ImageError.
Magick::Image read_image_file(const QString& path, QSize decode_size = {},
                              QSize* original_size = nullptr, QString* damage = nullptr);

// The same for the image held in `bytes`; `path` names it in messages. Only the
// decoder that the bytes' own signature names is used (see image_decoder_for).
Magick::Image read_image_bytes(QByteArrayView bytes, const QString& path, QSize decode_size = {},
                               QSize* original_size = nullptr, QString* damage = nullptr);

// The codec library's decoder for the bytes' signature: "PNG", "JPEG", "GIF",
// "BMP", "TIFF", "WEBP", "ICO" (icons and cursors) or "HEIC"; null for anything
// else (vector drawings, scripts, text, PostScript, PDF, other raster formats).
const char* image_decoder_for(QByteArrayView bytes);

// Makes the library's work on `image` (resizing, encoding) give up at its next
// progress report once `stop` is set. No-op for a null `stop`.
void watch_stop(Magick::Image& image, const std::atomic<bool>* stop);

// The text of a conversion given up because a stop was asked for.
QString stopped_text(const QString& path);

// Encodes `image` as `magick` ("PNG", "JPEG", ...) and writes it to `path`;
// the file there is replaced only once the whole image is written, and not at
// all once `stop` is set. Throws ImageError.
void write_image_file(Magick::Image& image, const std::string& magick, const QString& path,
                      const std::atomic<bool>* stop = nullptr);

} // namespace vantrel
