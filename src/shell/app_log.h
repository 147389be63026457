#pragma once

#include <QString>

#include <cstdio>
#include <mutex>

namespace vantrel {

enum class LogLevel { Debug, Info, Warning, Error };

// One append-only log file at level INFO, records laid out as
// "YYYY-MM-DD HH:MM:SS,mmm - LEVEL - message". Only the first configure() counts.
class Logger {
public:
    Logger() = default;
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // Opens `path` for appending (creating it). Returns false when it cannot be
    // opened; a logger that is already configured ignores the call and returns true.
    bool configure(const QString& path);
    bool is_configured() const;
    void write(LogLevel level, const QString& message);

private:
    mutable std::mutex mutex_;
    std::FILE* file_ = nullptr;
    bool configured_ = false;
};

// The process-wide log. configure_logging() opens get_log_path(filename).
Logger& app_logger();
void configure_logging(const QString& filename = QStringLiteral("app.log"));

void log_message(LogLevel level, const QString& message);
inline void log_debug(const QString& message) {
    log_message(LogLevel::Debug, message);
}
inline void log_info(const QString& message) {
    log_message(LogLevel::Info, message);
}
inline void log_warning(const QString& message) {
    log_message(LogLevel::Warning, message);
}
inline void log_error(const QString& message) {
    log_message(LogLevel::Error, message);
}

// The one-line layout of a record, without the line end.
QString format_log_record(LogLevel level, const QString& message);

} // namespace vantrel
