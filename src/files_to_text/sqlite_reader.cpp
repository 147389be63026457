#include "files_to_text/input_readers.h"
#include "files_to_text/row_literal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QUrl>

#include <sqlite3.h>

#include <memory>
#include <optional>
#include <vector>

namespace vantrel {

namespace {

struct Connection {
    sqlite3* db = nullptr;
    ~Connection() { sqlite3_close(db); }
};

struct StatementDeleter {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

[[noreturn]] void fail(sqlite3* db) {
    throw ReaderError(db ? sqlite3_errmsg(db) : "out of memory");
}

Statement prepare(sqlite3* db, const QString& sql) {
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, utf8.constData(), static_cast<int>(utf8.size()), &stmt, nullptr) !=
        SQLITE_OK)
        fail(db);
    return Statement(stmt);
}

bool step(sqlite3* db, sqlite3_stmt* stmt) {
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    fail(db);
}

// Text values must be valid UTF-8; anything else fails the whole dump.
QString column_text(sqlite3_stmt* stmt, int column) {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    const int size = sqlite3_column_bytes(stmt, column);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(bytes, size));
    if (decoder.hasError())
        throw ReaderError("Could not decode to UTF-8 column '" +
                          QString::fromUtf8(sqlite3_column_name(stmt, column)).toStdString() +
                          "' with text '" + QByteArray(bytes, size).toStdString() + "'");
    return text;
}

QString quoted_identifier(const QString& name) {
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString value_literal(sqlite3_stmt* stmt, int column) {
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_NULL:
        return QStringLiteral("None");
    case SQLITE_INTEGER:
        return QString::number(sqlite3_column_int64(stmt, column));
    case SQLITE_FLOAT:
        return real_literal(sqlite3_column_double(stmt, column));
    case SQLITE_TEXT:
        return text_literal(column_text(stmt, column));
    default: {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt, column));
        return blob_literal(QByteArray(data, sqlite3_column_bytes(stmt, column)));
    }
    }
}

// A database is read without changing anything beside it. With no journal or WAL
// file present the file is opened immutable (no locks, no -shm, nothing created);
// otherwise committed data may sit in those files, so a private copy is read.
void open_unchanged(Connection& conn, const QString& path, std::optional<QTemporaryDir>& copy) {
    const QFileInfo info(path);
    if (!info.isFile())
        throw ReaderError("unable to open database file");
    const QString wal = path + QStringLiteral("-wal");
    const QString journal = path + QStringLiteral("-journal");
    QString open_path = info.absoluteFilePath();
    bool immutable = true;
    if (QFileInfo::exists(wal) || QFileInfo::exists(journal)) {
        copy.emplace();
        if (!copy->isValid())
            throw ReaderError("cannot create a private copy: " + copy->errorString().toStdString());
        open_path = QDir(copy->path()).filePath(QStringLiteral("copy.db"));
        if (!QFile::copy(path, open_path))
            throw ReaderError("cannot read " + path.toStdString());
        for (const QString& side : {wal, journal})
            if (QFileInfo::exists(side))
                QFile::copy(side, open_path + side.mid(path.size()));
        immutable = false;
    }
    const QByteArray uri =
        "file:" + QUrl::toPercentEncoding(open_path, "/") + (immutable ? "?immutable=1" : "");
    // The copy is opened read-write so that SQLite can fold its journal into it.
    const int flags = SQLITE_OPEN_URI | (immutable ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE);
    if (sqlite3_open_v2(uri.constData(), &conn.db, flags, nullptr) != SQLITE_OK)
        fail(conn.db);
}

} // namespace

QString read_sqlite_input(const QString& path) {
    std::optional<QTemporaryDir> copy;
    Connection conn;
    open_unchanged(conn, path, copy);

    std::vector<QString> tables;
    {
        const Statement list =
            prepare(conn.db, QStringLiteral("SELECT name FROM sqlite_master WHERE type='table'"));
        while (step(conn.db, list.get()))
            tables.push_back(column_text(list.get(), 0));
    }
    if (tables.empty())
        return QStringLiteral("[No tables found in database]\n");

    QString text;
    for (const QString& table : tables) {
        const QString name = quoted_identifier(table);
        QStringList columns;
        const Statement info = prepare(conn.db, QStringLiteral("PRAGMA table_info(%1)").arg(name));
        while (step(conn.db, info.get()))
            columns << column_text(info.get(), 1);
        text += QStringLiteral("\nTable: ") + table + QStringLiteral("\nColumns: ") +
                columns.join(QLatin1String(", ")) + QLatin1Char('\n');

        const Statement rows = prepare(conn.db, QStringLiteral("SELECT * FROM %1").arg(name));
        const int count = sqlite3_column_count(rows.get());
        bool any = false;
        while (step(conn.db, rows.get())) {
            any = true;
            text += QLatin1String("Row: (");
            for (int c = 0; c < count; ++c) {
                if (c > 0)
                    text += QLatin1String(", ");
                text += value_literal(rows.get(), c);
            }
            text += count == 1 ? QLatin1String(",)\n") : QLatin1String(")\n");
        }
        text += any ? QLatin1String("\n") : QLatin1String("[No rows in table]\n");
    }
    return text;
}

} // namespace vantrel
