#include "file_editor/disk_stamp.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace vantrel {

DiskStamp stamp_of(const QString& path, const QByteArray& bytes) {
    return {bytes.size(), QFileInfo(path).lastModified().toMSecsSinceEpoch(),
            QCryptographicHash::hash(bytes, QCryptographicHash::Sha256)};
}

std::optional<DiskStamp> read_disk_stamp(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists() || info.isDir())
        return std::nullopt;
    QFile file(path);
    // A file that cannot be read now counts as changed.
    DiskStamp stamp{info.size(), info.lastModified().toMSecsSinceEpoch(), {}};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (file.open(QIODevice::ReadOnly) && hash.addData(&file))
        stamp.sha256 = hash.result();
    return stamp;
}

} // namespace vantrel
