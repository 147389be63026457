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
// library knows but the converter refuses to read.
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

namespace detail {

inline std::uint32_t crc32(const QByteArray& bytes) {
    std::uint32_t crc = 0xffffffffu;
    for (const char c : bytes) {
        crc ^= static_cast<std::uint8_t>(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline QByteArray big_endian(std::uint32_t v) {
    const char bytes[] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(bytes, 4);
}

inline QByteArray png_chunk(const char* type, const QByteArray& data) {
    const QByteArray body = QByteArray(type) + data;
    return big_endian(std::uint32_t(data.size())) + body + big_endian(crc32(body));
}

inline QByteArray png_file(int width, int height, char colour_type, const QByteArray& rows) {
    const QByteArray header = big_endian(std::uint32_t(width)) + big_endian(std::uint32_t(height)) +
                              QByteArray(1, '\x08') + QByteArray(1, colour_type) +
                              QByteArray(3, '\0');
    return QByteArray("\x89PNG\r\n\x1a\n") + png_chunk("IHDR", header) +
           png_chunk("IDAT", qCompress(rows).mid(4)) + png_chunk("IEND", {});
}

} // namespace detail

// An 8-bit RGBA PNG filled by `pixel(x, y)`: the converter reads only its eight
// formats, so tests make their inputs in one of them, in code.
inline QByteArray png_image(int width, int height, const std::function<Rgba(int, int)>& pixel) {
    QByteArray rows;
    rows.reserve(height * (1 + width * 4));
    for (int y = 0; y < height; ++y) {
        rows.append('\0'); // no row filter
        for (int x = 0; x < width; ++x) {
            const Rgba p = pixel(x, y);
            rows.append(char(p.r)).append(char(p.g)).append(char(p.b)).append(char(p.a));
        }
    }
    return detail::png_file(width, height, 6, rows);
}

// An 8-bit greyscale PNG of one shade.
inline QByteArray grey_png(int width, int height, std::uint8_t shade) {
    QByteArray rows;
    for (int y = 0; y < height; ++y)
        rows.append('\0').append(QByteArray(width, char(shade)));
    return detail::png_file(width, height, 0, rows);
}

// Left half opaque red, right half fully transparent.
inline QByteArray half_transparent_png(int width, int height) {
    return png_image(width, height, [width](int x, int) {
        return x < width / 2 ? Rgba{255, 0, 0, 255} : Rgba{0, 0, 255, 0};
    });
}

// One RGBA pixel of a decoded buffer of the given width.
inline Rgba pixel_at(const QByteArray& rgba, int width, int x, int y) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(rgba.constData()) + (y * width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

} // namespace vantrel::testing
