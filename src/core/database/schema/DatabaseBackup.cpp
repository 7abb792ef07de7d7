/*
 * Copies databases to backup files, one file per database. The two public functions turn their
 * arguments into a list of targets, and BackupTargets works through it: for a connection string
 * starting with "sqlite:" it checks and copies the database file through SQLite, otherwise it runs
 * pg_dump on one schema. A failure is noted in the result and the next database follows, while a
 * stop ends the run. The stop callback is asked again at many points, also to tell a stop from a
 * failure, so once it answers true it must keep doing so.
 */
#include "core/database/schema/DatabaseBackup.h"

#include "core/database/schema/Metadata.h"
#include "core/database/sql/SqlConnection.h"
#include "rtl/Exception.h"
#include "rtl/FileDescriptor.h"
#include "rtl/StringUtils.h"
#include "rtl/Trace.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kord {

namespace fs = std::filesystem;

// BackupTargets does not compare this text; it asks the stop callback again to decide whether an
// exception meant a stop.
const char* const SBackupStopped = "The backup was stopped";

// With the stamp S, "Tessornet" gives "Tessornet_S" and "Tessornet_03" gives "Tessornet_S_add_03".
// The stamp is local time in whole seconds, so two calls for one database within the same second
// give the same name.
std::string MakeBackupFileName(const std::string& databaseName, std::time_t time) {
    std::tm local{};
    localtime_r(&time, &local);
    // The stamp is 14 digits and a terminating zero, which fits.
    char stamp[16];
    std::strftime(stamp, sizeof(stamp), "%Y%m%d%H%M%S", &local);
    // A part's name is the main database's name, "_" and its number.
    const auto underscore = databaseName.find('_');
    if (underscore == std::string::npos) return databaseName + "_" + stamp;
    // The split is at the first underscore, so later ones stay in the part's text: "A_B_03" ends
    // in "_add_B_03".
    return databaseName.substr(0, underscore) + "_" + stamp + "_add_" + databaseName.substr(underscore + 1);
}

void CheckBackupFolder(const fs::path& folder) {
    const std::string text = folder.string();
    // This test comes first because the messages below quote the path, which must not carry
    // control characters into them. The bytes are taken as unsigned so that those of 0x80 and
    // above, as in UTF-8 names, are not negative and mistaken for control characters.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) throw Exception("The backup folder name holds control characters");
    if (!folder.is_absolute()) throw Exception("The backup folder \"" + text + "\" is not an absolute path");
    std::error_code ec;
    // With the error code, a path that cannot be examined gives the same message as a missing
    // folder instead of a filesystem exception.
    if (!fs::is_directory(folder, ec)) throw Exception("The backup folder \"" + text + "\" does not exist");
}

// The file itself need not exist, but its folder must. A path ending in a slash has no file name
// and is refused.
void CheckBackupFile(const fs::path& file) {
    for (unsigned char c : file.string())
        if (c < 0x20 || c == 0x7F) throw Exception("The backup file name holds control characters");
    if (!file.is_absolute() || !file.has_filename())
        throw Exception("The backup file \"" + file.string() + "\" is not an absolute file path");
    CheckBackupFolder(file.parent_path());
}

namespace {

struct TSqliteCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using TSqliteHandle = std::unique_ptr<sqlite3, TSqliteCloser>;

TSqliteHandle OpenSqlite(const fs::path& file, int flags) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(file.c_str(), &db, flags, nullptr);
    // SQLite usually hands out a handle even when opening fails, and it must be closed too, so it
    // is owned before the result is looked at. The error text is copied into the exception before
    // the handle goes.
    TSqliteHandle handle(db);
    if (rc != SQLITE_OK)
        throw Exception("Cannot open " + file.string() + ": " +
                        (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
    // Waits up to 60 seconds for a lock held by another connection before a statement fails as
    // busy.
    sqlite3_busy_timeout(db, 60000);
    return handle;
}

// SQLite answers a single row "ok" for a sound database and otherwise one row per problem; the
// problems are joined into one message, separated by "; ".
void CheckSqliteIntegrity(sqlite3* db) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) != SQLITE_OK)
        throw Exception(sqlite3_errmsg(db));
    std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> guard(statement, sqlite3_finalize);
    std::string problems;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        if (text && std::strcmp(text, "ok") != 0)
            problems += (problems.empty() ? "" : "; ") + std::string(text);
    }
    if (!problems.empty()) throw Exception("The database is damaged: " + problems);
}

// Copies the database in one read transaction (VACUUM INTO): under WAL the copy sees one state and
// finishes whatever other connections write meanwhile, where the online backup would start again
// after every write. The copy stops between two steps of the engine once `stopped` answers true.
void BackupSqlite(const fs::path& source, const fs::path& target, const TBackupStopped& stopped) {
    if (!fs::exists(source)) throw Exception("Database file " + source.string() + " does not exist");
    auto from = OpenSqlite(source, SQLITE_OPEN_READONLY);
    struct TStopCheck {
        const TBackupStopped* Stopped;
        // SQLite calls this from C code, through which no exception may pass, so one thrown by the
        // stop callback is caught and counts as a stop.
        static int Callback(void* self) noexcept {
            const auto* check = static_cast<TStopCheck*>(self);
            try {
                return *check->Stopped && (*check->Stopped)() ? 1 : 0;
            } catch (...) {
                return 1;
            }
        }
    } check{&stopped};
    // SQLite calls the handler about every 1000 steps of its virtual machine; an answer other than
    // 0 interrupts the running statement. This covers both the integrity check and the copy.
    sqlite3_progress_handler(from.get(), 1000, &TStopCheck::Callback, &check);
    try {
        CheckSqliteIntegrity(from.get());
        // An interrupted integrity check merely ends its row loop without an exception, so a stop
        // during the check is noticed here, before the copy begins.
        if (stopped && stopped()) throw Exception(SBackupStopped);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(from.get(), "VACUUM INTO ?1", -1, &statement, nullptr) != SQLITE_OK)
            throw Exception(sqlite3_errmsg(from.get()));
        std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> guard(statement, sqlite3_finalize);
        const std::string file = target.string();
        // The file name is bound as a parameter, so a quote in the path needs no escaping. VACUUM
        // INTO refuses a target that already has content, which is why BackupTargets removes an
        // old partial file first.
        sqlite3_bind_text(statement, 1, file.c_str(), static_cast<int>(file.size()), SQLITE_TRANSIENT);
        const int rc = sqlite3_step(statement);
        if (rc == SQLITE_INTERRUPT) throw Exception(SBackupStopped);
        if (rc != SQLITE_DONE) throw Exception(std::string("Backup failed: ") + sqlite3_errmsg(from.get()));
    } catch (const Exception& e) {
        // Whatever error came up, once a stop is asked for it is reported as a stop.
        if (stopped && stopped()) throw Exception(SBackupStopped);
        throw;
    }
}

// The connection's parameters without the password, and the password alone: the password goes to
// pg_dump through its environment, never through its command line.
struct TPgTarget {
    std::string Conninfo;
    std::string Password;
};

// Follows libpq's rule for quoted values: a backslash goes before each quote and backslash, so
// O'Neil becomes 'O\'Neil'. The outer quotes keep a value with blanks in one piece.
std::string QuoteConninfoValue(const std::string& value) {
    std::string quoted = "'";
    for (char c : value) {
        if (c == '\'' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "'";
}

// libpq does the parsing, so both its keyword form and its URI form are accepted, and Conninfo
// comes out in the keyword form. For "host=h user=u password=p" the Password is p, and Conninfo
// holds host='h' and user='u'.
TPgTarget SplitPassword(const std::string& connectionString) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(connectionString.c_str(), &error);
    if (!options) {
        std::string message = error ? error : "invalid connection string";
        // The message is libpq's memory, so it is copied first and then released with libpq's own
        // function.
        PQfreemem(error);
        throw Exception("Cannot read the connection string: " + message);
    }
    TPgTarget target;
    for (PQconninfoOption* option = options; option->keyword; ++option) {
        // The array lists every option libpq knows, with a null value where the string did not set
        // one; those are left out so that pg_dump applies its own defaults.
        if (!option->val || !*option->val) continue;
        if (std::strcmp(option->keyword, "password") == 0) {
            target.Password = option->val;
            continue;
        }
        if (!target.Conninfo.empty()) target.Conninfo += ' ';
        target.Conninfo += std::string(option->keyword) + "=" + QuoteConninfoValue(option->val);
    }
    PQconninfoFree(options);
    return target;
}

// Runs a program with an argument vector (no shell); answers its exit status and what it wrote to
// standard error. The program is ended (SIGTERM) once `stopped` answers true.
int RunProgram(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment,
               std::string& errors, const TBackupStopped& stopped) {
    // These pointers refer to the caller's strings, which must live until the program is started.
    // The closing null marks the end of the list, as it does for the environment below.
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    // Takes over this process's environment except for names set by extraEnvironment. An inherited
    // PGPASSWORD is dropped when a new one is given, since with two entries of one name it would
    // be open which one the program reads.
    for (char** entry = environ; *entry; ++entry) {
        std::string_view text(*entry);
        bool replaced = false;
        for (const auto& extra : extraEnvironment)
            replaced = replaced ||
                       text.substr(0, text.find('=')) == std::string_view(extra).substr(0, extra.find('='));
        if (!replaced) environment.emplace_back(text);
    }
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    std::vector<char*> envp;
    // The pointers are taken once the list is complete, because adding strings could move the
    // earlier ones.
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    int pipeFds[2];
    // Close-on-exec keeps both pipe ends out of the started program; its copy made as standard
    // error does not carry the flag and stays open.
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        throw Exception(std::string("Cannot start ") + arguments[0] + ": " + std::strerror(errno));
    TFileDescriptor readEnd(pipeFds[0]);
    TFileDescriptor writeEnd(pipeFds[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.Get(), STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // With an empty standard input the program cannot sit waiting for something to be typed.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    // The name is looked up in PATH. The error number is the return value, not errno, hence
    // strerror(rc) below.
    const int rc = posix_spawnp(&pid, arguments[0].c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // Only the program holds the write end now: its exit ends the reading below.
    writeEnd.Reset();
    if (rc != 0) {
        throw Exception(std::string("Cannot start ") + arguments[0] + ": " + std::strerror(rc));
    }
    std::array<char, 4096> buffer;
    bool killed = false;
    for (;;) {
        pollfd fd{readEnd.Get(), POLLIN, 0};
        // Waits at most 200 ms at a time, so the stop callback is asked regularly even while the
        // program writes nothing.
        const int ready = poll(&fd, 1, 200);
        if (ready < 0 && errno != EINTR) break;
        // The signal is sent once. Reading goes on afterwards until the program closes its end,
        // which gives it time to finish.
        if (!killed && stopped && stopped()) {
            kill(pid, SIGTERM);
            killed = true;
        }
        if (ready <= 0) continue;
        const ssize_t n = read(readEnd.Get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Past 64 KB the text is dropped but still read, as a program facing a full pipe would
        // block and not exit.
        if (errors.size() < 65536) errors.append(buffer.data(), static_cast<size_t>(n));
    }
    readEnd.Reset();
    int status = 0;
    // Collects the exit status, without which the ended program would remain as a zombie; a wait
    // broken off by a signal is repeated.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // After the signal the run counts as stopped, whatever the exit status says.
    if (killed) throw Exception(SBackupStopped);
    return status;
}

void BackupPostgres(const std::string& connectionString, const std::string& schema, const fs::path& target,
                    const TBackupStopped& stopped) {
    const TPgTarget pg = SplitPassword(connectionString);
    std::vector<std::string> environment;
    // Without a password in the connection string no entry is added, so a PGPASSWORD inherited
    // from this process stays in force.
    if (!pg.Password.empty()) environment.push_back("PGPASSWORD=" + pg.Password);
    std::string errors;
    // pg_dump reads --schema as a pattern folded to lower case; quoted, it matches the name exactly.
    const int status =
        RunProgram({"pg_dump", "--format=custom", "--no-password", "--schema=" + QuoteIdentifier(schema),
                    "--file=" + target.string(), "--dbname=" + pg.Conninfo},
                   environment, errors, stopped);
    // The status is the raw one from waitpid: a program ended by a signal has no exit code and
    // counts as failed too. The trailing line ends are cut so that the message fits on one line if
    // pg_dump wrote just one.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        while (!errors.empty() && (errors.back() == '\n' || errors.back() == '\r'))
            errors.pop_back();
        throw Exception("pg_dump failed" + (errors.empty() ? std::string() : ": " + errors));
    }
}

bool IsMainDatabase(std::string_view name) {
    return SameText(name, MainDatabaseName);
}

} // namespace

namespace {

// Main decides where the data comes from. With SQLite it is the connection string's own file
// rather than a file named after Database; with PostgreSQL it is the connection's current schema
// rather than one named Database.
struct TTarget {
    std::string Database;
    fs::path File;
    bool Main = false;
};

// Each database to its own file, written beside it and renamed over it, so that a failed or stopped
// backup leaves the previous one intact. A stop ends the run: the databases not yet copied are left.
TBackupResult BackupTargets(const std::string& connectionString, const std::vector<TTarget>& targets,
                            const TBackupStopped& stopped) {
    TBackupResult result;
    const bool sqlite = connectionString.starts_with("sqlite:");
    std::string mainSchema;
    for (const auto& target : targets) {
        if (stopped && stopped()) {
            result.Stopped = true;
            break;
        }
        // Being in the same folder, the partial file is on the same file system as the final one,
        // so the rename can replace it in one step.
        const fs::path partial = target.File.string() + ".partial";
        try {
            // Checked inside the try block, so a bad path is a failure of this database alone and
            // the others are still backed up.
            CheckBackupFile(target.File);
            std::error_code ec;
            // Clears what an earlier, broken-off run may have left; a missing file is no error
            // here.
            fs::remove(partial, ec);
            if (sqlite) {
                const fs::path mainFile = connectionString.substr(std::strlen("sqlite:"));
                // A part lies beside the main file: with "sqlite:/data/main.db" the part
                // Tessornet_03 is read from /data/Tessornet_03.db.
                BackupSqlite(target.Main ? mainFile : mainFile.parent_path() / (target.Database + ".db"),
                             partial, stopped);
            } else {
                // The schema is asked for when the main database comes up and kept for the rest of
                // the run. A failed connection is caught below like any other failure of this
                // database.
                if (target.Main && mainSchema.empty()) {
                    auto connection = OpenSqlConnection(connectionString);
                    mainSchema = connection->QueryValue("SELECT current_schema()").AsText();
                }
                BackupPostgres(connectionString, target.Main ? mainSchema : target.Database, partial,
                               stopped);
            }
            // The previous backup stays until this line, and the file enters the result once it
            // has its final name.
            fs::rename(partial, target.File);
            result.Files.push_back(target.File);
        } catch (const std::exception& e) {
            // The error code form keeps a failed removal from throwing out of this handler and
            // ending the run.
            std::error_code ec;
            fs::remove(partial, ec);
            // An error that arrives while a stop is asked for is taken as the stop and does not
            // appear among the failures.
            if (stopped && stopped()) {
                Trace("Backup of database " + target.Database + " stopped", tlInformation);
                result.Stopped = true;
                break;
            }
            Trace("Backup of database " + target.Database + " failed: " + e.what(), tlError);
            result.Failures.push_back({target.Database, e.what()});
        }
    }
    return result;
}

} // namespace

// The caller names each file, and the main database is recognised by its name, so the order of the
// targets does not matter. Paths are checked one by one in BackupTargets, so a bad one ends up in
// the result instead of being thrown.
TBackupResult BackupDatabasesToFiles(const std::string& connectionString,
                                     const std::vector<TBackupTarget>& targets,
                                     const TBackupStopped& stopped) {
    std::vector<TTarget> list;
    for (const auto& target : targets)
        list.push_back({target.Database, target.File, IsMainDatabase(target.Database)});
    return BackupTargets(connectionString, list, stopped);
}

// Here the first database in the list is the main one, whatever its name, so the order matters. A
// bad folder raises an exception before anything is copied, and the one time gives all files of
// the run the same stamp.
TBackupResult BackupDatabases(const std::string& connectionString, const std::vector<std::string>& databases,
                              const fs::path& folder, std::time_t time, const TBackupStopped& stopped) {
    CheckBackupFolder(folder);
    std::vector<TTarget> list;
    for (size_t i = 0; i < databases.size(); ++i)
        list.push_back({databases[i], folder / MakeBackupFileName(databases[i], time), i == 0});
    return BackupTargets(connectionString, list, stopped);
}

} // namespace kord
