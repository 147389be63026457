#pragma once

#include <QString>
#include <QStringView>

#include <functional>

namespace vantrel {

// The database dump of read_sqlite_input, handed over piece by piece so that a large
// value never has to be held whole as text. The database is read twice: the first
// pass finds every failure (throwing ReaderError), so nothing reaches `emit` for a
// database that cannot be dumped completely.
void stream_sqlite_input(const QString& path, const std::function<void(QStringView)>& emit);

} // namespace vantrel
