#pragma once
// Backs up the system's databases into a folder: the main database and every additional part, one
// file each, named after the main database, the time and the part:
//   Tessornet_20140302140509         the main database "Tessornet"
//   Tessornet_20140302140509_add_03  its part "Tessornet_03"
// SQLite databases are checked (integrity_check) and copied in one read transaction (VACUUM INTO), so
// a copy finishes while other clients write; PostgreSQL databases (schemas) are dumped by pg_dump,
// started with an argument vector. A failing database does not stop the others: every failure is
// reported. Each file is written beside its name and renamed over it only when complete.
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kord {

extern const char* const SBackupStopped;

// Asked while a backup runs; true ends it (the file being written is removed, the previous one kept).
using TBackupStopped = std::function<bool()>;

struct TBackupFailure {
    std::string Database;
    std::string Message;
};

struct TBackupResult {
    std::vector<std::filesystem::path> Files;
    std::vector<TBackupFailure> Failures;
    // A stop ended the run before every database was backed up.
    bool Stopped = false;
    bool Succeeded() const { return Failures.empty() && !Stopped; }
};

// "Tessornet_03" backed up at 2014-03-02 14:05:09 gives "Tessornet_20140302140509_add_03".
std::string MakeBackupFileName(const std::string& databaseName, std::time_t time);

// Raises when the folder is not absolute, does not exist or holds control characters in its name.
void CheckBackupFolder(const std::filesystem::path& folder);

// Raises when the file is not an absolute path in an existing folder, or its name holds control
// characters.
void CheckBackupFile(const std::filesystem::path& file);

struct TBackupTarget {
    std::string Database;
    std::filesystem::path File;
};

// Backs up each database to its own file, which is replaced as a whole and only by a complete backup.
// The database named "Tessornet" (letter case ignored) is the connection's own; every other name is a
// part, as for BackupDatabases.
TBackupResult BackupDatabasesToFiles(const std::string& connectionString,
                                     const std::vector<TBackupTarget>& targets,
                                     const TBackupStopped& stopped = {});

// connectionString: the main database's ("sqlite:/path/Tessornet.db" or PostgreSQL's); databases: the
// names of the main database (first) and its parts (a SQLite part is the file <name>.db beside the main file,
// a PostgreSQL part the schema of its name).
TBackupResult BackupDatabases(const std::string& connectionString, const std::vector<std::string>& databases,
                              const std::filesystem::path& folder, std::time_t time,
                              const TBackupStopped& stopped = {});

} // namespace kord
