// The image reader: the signature check and the eight decoders behind it. A
// read that succeeds must give pixels; a small thumbnail exercises them.
#include "fuzz_input.h"
#include "image_converter/image_io.h"

#include <cstdlib>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        Magick::Image image = vantrel::read_image_bytes(
            QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)),
            QStringLiteral("input"));
        if (image.columns() == 0 || image.rows() == 0)
            std::abort();
        image.thumbnail(Magick::Geometry(8, 8));
    } catch (const std::exception&) {
    }
    return 0;
}
