#include "image_converter/image_io.h"

#include "common/native_file.h"
#include "image_converter/image_conversion.h"

#include "common/output_file.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <array>
#include <memory>
#include <mutex>
#include <optional>

namespace vantrel {

namespace {

bool policy_in_force = false;

// No image file of the eight formats that the converter can hold comes near this.
constexpr qint64 MAX_IMAGE_FILE_BYTES = 1024ll * 1024 * 1024;
// The program's own limits, whatever the system's policy file says (or lacks): an
// image of more pixels is refused before it is decoded. 180 megapixels take about
// 1.4 GB at the library's 16 bits a channel.
constexpr size_t MAX_IMAGE_SIDE = 65000;
constexpr size_t MAX_IMAGE_PIXELS = 180'000'000;
constexpr MagickCore::MagickSizeType MAX_PIXEL_MEMORY = 2048ull * 1024 * 1024;
constexpr size_t MAX_IMAGE_LIST = 1024;

// The names the library sees in place of the user's paths: they carry no
// format prefix or scene suffix of their own, and are swapped back for the
// path in every message.
constexpr const char* INPUT_NAME = "vantrel-input";
constexpr const char* OUTPUT_NAME = "vantrel-output";

QString with_path(QString text, const char* placeholder, const QString& path) {
    return path.isEmpty() ? text : text.replace(QLatin1String(placeholder), path);
}

#ifdef MADV_HUGEPAGE
// Pixel buffers (a 6-megapixel image takes 48 MB at 16 bits a channel) in huge pages:
// filled 4 kB page fault at a time, they cost a third of a whole conversion's CPU.
constexpr size_t HUGE_PAGE = 2 * 1024 * 1024;

// The library hands its handler the request's size in bytes and the alignment it
// wants (not a count and an element size).
void* acquire_aligned(const size_t size, const size_t alignment) {
    const bool large = size >= 4 * HUGE_PAGE;
    void* memory = nullptr;
    if (posix_memalign(&memory, large ? HUGE_PAGE : std::max<size_t>(alignment, sizeof(void*)),
                       size ? size : 1) != 0)
        return nullptr;
    if (large)
        madvise(memory, size & ~(HUGE_PAGE - 1), MADV_HUGEPAGE);
    return memory;
}

void release_aligned(void* memory) {
    std::free(memory);
}
#endif

} // namespace

void ensure_magick() {
    static std::once_flag once;
    std::call_once(once, [] {
#ifdef MADV_HUGEPAGE
        MagickCore::SetMagickAlignedMemoryMethods(&acquire_aligned, &release_aligned);
#endif
        Magick::InitializeMagick(nullptr);
        // Only the coders of the eight formats, and never an external program:
        // whatever reaches the library, it cannot start a delegate (a shell
        // running a vector renderer) or read a file list named with "@".
        static const char* const policy = R"(<policymap>
  <policy domain="delegate" rights="none" pattern="*"/>
  <policy domain="coder" rights="none" pattern="*"/>
  <policy domain="coder" rights="read|write" pattern="{PNG,JPEG,GIF,BMP,TIFF,WEBP,ICO,HEIC}"/>
  <policy domain="path" rights="none" pattern="@*"/>
</policymap>)";
        // The program's own limits, whatever the system's policy says (a policy can
        // only lower them). Pixels that do not fit in memory go to files in the
        // temporary folder, within the map and disk limits; the size check before
        // decoding keeps a crafted file from ever getting there.
        Magick::ResourceLimits::width(MAX_IMAGE_SIDE);
        Magick::ResourceLimits::height(MAX_IMAGE_SIDE);
        Magick::ResourceLimits::area(MAX_PIXEL_MEMORY);
        Magick::ResourceLimits::memory(MAX_PIXEL_MEMORY);
        Magick::ResourceLimits::map(MAX_PIXEL_MEMORY);
        Magick::ResourceLimits::disk(2 * MAX_PIXEL_MEMORY);
        Magick::ResourceLimits::listLength(MAX_IMAGE_LIST);
        MagickCore::ExceptionInfo* exception = MagickCore::AcquireExceptionInfo();
        policy_in_force =
            MagickCore::SetMagickSecurityPolicy(policy, exception) != MagickCore::MagickFalse;
        MagickCore::DestroyExceptionInfo(exception);
    });
}

QString clean_magick_error(const std::string& what, const QString& input_path,
                           const QString& output_path) {
    QString text = QString::fromStdString(what);
    const QString client = QString::fromUtf8(MagickCore::GetClientName()) + QStringLiteral(": ");
    if (text.startsWith(client))
        text.remove(0, client.size());
    static const QRegularExpression location(
        QStringLiteral(R"( @ (?:error|warning|fatal|fatalerror)/[^\s)]*)"));
    text.remove(location);
    return with_path(with_path(text, INPUT_NAME, input_path), OUTPUT_NAME, output_path).trimmed();
}

namespace {

using ExceptionPtr =
    std::unique_ptr<MagickCore::ExceptionInfo, decltype(&MagickCore::DestroyExceptionInfo)>;
using ImageInfoPtr =
    std::unique_ptr<MagickCore::ImageInfo, decltype(&MagickCore::DestroyImageInfo)>;

QString empty_image_text(const QString& path) {
    return QStringLiteral("`%1' holds no image: it decodes to 0 by 0 pixels (a damaged or "
                          "truncated file)")
        .arg(path);
}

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

} // namespace

const char* image_decoder_for(const QByteArrayView bytes) {
    if (starts_with(bytes, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}))
        return "PNG";
    if (starts_with(bytes, {0xff, 0xd8, 0xff}))
        return "JPEG";
    if (starts_with(bytes, {'G', 'I', 'F', '8', '7', 'a'}) ||
        starts_with(bytes, {'G', 'I', 'F', '8', '9', 'a'}))
        return "GIF";
    if (starts_with(bytes, {'B', 'M'}))
        return "BMP";
    // Classic and big TIFF, either byte order.
    if (starts_with(bytes, {'I', 'I', 42, 0}) || starts_with(bytes, {'M', 'M', 0, 42}) ||
        starts_with(bytes, {'I', 'I', 43, 0}) || starts_with(bytes, {'M', 'M', 0, 43}))
        return "TIFF";
    if (bytes.size() >= 12 && starts_with(bytes, {'R', 'I', 'F', 'F'}) &&
        bytes.sliced(8, 4) == QByteArrayView("WEBP"))
        return "WEBP";
    if (is_icon(bytes))
        return "ICO";
    if (is_heif(bytes))
        return "HEIC";
    return nullptr;
}

namespace {

MagickCore::Image* largest_frame(MagickCore::Image* list) {
    MagickCore::Image* best = list;
    for (MagickCore::Image* p = list; p; p = p->next)
        if (p->columns * p->rows > best->columns * best->rows)
            best = p;
    return best;
}

// Reads only the headers (every image of an icon) and refuses an image whose pixels
// would pass the limits, before any pixel is decoded. A file whose headers do not
// read is left to the full read, which says what is wrong with it.
void refuse_too_large(const MagickCore::ImageInfo* info, QByteArrayView bytes,
                      const QString& path) {
    ImageInfoPtr ping_info(MagickCore::CloneImageInfo(info), MagickCore::DestroyImageInfo);
    ExceptionPtr exception(MagickCore::AcquireExceptionInfo(), MagickCore::DestroyExceptionInfo);
    MagickCore::Image* list =
        MagickCore::PingBlob(ping_info.get(), bytes.data(), size_t(bytes.size()), exception.get());
    if (!list)
        return;
    size_t width = 0, height = 0, images = 0;
    MagickCore::MagickSizeType pixels = 0;
    for (const MagickCore::Image* p = list; p; p = p->next) {
        ++images;
        pixels += MagickCore::MagickSizeType(p->columns) * p->rows;
        if (MagickCore::MagickSizeType(p->columns) * p->rows >=
            MagickCore::MagickSizeType(width) * height) {
            width = p->columns;
            height = p->rows;
        }
    }
    MagickCore::DestroyImageList(list);
    if (width <= MAX_IMAGE_SIDE && height <= MAX_IMAGE_SIDE && pixels <= MAX_IMAGE_PIXELS)
        return;
    const QString size =
        images > 1
            ? QStringLiteral("%1 images of up to %2x%3 pixels").arg(images).arg(width).arg(height)
            : QStringLiteral("%1x%2 pixels").arg(width).arg(height);
    throw ImageError(QStringLiteral("'%1' is too large: %2 (limit %3 pixels, %4 a side)")
                         .arg(path, size)
                         .arg(MAX_IMAGE_PIXELS)
                         .arg(MAX_IMAGE_SIDE));
}

} // namespace

Magick::Image read_image_file(const QString& path, QSize decode_size, QSize* original_size,
                              QString* damage) {
    // Read into memory rather than mapped: a file shortened while mapped would kill
    // the process; a pipe or device is refused before anything is read.
    const FileBytes file = read_regular_file(path, MAX_IMAGE_FILE_BYTES);
    if (!file.ok())
        throw ImageError(file.error);
    return read_image_bytes(file.bytes, path, decode_size, original_size, damage);
}

Magick::Image read_image_bytes(QByteArrayView bytes, const QString& path, QSize decode_size,
                               QSize* original_size, QString* damage) {
    ensure_magick();
    if (!policy_in_force)
        throw ImageError(QStringLiteral("the codec library refused the reading restrictions; "
                                        "no image is read without them"));
    if (bytes.isEmpty())
        throw ImageError(QStringLiteral("improper image header `%1'").arg(path));
    const char* decoder = image_decoder_for(bytes);
    if (!decoder)
        throw ImageError(
            QStringLiteral("`%1' is not a PNG, JPEG, ICO, BMP, GIF, TIFF, WebP or HEIC image")
                .arg(path));
    // The HEIF check loads the HEIC coder and its codec libraries: only for a HEIC input.
    if (std::strcmp(decoder, "HEIC") == 0 && !HEIF_ENABLED)
        throw ImageError(heif_missing_text());

    // The explicit prefix makes the library use this decoder and no other,
    // whatever the content looks like to its own format detection.
    const std::string name = std::string(decoder) + ":" + INPUT_NAME;
    ImageInfoPtr info(MagickCore::AcquireImageInfo(), MagickCore::DestroyImageInfo);
    MagickCore::CopyMagickString(info->filename, name.c_str(), MaxTextExtent);
    const bool icon = std::strcmp(decoder, "ICO") == 0;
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

    refuse_too_large(info.get(), bytes, path);
    ExceptionPtr exception(MagickCore::AcquireExceptionInfo(), MagickCore::DestroyExceptionInfo);
    MagickCore::Image* list =
        MagickCore::BlobToImage(info.get(), bytes.data(), size_t(bytes.size()), exception.get());
    // Warnings (a truncated JPEG, an unknown tag) leave a usable image.
    if (exception->severity >= MagickCore::ErrorException || !list) {
        QString text = exception_text(*exception);
        if (list)
            MagickCore::DestroyImageList(list);
        if (text.isEmpty())
            text = QStringLiteral("`%1' holds no image that can be read (a damaged or "
                                  "truncated file)")
                       .arg(path);
        throw ImageError(with_path(text, INPUT_NAME, path));
    }
    MagickCore::Image* chosen = icon ? largest_frame(list) : list;
    // A corrupt-image warning means a decoder filled in what it could not read; the
    // JPEG decoder leaves it on the image rather than in the reader's exception.
    for (const MagickCore::ExceptionInfo* e : {exception.get(), &chosen->exception})
        if (damage && damage->isEmpty() && e->severity == MagickCore::CorruptImageWarning)
            *damage = QStringLiteral("'%1' is damaged: %2; the missing part is grey")
                          .arg(path, with_path(exception_text(*e), INPUT_NAME, path));
    if (list->next) {
        MagickCore::Image* rest = chosen;
        chosen = MagickCore::RemoveImageFromList(&rest);
        MagickCore::DestroyImageList(rest);
    }
    // A damaged file can decode, with warnings only, to no pixels at all, which
    // some encoders do not survive.
    if (chosen->columns == 0 || chosen->rows == 0) {
        MagickCore::DestroyImage(chosen);
        throw ImageError(empty_image_text(path));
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

namespace {

MagickCore::MagickBooleanType keep_going(const char*, MagickCore::MagickOffsetType,
                                         MagickCore::MagickSizeType, void* stop) {
    return static_cast<const std::atomic<bool>*>(stop)->load() ? MagickCore::MagickFalse
                                                               : MagickCore::MagickTrue;
}

void throw_if_stopped(const std::atomic<bool>* stop, const QString& path) {
    if (stop && stop->load())
        throw ImageError(stopped_text(path));
}

} // namespace

void watch_stop(Magick::Image& image, const std::atomic<bool>* stop) {
    if (stop)
        MagickCore::SetImageProgressMonitor(image.image(), &keep_going,
                                            const_cast<std::atomic<bool>*>(stop));
}

QString stopped_text(const QString& path) {
    return QStringLiteral("conversion to `%1' stopped before it was written").arg(path);
}

void write_image_file(Magick::Image& image, const std::string& magick, const QString& path,
                      const std::atomic<bool>* stop) {
    throw_if_stopped(stop, path);
    if (image.columns() == 0 || image.rows() == 0)
        throw ImageError(empty_image_text(path));
    // The shared output rule: a named link is followed only to a regular file, a device,
    // pipe or folder is refused, and the file is replaced only once fully written.
    std::optional<ReplacingFile> out;
    try {
        out.emplace(path, OutputKind::named);
    } catch (const FileError& e) {
        throw ImageError(
            QStringLiteral("unable to open image `%1': %2").arg(path, QString::fromUtf8(e.what())));
    }
    // The encoder writes straight into the open file, so the path's own text (a
    // "fmt:" prefix, a "[0]" suffix) never reaches the library's name parsing.
    FILE* stream = fdopen(dup(out->fd()), "wb");
    if (!stream)
        throw ImageError(QStringLiteral("unable to open image `%1': %2")
                             .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    ImageInfoPtr info(MagickCore::CloneImageInfo(image.constImageInfo()),
                      MagickCore::DestroyImageInfo);
    MagickCore::SetImageInfoFile(info.get(), stream);
    const std::string name = magick + ":" + OUTPUT_NAME;
    MagickCore::CopyMagickString(info->filename, name.c_str(), MaxTextExtent);
    MagickCore::Image* core = image.image();
    MagickCore::CopyMagickString(core->filename, name.c_str(), MaxTextExtent);
    MagickCore::CopyMagickString(core->magick, magick.c_str(), MaxTextExtent);
    MagickCore::ClearMagickException(&core->exception);
    const bool written = MagickCore::WriteImage(info.get(), core) != MagickCore::MagickFalse;
    const bool flushed = std::fclose(stream) == 0;
    // A stopped encoder leaves a partial temporary file: dropped, never committed.
    throw_if_stopped(stop, path);
    if (!written || core->exception.severity >= MagickCore::ErrorException)
        throw ImageError(with_path(exception_text(core->exception), OUTPUT_NAME, path));
    try {
        if (!flushed)
            throw FileError(errno, path);
        out->commit();
    } catch (const FileError& e) {
        throw ImageError(QStringLiteral("unable to write image `%1': %2")
                             .arg(path, QString::fromUtf8(e.what())));
    }
}

} // namespace vantrel
