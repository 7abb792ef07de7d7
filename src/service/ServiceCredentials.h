#pragma once
// The controller service's own login, kept in a file that its owner alone can read: the account name
// on the first line, the password on the second. A new database creates the account together with its
// administrator; an existing database keeps its accounts, and only an administrator can give the
// service account a new password (ResetServiceAccount).
#include <filesystem>
#include <string>

namespace kord {

// The name of the service's account.
inline constexpr const char* ServiceAccountName = "KordService";

struct TServiceCredentials {
    std::string Name;
    std::string Password;
};

// Refuses an SQLite database file that exists but is empty: it is no new database (a failed copy, a
// full disk), and preparing it would hand out new administrator credentials for it.
void CheckDatabaseFile(const std::string& connectionString);

// Whether the database already has logins (then it is no new database).
bool DatabaseHasAccounts(const std::string& connectionString);

// The credentials from the file. Without the file: a new file for a database that has no logins yet;
// for a database that has them, an error that says how to restore the file. Refuses a file that
// others can read.
TServiceCredentials ProvideServiceCredentials(const std::filesystem::path& file,
                                              const std::string& connectionString);

// Gives the service account of an existing database a new random password and writes it to the file,
// after checking that adminName and adminPassword are the login of an administrator of the database.
void ResetServiceAccount(const std::filesystem::path& file, const std::string& connectionString,
                         const std::string& adminName, const std::string& adminPassword);

} // namespace kord
