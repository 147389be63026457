#include "image_converter/image_preview.h"

#include "image_converter/image_io.h"

#include <algorithm>
#include <cmath>

namespace vantrel {

QSize thumbnail_size(QSize size, int side) {
    if (size.width() <= side && size.height() <= side)
        return size;
    const double scale = std::min(double(side) / size.width(), double(side) / size.height());
    return {std::max(1, int(std::lround(size.width() * scale))),
            std::max(1, int(std::lround(size.height() * scale)))};
}

ThumbnailOutcome load_thumbnail(const QString& path, int side) {
    ThumbnailOutcome outcome;
    try {
        QSize original;
        // JPEG decodes at a reduced scale, twice the thumbnail's side, for a sharp result.
        Magick::Image image = read_image_file(path, QSize(2 * side, 2 * side), &original);
        const QSize target = thumbnail_size(original, side);
        if (target != QSize(int(image.columns()), int(image.rows()))) {
            Magick::Geometry exact(size_t(target.width()), size_t(target.height()));
            exact.aspect(true);
            image.filterType(Magick::LanczosFilter);
            image.thumbnail(exact);
        }
        image.colorSpace(Magick::sRGBColorspace);
        Thumbnail& t = outcome.thumbnail;
        t.size = QSize(int(image.columns()), int(image.rows()));
        t.rgba.resize(qsizetype(t.size.width()) * t.size.height() * 4);
        image.write(0, 0, image.columns(), image.rows(), "RGBA", Magick::CharPixel, t.rgba.data());
        // Without an alpha channel the library exports whatever its pixel memory held
        // as alpha (decoders such as HEIC's never set it): such an image is opaque.
        if (!image.matte())
            for (qsizetype i = 3; i < t.rgba.size(); i += 4)
                t.rgba[i] = char(0xff);
        outcome.ok = true;
    } catch (const ImageError& e) {
        outcome.error = e.text();
    } catch (const Magick::Exception& e) {
        outcome.error = clean_magick_error(e.what(), path);
    } catch (const std::exception& e) {
        outcome.error = QString::fromLocal8Bit(e.what());
    }
    return outcome;
}

} // namespace vantrel
