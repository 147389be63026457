/*
 * Turns an image file into one of eight output formats, after settling whether the request can go
 * ahead and which path it will write. run_image_conversion does the whole job on the caller's
 * thread: check_conversion validates the request and forces the extension, then convert_image_file
 * reads, prepares and writes. The tab calls those two itself, so that the second can run on a
 * worker with a stop flag. Failures leave as text, because convert_image_file turns exceptions
 * into its return value. The state kept between calls is the HEIC override and the cached HEIC
 * probe.
 */
#include "image_converter/image_conversion.h"

#include "image_converter/image_io.h"

#include "common/output_file.h"

#include <QFileInfo>

namespace vantrel {

namespace {

std::optional<bool>& heif_override() {
    static std::optional<bool> value;
    return value;
}

// ensure_magick has to come first, since CoderInfo looks the name up among the coders the library
// has registered. A name it does not know makes the constructor throw, which counts as no support.
bool detect_heif() {
    ensure_magick();
    try {
        const Magick::CoderInfo coder("HEIC");
        return coder.isReadable() && coder.isWritable();
    } catch (const std::exception&) {
        return false;
    }
}

// The codec library's name of each output format; null when unknown.
const char* magick_name(const QString& format) {
    // Only JPG differs from the library's name. The match is case-sensitive, so "jpg" would give
    // null; convert_image_file upper-cases the format first.
    static const std::pair<const char*, const char*> names[] = {
        {"PNG", "PNG"}, {"JPG", "JPEG"},  {"ICO", "ICO"},   {"BMP", "BMP"},
        {"GIF", "GIF"}, {"TIFF", "TIFF"}, {"WEBP", "WEBP"}, {"HEIC", "HEIC"}};
    for (const auto& [option, magick] : names)
        if (format == QLatin1String(option))
            return magick;
    return nullptr;
}

// Three colour channels and no alpha; transparent parts become white rather
// than the black that a dropped alpha channel would leave.
void convert_to_rgb(Magick::Image& image) {
    if (image.matte()) {
        // Removing the alpha channel blends onto the current background colour, so white has to be
        // set before it.
        image.backgroundColor(Magick::Color("white"));
        image.alphaChannel(Magick::RemoveAlphaChannel);
    }
    // A palette image, such as one read from a GIF, is not DirectClass and so becomes true colour
    // even when its colour space is already sRGB.
    const bool rgb = (image.colorSpace() == Magick::sRGBColorspace ||
                      image.colorSpace() == Magick::RGBColorspace) &&
                     image.classType() == Magick::DirectClass;
    if (!rgb)
        image.type(Magick::TrueColorType);
}

void prepare_for(Magick::Image& image, const QString& format) {
    if (format == "JPG" || format == "HEIC") {
        convert_to_rgb(image);
    } else if (format == "ICO") {
        Magick::Geometry square(256, 256);
        // With this flag the resize ignores the proportions: a 400x200 picture is stretched to
        // exactly 256x256.
        square.aspect(true);
        image.filterType(Magick::LanczosFilter);
        image.resize(square);
        // Makes the ICO encoder store the picture at each of these six sizes in one file, scaled
        // from the 256-pixel square.
        image.defineValue("icon", "auto-resize", "16,32,48,64,128,256");
    }
}

} // namespace

HeifFlag::operator bool() const {
    // The override is consulted before the cached probe, so setting one works even after the probe
    // has run, and clearing it brings the probed answer back.
    if (heif_override())
        return *heif_override();
    static const bool enabled = detect_heif();
    return enabled;
}

void override_heif_enabled(std::optional<bool> enabled) {
    heif_override() = enabled;
}

QString heif_missing_text() {
    return QStringLiteral("HEIC support requires the HEIF codec package (libheif and the codec "
                          "library's HEIC coder). Please install it and rebuild the application.");
}

QString output_extension(const QString& format) {
    const QString upper = format.toUpper();
    return upper == QLatin1String("HEIC") ? QStringLiteral("heic") : upper.toLower();
}

QString forced_output_path(const QString& output_path, const QString& format) {
    const QString extension = QLatin1Char('.') + output_extension(format);
    if (output_path.endsWith(extension, Qt::CaseInsensitive))
        return output_path;
    // Without a slash lastIndexOf gives -1, so the name starts at 0. In "/home/u/.profile" the
    // name starts at 8 and the loop moves to 9; the last dot, at 8, lies before that, so PNG gives
    // "/home/u/.profile.png".
    qsizetype name_start = output_path.lastIndexOf(QLatin1Char('/')) + 1;
    while (name_start < output_path.size() && output_path[name_start] == QLatin1Char('.'))
        ++name_start;
    // A dot in a folder name falls before name_start too: "/a.b/pic" becomes "/a.b/pic.png", while
    // "a.jpeg" as JPG becomes "a.jpg".
    const qsizetype dot = output_path.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot >= name_start ? output_path.left(dot) : output_path;
    return stem + extension;
}

ConversionCheck check_conversion(const std::optional<QString>& input_path,
                                 const QString& output_path, const QString& format) {
    if (!input_path || input_path->isEmpty())
        return {QStringLiteral("Please select an input image!"), {}};
    if (!QFileInfo::exists(*input_path))
        return {QStringLiteral("Input image does not exist: %1").arg(*input_path), {}};
    if (output_path.isEmpty())
        return {QStringLiteral("Please specify an output file!"), {}};
    // "/dev/null" would become "/dev/null.png" beside the device.
    if (const QString problem = output_name_problem(output_path); !problem.isEmpty())
        return {problem, {}};
    return {{}, forced_output_path(output_path, format)};
}

std::optional<QString> convert_image_file(const QString& input_path, const QString& output_path,
                                          const QString& format, const std::atomic<bool>* stop,
                                          QString* warning) {
    const QString upper = format.toUpper();
    const char* magick = magick_name(upper);
    if (!magick)
        return QStringLiteral("Unsupported output format: %1").arg(format);
    // HEIF_ENABLED is evaluated only for HEIC output, so other formats do not set off the probe
    // here.
    if (upper == QLatin1String("HEIC") && !HEIF_ENABLED)
        return heif_missing_text();
    try {
        Magick::Image image = read_image_file(input_path, {}, nullptr, warning);
        // The read is not given the stop flag, so a stop requested during decoding takes effect
        // only from here on.
        watch_stop(image, stop);
        prepare_for(image, upper);
        write_image_file(image, magick, output_path, stop);
    } catch (const ImageError& e) {
        // Magick::Exception derives from std::exception, so it must be caught before it; its text
        // needs the library's placeholder names swapped back for the paths.
        return e.text();
    } catch (const Magick::Exception& e) {
        return clean_magick_error(e.what(), input_path, output_path);
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    }
    return std::nullopt;
}

ConversionOutcome run_image_conversion(const std::optional<QString>& input_path,
                                       const QString& output_path, const QString& format,
                                       const std::function<void(const QString&)>& forced_path) {
    const ConversionCheck check = check_conversion(input_path, output_path, format);
    if (!check.error.isEmpty())
        return {false, check.error, {}, {}};
    if (forced_path)
        forced_path(check.output_path);
    QString warning;
    // The checks have already refused a missing input, so the dereference is valid. The null stop
    // flag means this run cannot be cancelled.
    if (const auto error =
            convert_image_file(*input_path, check.output_path, format, nullptr, &warning))
        return {false, QStringLiteral("Conversion failed: %1").arg(*error), check.output_path, {}};
    return {true, QStringLiteral("Image converted to %1").arg(check.output_path), check.output_path,
            warning};
}

} // namespace vantrel
