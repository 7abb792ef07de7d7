/*
 * Obtains the login under which the service connects: from a two-line file or, where the database
 * has no accounts yet, by drawing a new password and writing that file. The database is looked at
 * before anything is drawn, so an existing database whose file is gone ends in an exception
 * instead of a new login. The reset path first proves an administrator's login, then replaces the
 * account's row and rewrites the file, holding the database change in one transaction until the
 * file is written.
 */
#include "service/ServiceCredentials.h"

#include "core/database/objects/OBUser.h"
#include "core/database/objects/PasswordHash.h"
#include "core/database/schema/Metadata.h"
#include "core/database/sql/SqlConnection.h"
#include "core/database/sql/SqlTransaction.h"
#include "rtl/Exception.h"
#include "rtl/MiscServs.h"

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace kord {

namespace {

// The rights ResetServiceAccount gives the new row, whatever the deleted row had.
constexpr uint32_t ServiceAccess = TOBUser::AccessConnect | TOBUser::AccessWrite | TOBUser::AccessDba;

// Drops the 7 characters of the prefix: "sqlite:/data/a.db" gives "/data/a.db". Other connection
// strings give an empty path, which the callers take as having no file to look at.
std::string SqlitePath(const std::string& connectionString) {
    return connectionString.starts_with("sqlite:") ? connectionString.substr(7) : std::string();
}

std::string UsersTable() {
    return TMetadata::GetUsersTableName();
}

} // namespace

void CheckDatabaseFile(const std::string& connectionString) {
    const std::string path = SqlitePath(connectionString);
    struct stat info {};
    // A missing file passes, since it stands for a new database; so do a directory and a
    // connection string that names no SQLite file. What remains is a regular file of size 0.
    if (path.empty() || stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != 0) return;
    throw Exception("The database file " + path +
                    " is empty (0 bytes): it is no database. Restore it from a backup, or remove it to "
                    "create a new database");
}

bool DatabaseHasAccounts(const std::string& connectionString) {
    // A missing SQLite file is a new database; opening it would create it.
    if (const std::string path = SqlitePath(connectionString);
        !path.empty() && !std::filesystem::exists(path))
        return false;
    auto connection = OpenSqlConnection(connectionString);
    // The count needs the table, so a database without it is answered here as having no accounts.
    if (!connection->TableExists("", "OBUser")) return false;
    return connection->QueryValue("SELECT COUNT(*) FROM " + UsersTable()).AsInt64() > 0;
}

TServiceCredentials ProvideServiceCredentials(const std::filesystem::path& file,
                                              const std::string& connectionString) {
    struct stat info {};
    // lstat looks at the name itself, so a symbolic link is no regular file here and is refused
    // even if its target would pass.
    if (lstat(file.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode))
            throw Exception("The service credential file " + file.string() + " is not a file");
        // One group or other bit is enough to refuse: 0640 and 0604 fail, 0600 and 0400 pass.
        if (info.st_mode & (S_IRWXG | S_IRWXO))
            throw Exception("The service credential file " + file.string() +
                            " must be readable by its owner alone (chmod 600)");
        std::ifstream in(file);
        TServiceCredentials credentials;
        std::getline(in, credentials.Name);
        std::getline(in, credentials.Password);
        // Also catches a file that could not be opened or has one line, since getline then leaves
        // a string empty.
        if (credentials.Name.empty() || credentials.Password.empty())
            throw Exception("The service credential file " + file.string() + " holds no name and password");
        return credentials;
    }
    // A password drawn now would match no stored hash, so the file is not made anew for a database
    // with accounts.
    if (DatabaseHasAccounts(connectionString))
        throw Exception("The service credential file " + file.string() +
                        " is missing, and the database already has its accounts, so the service cannot log "
                        "on as \"" +
                        ServiceAccountName +
                        "\". Restore the file from a backup of the data folder, or let " +
                        "an administrator give the account a new password: KordService "
                        "--reset-service-account (reads the administrator's login and password from "
                        "standard input)");
    // Nothing goes into the database here: the caller gets the same pair as the file, and the
    // account still has to be created with it.
    TServiceCredentials credentials{ServiceAccountName, TPasswordHash::RandomPassword(24)};
    WriteOwnerOnlyFile(file, credentials.Name + "\n" + credentials.Password + "\n");
    return credentials;
}

void ResetServiceAccount(const std::filesystem::path& file, const std::string& connectionString,
                         const std::string& adminName, const std::string& adminPassword) {
    // Asked before the connection is opened, because opening would create a missing SQLite file.
    if (!DatabaseHasAccounts(connectionString))
        throw Exception("The database has no accounts yet: start KordService to create it with its accounts");
    auto connection = OpenSqlConnection(connectionString);
    const std::string table = UsersTable();
    const std::string hashColumn = TMetadata::GetPasswordHashColumnName();
    // Begun before the administrator's row is read, so the check and the replacement belong to one
    // transaction.
    TSqlTransaction transaction(*connection, tmWrite);
    TOBUser admin(nullptr, adminName);
    auto reader = connection->Query("SELECT " + QuoteIdentifier(hashColumn) + ", \"Access\" FROM " + table +
                                        " WHERE \"Name\" = $1",
                                    {adminName});
    if (reader->Next()) {
        admin.SetPassword(reader->GetText(0));
        admin.SetAccess(static_cast<uint32_t>(reader->GetInt64(1)));
    }
    // Releases the result before the same connection runs the DELETE and INSERT.
    reader.reset();
    // A login without the right to connect and a wrong password get the same message, which does
    // not tell them apart.
    if (!TOBUser::CanConnect(admin.GetAccess()) || !admin.CheckPassword(adminPassword))
        throw Exception("Bad login or password of the administrator \"" + adminName + "\"");
    // Tested after the password, so this answer goes to someone who has proved the login.
    if (!TOBUser::IsDba(admin.GetAccess()))
        throw Exception("\"" + adminName + "\" is no administrator of the database");
    const TServiceCredentials credentials{ServiceAccountName, TPasswordHash::RandomPassword(24)};
    // Deleting first serves both an account that exists and one that is gone; the INSERT alone
    // decides what the new row holds.
    connection->Execute("DELETE FROM " + table + " WHERE \"Name\" = $1", {credentials.Name});
    connection->Execute(
        "INSERT INTO " + table + " (\"Name\", " + QuoteIdentifier(hashColumn) +
            ", \"Access\") VALUES ($1, $2, $3)",
        {credentials.Name,
         TSqlValue::Secret(TPasswordHash::Hash(credentials.Password, TPasswordHash::DrawnPasswordIterations)),
         static_cast<int64_t>(ServiceAccess)});
    // The file first: a failed commit leaves a file that a second run replaces, never a database
    // whose service password nobody has.
    WriteOwnerOnlyFile(file, credentials.Name + "\n" + credentials.Password + "\n");
    transaction.Commit();
}

} // namespace kord
