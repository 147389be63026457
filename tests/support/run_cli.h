#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace vantrel::testing {

struct CliResult {
    int exit_code = -1;
    QString out;
    QString err;
};

// Runs the built `vantrel` (path in VANTREL_CLI) with `args` and waits for it.
inline CliResult run_cli(const QStringList& args, const QByteArray& stdin_bytes = {}) {
    QProcess p;
    p.start(qEnvironmentVariable("VANTREL_CLI"), args);
    p.waitForStarted();
    if (!stdin_bytes.isEmpty())
        p.write(stdin_bytes);
    p.closeWriteChannel();
    p.waitForFinished(120000);
    CliResult r;
    r.exit_code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace vantrel::testing
