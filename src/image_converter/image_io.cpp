#include "image_converter/image_io.h"

#include "image_converter/image_conversion.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <array>
#include <memory>
#include <mutex>

namespace vantrel {

void ensure_magick() {
    static std::once_flag once;
    std::call_once(once, [] { Magick::InitializeMagick(nullptr); });
}

QString clean_magick_error(const std::string& what) {
    QString text = QString::fromStdString(what);
    const QString client = QString::fromUtf8(MagickCore::GetClientName()) + QStringLiteral(": ");
    if (text.startsWith(client))
        text.remove(0, client.size());
    static const QRegularExpression location(
        QStringLiteral(R"( @ (?:error|warning|fatal|fatalerror)/[^\s)]*)"));
    text.remove(location);
    return text.trimmed();
}

namespace {

using ExceptionPtr =
    std::unique_ptr<MagickCore::ExceptionInfo, decltype(&MagickCore::DestroyExceptionInfo)>;
using ImageInfoPtr =
    std::unique_ptr<MagickCore::ImageInfo, decltype(&MagickCore::DestroyImageInfo)>;

QString exception_text(const MagickCore::ExceptionInfo& e) {
    QString text = QString::fromUtf8(e.reason ? e.reason : "");
    if (e.description && *e.description)
        text += QLatin1Char(' ') + QString::fromUtf8(e.description);
    return clean_magick_error(text.toStdString());
}

bool starts_with(const QByteArrayView bytes, std::initializer_list<unsigned char> magic) {
    if (bytes.size() < qsizetype(magic.size()))
        return false;
    return std::equal(magic.begin(), magic.end(), bytes.begin(),
                      [](unsigned char m, char b) { return m == static_cast<unsigned char>(b); });
}

bool is_icon(const QByteArrayView bytes) {
    return starts_with(bytes, {0, 0, 1, 0}) || starts_with(bytes, {0, 0, 2, 0});
}

// An ISO media file ("ftyp" box) whose brand is one of HEIF's.
bool is_heif(const QByteArrayView bytes) {
    if (bytes.size() < 12 || bytes.sliced(4, 4) != QByteArrayView("ftyp"))
        return false;
    static constexpr std::array brands{"heic", "heix", "hevc", "hevx", "heim",
                                       "heis", "hevm", "hevs", "mif1", "msf1"};
    const QByteArrayView brand = bytes.sliced(8, 4);
    return std::any_of(brands.begin(), brands.end(),
                       [&](const char* b) { return brand == QByteArrayView(b); });
}

// The name the library sees: it picks a reader from the content, and falls back
// to the extension for formats without a signature (icons). Only our own image
// extensions are passed on, so that a ".txt" or ".svg" name cannot choose a
// text or vector renderer.
std::string hint_name(const QString& path, const QByteArrayView bytes) {
    if (is_icon(bytes))
        return "input.ico";
    static const QStringList known{"jpg", "jpeg", "png",  "bmp",  "gif",
                                   "tif", "tiff", "webp", "heic", "heif"};
    const QString suffix = QFileInfo(path).suffix().toLower();
    return known.contains(suffix) ? "input." + suffix.toStdString() : "input";
}

MagickCore::Image* largest_frame(MagickCore::Image* list) {
    MagickCore::Image* best = list;
    for (MagickCore::Image* p = list; p; p = p->next)
        if (p->columns * p->rows > best->columns * best->rows)
            best = p;
    return best;
}

} // namespace

Magick::Image read_image_file(const QString& path, QSize decode_size, QSize* original_size) {
    ensure_magick();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ImageError(
            QStringLiteral("unable to open image `%1': %2").arg(path, file.errorString()));
    // Mapped rather than read: a large photo is not copied once more before decoding.
    QByteArray copy;
    QByteArrayView bytes;
    if (const qint64 size = file.size(); size > 0) {
        if (const uchar* mapped = file.map(0, size))
            bytes = QByteArrayView(mapped, size);
    }
    if (bytes.isEmpty()) {
        copy = file.readAll();
        if (file.error() != QFileDevice::NoError)
            throw ImageError(
                QStringLiteral("unable to read image `%1': %2").arg(path, file.errorString()));
        bytes = copy;
    }
    if (bytes.isEmpty())
        throw ImageError(QStringLiteral("improper image header `%1'").arg(path));
    if (!HEIF_ENABLED && is_heif(bytes))
        throw ImageError(heif_missing_text());

    const std::string hint = hint_name(path, bytes);
    ImageInfoPtr info(MagickCore::AcquireImageInfo(), MagickCore::DestroyImageInfo);
    MagickCore::CopyMagickString(info->filename, hint.c_str(), MaxTextExtent);
    const bool icon = is_icon(bytes);
    if (!icon) {
        // Only the first frame of an animation or a multi-page file is wanted.
        info->scene = 0;
        info->number_scenes = 1;
    }
    if (decode_size.isValid()) {
        const std::string size =
            std::to_string(decode_size.width()) + "x" + std::to_string(decode_size.height());
        MagickCore::SetImageOption(info.get(), "jpeg:size", size.c_str());
    }

    ExceptionPtr exception(MagickCore::AcquireExceptionInfo(), MagickCore::DestroyExceptionInfo);
    MagickCore::Image* list = MagickCore::BlobToImage(info.get(), bytes.constData(),
                                                      size_t(bytes.size()), exception.get());
    // Warnings (a truncated JPEG, an unknown tag) leave a usable image.
    if (exception->severity >= MagickCore::ErrorException || !list) {
        QString text = exception_text(*exception);
        if (list)
            MagickCore::DestroyImageList(list);
        if (text.isEmpty())
            text = QStringLiteral("No image was loaded.");
        text.replace(QStringLiteral("`%1'").arg(QString::fromStdString(hint)),
                     QStringLiteral("`%1'").arg(path));
        throw ImageError(text);
    }
    MagickCore::Image* chosen = icon ? largest_frame(list) : list;
    if (list->next) {
        MagickCore::Image* rest = chosen;
        chosen = MagickCore::RemoveImageFromList(&rest);
        MagickCore::DestroyImageList(rest);
    }
    if (original_size) {
        // A reduced JPEG decode still records the stored size.
        const size_t w = chosen->magick_columns ? chosen->magick_columns : chosen->columns;
        const size_t h = chosen->magick_rows ? chosen->magick_rows : chosen->rows;
        *original_size = QSize(int(w), int(h));
    }
    Magick::Image image(chosen);
    // Warnings of later steps (a resize, an encoder's note) do not fail a conversion.
    image.quiet(true);
    return image;
}

void write_image_file(Magick::Image& image, const std::string& magick, const QString& path) {
    QSaveFile out(path);
    out.setDirectWriteFallback(true);
    if (!out.open(QIODevice::WriteOnly))
        throw ImageError(
            QStringLiteral("unable to open image `%1': %2").arg(path, out.errorString()));
    // The encoder writes straight into the open file, so the path's own text (a
    // "fmt:" prefix, a "[0]" suffix) never reaches the library's name parsing.
    FILE* stream = fdopen(dup(out.handle()), "wb");
    if (!stream)
        throw ImageError(QStringLiteral("unable to open image `%1': %2")
                             .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    ImageInfoPtr info(MagickCore::CloneImageInfo(image.constImageInfo()),
                      MagickCore::DestroyImageInfo);
    MagickCore::SetImageInfoFile(info.get(), stream);
    const std::string name = magick + ":" + "output";
    MagickCore::CopyMagickString(info->filename, name.c_str(), MaxTextExtent);
    MagickCore::Image* core = image.image();
    MagickCore::CopyMagickString(core->filename, name.c_str(), MaxTextExtent);
    MagickCore::CopyMagickString(core->magick, magick.c_str(), MaxTextExtent);
    MagickCore::ClearMagickException(&core->exception);
    const bool written = MagickCore::WriteImage(info.get(), core) != MagickCore::MagickFalse;
    const bool flushed = std::fclose(stream) == 0;
    if (!written || core->exception.severity >= MagickCore::ErrorException)
        throw ImageError(exception_text(core->exception));
    if (!flushed || !out.commit())
        throw ImageError(
            QStringLiteral("unable to write image `%1': %2").arg(path, out.errorString()));
}

} // namespace vantrel
