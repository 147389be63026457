#include "file_editor/disk_stamp.h"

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
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        if (file.error() == QFileDevice::NoError)
            stamp.content_hash = hash_of(bytes);
    }
    return stamp;
}

} // namespace vantrel
