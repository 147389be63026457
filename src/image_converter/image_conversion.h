#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <optional>

namespace vantrel {

// The output formats, in the order the tab lists them.
inline constexpr const char* IMAGE_OUTPUT_FORMATS[] = {"PNG", "JPG",  "ICO",  "BMP",
                                                       "GIF", "TIFF", "WEBP", "HEIC"};

// Whether the codec library's HEIC coder can read and write. Found out once, on
// first use, so that start-up never initialises the codec library.
struct HeifFlag {
    operator bool() const;
};
inline constexpr HeifFlag HEIF_ENABLED{};

// Makes HEIF_ENABLED answer `enabled` (no value: the real answer again). For tests.
void override_heif_enabled(std::optional<bool> enabled);

// The failure text for HEIC output or input without the HEIF codec.
QString heif_missing_text();

// The extension written for a format: "heic" for HEIC, otherwise the format in
// lower case.
QString output_extension(const QString& format);

// The output path with its extension forced to the format's, unless it already
// ends with it in any letter case. Only the last path component's last dot
// counts, and not the leading dots of a name (".profile" gains an extension).
QString forced_output_path(const QString& output_path, const QString& format);

// The checks made before any image is read, in order: an input was chosen, it
// still exists, an output was given that can name a file (see output_name_problem).
// `error` is the first failure's text; otherwise `output_path` holds the forced
// output path.
struct ConversionCheck {
    QString error;
    QString output_path;
};
ConversionCheck check_conversion(const std::optional<QString>& input_path,
                                 const QString& output_path, const QString& format);

// Reads `input_path`, prepares the image for `format` and writes it to
// `output_path` in that format, replacing any file there. Returns the error
// text, or no value on success; a failed write leaves an existing file intact.
// Once `stop` (when given) is set, the conversion gives up at its next step or
// encoder progress report and leaves the output path as it was. `warning`, when
// given, receives a note on a converted input that was damaged (see read_image_file).
std::optional<QString> convert_image_file(const QString& input_path, const QString& output_path,
                                          const QString& format,
                                          const std::atomic<bool>* stop = nullptr,
                                          QString* warning = nullptr);

// The whole conversion behind the button and the command: checks, path rule,
// conversion. `forced_path` hears the forced output path before the image is
// read. `message` is "Image converted to {path}" or the failure text
// ("Conversion failed: {error}" once the checks passed).
struct ConversionOutcome {
    bool ok = false;
    QString message;
    QString output_path; // the forced output path, once the checks passed
    QString warning;     // a damaged input that still converted
};
ConversionOutcome run_image_conversion(const std::optional<QString>& input_path,
                                       const QString& output_path, const QString& format,
                                       const std::function<void(const QString&)>& forced_path = {});

} // namespace vantrel
