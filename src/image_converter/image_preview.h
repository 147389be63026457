#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

namespace vantrel {

// The side of the square a preview thumbnail fits in.
inline constexpr int THUMBNAIL_SIDE = 100;

// The size of `size` shrunk to fit within `side` by `side`, aspect ratio kept,
// never enlarged (400x200 -> 100x50; 60x40 stays).
QSize thumbnail_size(QSize size, int side = THUMBNAIL_SIDE);

// A decoded thumbnail: 8-bit RGBA pixels, rows top to bottom, no padding.
struct Thumbnail {
    QSize size;
    QByteArray rgba;
};

// The thumbnail of the image file at `path`, or the codec library's error text.
struct ThumbnailOutcome {
    bool ok = false;
    Thumbnail thumbnail;
    QString error;
};
ThumbnailOutcome load_thumbnail(const QString& path, int side = THUMBNAIL_SIDE);

} // namespace vantrel
