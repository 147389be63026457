#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace vantrel {

// What a file held when the editor read or wrote it, to tell whether another
// program has changed it since.
struct DiskStamp {
    qint64 size = 0;
    qint64 modified_ms = 0;
    // A 64-bit hash of the content, fast enough to take at every load: it tells
    // changes apart, it guards against no attacker.
    std::optional<size_t> content_hash; // none: the file could not be read

    // The content decides: a file only touched is unchanged.
    bool same_content(const DiskStamp& other) const {
        return size == other.size && content_hash && content_hash == other.content_hash;
    }
};

// The stamp of `bytes`, just read from or written to `path`.
DiskStamp stamp_of(const QString& path, const QByteArray& bytes);

// The file at `path` as it is now; none when nothing is there.
std::optional<DiskStamp> read_disk_stamp(const QString& path);

} // namespace vantrel
