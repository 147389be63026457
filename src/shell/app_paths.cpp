/*
 * Builds the database and log paths inside a per-user directory. Both go through get_app_data_dir,
 * so asking for either path may create the directory or throw, but does not create the file
 * itself.
 */
#include "shell/app_paths.h"

#include <QDir>
#include <QFileInfo>

#include <stdexcept>

namespace vantrel {

QString get_app_data_dir() {
    QString base = qEnvironmentVariable("LOCALAPPDATA");
    // An unset variable and an empty one both end up here.
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/AppData/Local");
    const QString dir = QDir::cleanPath(base + QLatin1Char('/') + QLatin1String(APP_NAME));
    if (!QFileInfo(dir).isDir() && !QDir().mkpath(dir))
        throw std::runtime_error("Cannot create the data directory " + dir.toStdString());
    return QDir::toNativeSeparators(dir);
}

QString get_db_path() {
    return QDir::toNativeSeparators(get_app_data_dir() + QStringLiteral("/file_manager.db"));
}

QString get_log_path(const QString& filename) {
    return QDir::toNativeSeparators(get_app_data_dir() + QLatin1Char('/') + filename);
}

} // namespace vantrel
