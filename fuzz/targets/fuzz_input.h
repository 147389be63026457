#pragma once

// Helpers shared by the fuzz targets.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace vantrel::fuzz {

inline QByteArray bytes(const std::uint8_t* data, std::size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// Writes the input to `name` in a folder of this process's own (in memory where
// the system has one), for the readers that take a path. The folder is reused.
inline QString input_file(const std::uint8_t* data, std::size_t size, const QString& name) {
    static const QString folder = [] {
        const QString base = QDir("/dev/shm").exists() ? "/dev/shm" : QDir::tempPath();
        const QString path = QStringLiteral("%1/vantrel-fuzz-%2").arg(base).arg(getpid());
        QDir().mkpath(path);
        // Removed at exit, so runs leave nothing behind in shared memory.
        static char kept[512];
        std::snprintf(kept, sizeof kept, "%s", QFile::encodeName(path).constData());
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(kept, ignored);
        });
        return path;
    }();
    // Side files a reader may have left are gone before the next input.
    QDir dir(folder);
    for (const QString& entry : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
        dir.remove(entry);
    const QString path = dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    return path;
}

// Splits off the input's first line (without its LF); `rest` gets what follows.
inline QByteArray first_line(QByteArray& rest) {
    const qsizetype end = rest.indexOf('\n');
    if (end < 0) {
        QByteArray line = rest;
        rest.clear();
        return line;
    }
    QByteArray line = rest.left(end);
    rest.remove(0, end + 1);
    return line;
}

} // namespace vantrel::fuzz
