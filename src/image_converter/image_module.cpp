/*
 * Exports the core's functions as one table, through an unmangled entry point whose name must
 * match MODULE_ENTRY.
 */
#include "image_converter/image_module.h"

namespace {

bool heif_enabled() {
    return static_cast<bool>(vantrel::HEIF_ENABLED);
}

} // namespace

extern "C" __attribute__((visibility("default"))) const vantrel::image_module::Api*
vantrel_image_api() {
    using namespace vantrel;
    // Filled by position, in the order of Api's fields; static, so the pointer outlives the call.
    static const image_module::Api api{
        &heif_enabled,       &override_heif_enabled, &heif_missing_text,  &output_extension,
        &forced_output_path, &check_conversion,      &convert_image_file, &run_image_conversion,
        &thumbnail_size,     &load_thumbnail,
    };
    return &api;
}
