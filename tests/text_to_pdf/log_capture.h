#pragma once

#include "shell/app_log.h"
#include "support/temp_dir.h"

#include <QFile>
#include <QStringList>

namespace vantrel::testing {

// Sends the process-wide log to a scratch file (once per test binary) and gives the
// records written since this object was made, one line each, without their times.
class LogCapture {
public:
    LogCapture() : start_(QFile(path()).size()) {}

    QStringList records() const {
        QFile f(path());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        f.seek(start_);
        QStringList out;
        for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
            const qsizetype cut = line.indexOf(QLatin1String(" - "));
            if (cut >= 0)
                out << line.mid(cut + 3);
        }
        return out;
    }

private:
    static const QString& path() {
        static TempDir* dir = new TempDir; // lives until the process ends
        static const QString file = [] {
            const QString p = dir->file(QStringLiteral("app.log"));
            app_logger().configure(p);
            return p;
        }();
        return file;
    }

    qint64 start_;
};

} // namespace vantrel::testing
