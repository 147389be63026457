#pragma once

#include <QString>

#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

struct sqlite3;

namespace vantrel {

class RegistryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The SQLite table of files added to the editor, with size, modification time
// and SHA-256 digest for change detection. GUI thread only.
class FileRegistry {
public:
    // Opens (creating when missing) the database and the `files` table.
    // Throws RegistryError when the file is not a usable SQLite database.
    explicit FileRegistry(const QString& db_path);
    ~FileRegistry();
    FileRegistry(const FileRegistry&) = delete;
    FileRegistry& operator=(const FileRegistry&) = delete;

    static std::optional<QString> compute_file_hash(const QString& path);

    bool add_file_to_db(const QString& path);
    std::vector<std::pair<QString, QString>> get_stored_files();
    bool verify_file(const QString& path);
    void remove_file_from_db(const QString& path);
    std::optional<QString> lookup_path_by_filename(const QString& filename);

    sqlite3* connection() const { return conn_; }

private:
    sqlite3* conn_ = nullptr;
};

// Modification time in seconds since the epoch with its fractional part, as stored.
// Throws std::runtime_error when the file cannot be examined.
double file_mtime_seconds(const QString& path);

} // namespace vantrel
