#include "file_editor/disk_stamp.h"

#include "common/native_file.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace vantrel {

namespace {

size_t hash_of(const QByteArray& bytes) {
    return qHashBits(bytes.constData(), size_t(bytes.size()), 0);
}

} // namespace

DiskStamp stamp_of(const QString& path, const QByteArray& bytes) {
    return {bytes.size(), QFileInfo(path).lastModified().toMSecsSinceEpoch(), hash_of(bytes)};
}

std::optional<DiskStamp> read_disk_stamp(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists() || info.isDir())
        return std::nullopt;
    // A file that cannot be read now counts as changed.
    DiskStamp stamp{info.size(), info.lastModified().toMSecsSinceEpoch(), std::nullopt};
    // Never blocks: a pipe or device in the file's place counts as changed.
    if (const FileBytes file = read_regular_file(path); file.ok())
        stamp.content_hash = hash_of(file.bytes);
    return stamp;
}

} // namespace vantrel
