/*
 * Forwards each call on the image converter's public functions to the matching entry of the
 * module's function table. The table is fetched through api() every time, so even plain arithmetic
 * such as thumbnail_size() needs the module and can throw ModuleError. The core defines the same
 * functions, so its sources must not be linked into the same binary as these forwarders.
 */
#include "common/lazy_library.h"
#include "image_converter/image_module.h"

namespace vantrel {

namespace {

// Throws ModuleError when the module cannot be loaded.
const image_module::Api& api() {
    return program_module_api<image_module::Api>(image_module::MODULE_FILE,
                                                 image_module::MODULE_ENTRY);
}

} // namespace

// The answer is not kept here: every test of the flag asks the module.
HeifFlag::operator bool() const {
    return api().heif_enabled();
}

void override_heif_enabled(std::optional<bool> enabled) {
    api().override_heif_enabled(enabled);
}

QString heif_missing_text() {
    return api().heif_missing_text();
}

QString output_extension(const QString& format) {
    return api().output_extension(format);
}

QString forced_output_path(const QString& output_path, const QString& format) {
    return api().forced_output_path(output_path, format);
}

ConversionCheck check_conversion(const std::optional<QString>& input_path,
                                 const QString& output_path, const QString& format) {
    return api().check_conversion(input_path, output_path, format);
}

std::optional<QString> convert_image_file(const QString& input_path, const QString& output_path,
                                          const QString& format, const std::atomic<bool>* stop,
                                          QString* warning) {
    return api().convert_image_file(input_path, output_path, format, stop, warning);
}

ConversionOutcome run_image_conversion(const std::optional<QString>& input_path,
                                       const QString& output_path, const QString& format,
                                       const std::function<void(const QString&)>& forced_path) {
    return api().run_image_conversion(input_path, output_path, format, forced_path);
}

QSize thumbnail_size(QSize size, int side) {
    return api().thumbnail_size(size, side);
}

// A file that fails to decode is reported in the outcome's error, but a module that fails to load
// throws.
ThumbnailOutcome load_thumbnail(const QString& path, int side) {
    return api().load_thumbnail(path, side);
}

} // namespace vantrel
