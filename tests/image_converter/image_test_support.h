#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

namespace vantrel::testing {

struct Rgba {
    std::uint8_t r, g, b, a;
};

// A netpbm PAM image (RGB_ALPHA) filled by `pixel(x, y)`: a format the codec
// library reads without help, so that tests make their inputs in code.
inline QByteArray pam_image(int width, int height, const std::function<Rgba(int, int)>& pixel) {
    QByteArray out = QStringLiteral("P7\nWIDTH %1\nHEIGHT %2\nDEPTH 4\nMAXVAL 255\n"
                                    "TUPLTYPE RGB_ALPHA\nENDHDR\n")
                         .arg(width)
                         .arg(height)
                         .toLatin1();
    out.reserve(out.size() + width * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Rgba p = pixel(x, y);
            out.append(char(p.r)).append(char(p.g)).append(char(p.b)).append(char(p.a));
        }
    return out;
}

// Left half opaque red, right half fully transparent.
inline QByteArray half_transparent_pam(int width, int height) {
    return pam_image(width, height, [width](int x, int) {
        return x < width / 2 ? Rgba{255, 0, 0, 255} : Rgba{0, 0, 255, 0};
    });
}

// One RGBA pixel of a decoded buffer of the given width.
inline Rgba pixel_at(const QByteArray& rgba, int width, int x, int y) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(rgba.constData()) + (y * width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

} // namespace vantrel::testing
