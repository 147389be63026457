#pragma once

#include <QString>

namespace vantrel {

inline constexpr const char* APP_NAME = "VantrelFileManager";

// The per-user data directory ({LOCALAPPDATA or ~/AppData/Local}/VantrelFileManager).
// Every call creates it when missing; throws std::runtime_error when it cannot.
QString get_app_data_dir();
QString get_db_path();
QString get_log_path(const QString& filename = QStringLiteral("app.log"));

} // namespace vantrel
