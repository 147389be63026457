#pragma once

#include "image_converter/image_conversion.h"
#include "image_converter/image_preview.h"

// The image converter's core is a module of its own, loaded on first use, so that
// only a run that converts or previews an image pays for the codec library.
namespace vantrel::image_module {

inline constexpr const char* MODULE_FILE = "libvantrel_image.so";
inline constexpr const char* MODULE_ENTRY = "vantrel_image_api";

struct Api {
    bool (*heif_enabled)();
    void (*override_heif_enabled)(std::optional<bool> enabled);
    QString (*heif_missing_text)();
    QString (*output_extension)(const QString& format);
    QString (*forced_output_path)(const QString& output_path, const QString& format);
    ConversionCheck (*check_conversion)(const std::optional<QString>& input_path,
                                        const QString& output_path, const QString& format);
    std::optional<QString> (*convert_image_file)(const QString& input_path,
                                                 const QString& output_path, const QString& format,
                                                 const std::atomic<bool>* stop, QString* warning);
    ConversionOutcome (*run_image_conversion)(
        const std::optional<QString>& input_path, const QString& output_path, const QString& format,
        const std::function<void(const QString&)>& forced_path);
    QSize (*thumbnail_size)(QSize size, int side);
    ThumbnailOutcome (*load_thumbnail)(const QString& path, int side);
};

} // namespace vantrel::image_module
