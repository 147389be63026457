/*
 * Appends timestamped records to one process-wide file. configure_logging resolves the path and
 * opens the file; until that succeeds, log_message drops every record. One mutex guards the file
 * handle and the configured flag, so records from several threads do not interleave.
 */
#include "shell/app_log.h"

#include "shell/app_paths.h"

#include <QDateTime>
#include <QFile>

namespace vantrel {

namespace {

const char* level_name(LogLevel level) {
    switch (level) {
    case LogLevel::Debug:
        return "DEBUG";
    case LogLevel::Info:
        return "INFO";
    case LogLevel::Warning:
        return "WARNING";
    case LogLevel::Error:
        return "ERROR";
    }
    return "INFO";
}

#ifdef _WIN32
// The file is opened in binary mode, which translates no newlines, so the platform's line end is
// written explicitly.
constexpr const char* LINE_END = "\r\n";
#else
constexpr const char* LINE_END = "\n";
#endif

} // namespace

Logger::~Logger() {
    if (file_)
        std::fclose(file_);
}

bool Logger::configure(const QString& path) {
    std::lock_guard lock(mutex_);
    if (configured_)
        return true;
    file_ = std::fopen(QFile::encodeName(path).constData(), "ab");
    // A failed open leaves the flag false, so a later call may try again.
    configured_ = file_ != nullptr;
    return configured_;
}

bool Logger::is_configured() const {
    std::lock_guard lock(mutex_);
    return configured_;
}

QString format_log_record(LogLevel level, const QString& message) {
    const QString time =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss,zzz"));
    return time + QStringLiteral(" - ") + QLatin1String(level_name(level)) + QStringLiteral(" - ") +
           message;
}

void Logger::write(LogLevel level, const QString& message) {
    // Debug records are dropped before any formatting or locking.
    if (level == LogLevel::Debug)
        return;
    const QByteArray line = format_log_record(level, message).toUtf8() + LINE_END;
    std::lock_guard lock(mutex_);
    if (!file_)
        return;
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), file_);
    // Flushing each record hands it to the system at once, so it is not lost in the stdio buffer
    // if the process crashes.
    std::fflush(file_);
}

Logger& app_logger() {
    static Logger logger;
    return logger;
}

void configure_logging(const QString& filename) {
    // Checking first avoids resolving the path again, which can create the data directory or
    // throw.
    if (!app_logger().is_configured())
        app_logger().configure(get_log_path(filename));
}

void log_message(LogLevel level, const QString& message) {
    app_logger().write(level, message);
}

} // namespace vantrel
