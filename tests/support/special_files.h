#pragma once

#include "support/temp_dir.h"

#include <QFile>
#include <QString>

#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vantrel::testing {

// Inputs that are no regular files, named "{stem}{ending}" for each, with the kind the
// regular-file check names: a named pipe, and links to /dev/zero and /dev/stdin
// (a pipe when the program's standard input is one). Empty when one cannot be made.
inline std::vector<std::pair<QString, QString>> special_inputs(const TempDir& dir,
                                                               const QString& ending) {
    const QString fifo = dir.file("pipe" + ending);
    const QString zero = dir.file("zero" + ending);
    const QString input = dir.file("stdin" + ending);
    if (::mkfifo(QFile::encodeName(fifo).constData(), 0600) != 0 ||
        ::symlink("/dev/zero", QFile::encodeName(zero).constData()) != 0 ||
        ::symlink("/dev/stdin", QFile::encodeName(input).constData()) != 0)
        return {};
    return {{fifo, "a named pipe"}, {zero, "a device"}, {input, "a named pipe"}};
}

} // namespace vantrel::testing
