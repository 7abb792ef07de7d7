/*
 * Pairs each error code with a default text, and lets callers tell errors apart by code while
 * users read the message. The version error adds both versions, so a handler can compare them
 * without parsing the text.
 */
#pragma once
// Errors of the persistence framework: a fixed table of codes with their messages.
#include "rtl/Exception.h"
#include "rtl/ModuleVersionInfo.h"

#include <array>
#include <cstdint>

namespace kord {

// The ordinals index OBErrorStrings, so a new code and its text must go in at the same position;
// ecBadLogin is 2 and takes the third string.
enum TOBErrorCode : uint8_t {
    ecNoConnectionEstablished,
    ecNoDBServer,
    ecBadLogin,
    ecCannotConnectToDatabase,
    ecCannotDisconnectFromDatabase,
    ecInvalidIndex,
    ecCannotPerformOnSortedSet,
    ecInvalidItemClass,
    ecTreeIsNotFound,
    ecCannotAddNullObject,
    ecConnectionAlreadyEstablished,
    ecCannotReadDataFromDatabase,
    ecIncompatibleDatabaseVersion,
    ecInvalidFieldSpecified,
    ecInvalidObjectSpecified,
};

// A surplus string does not compile, but a missing one leaves a null pointer in the last place.
inline constexpr std::array<const char*, 15> OBErrorStrings = {
    "Connection to server is not established",
    "Server is not found",
    "Bad login or password",
    "Cannot connect to the database",
    "Cannot disconnect from the database",
    "Invalid index",
    "Cannot perform operation on sorted set",
    "Invalid item class",
    "Tree is not found",
    "Cannot add or insert null object",
    "Connection has been established already",
    "Cannot read data from database",
    "Database is incompatible with this software",
    "Invalid field specified",
    "Invalid object specified",
};

class TOBException : public Exception {
public:
    explicit TOBException(TOBErrorCode code) : Exception(OBErrorStrings.at(code)), FCode(code) {}
    // The given message replaces the table's text entirely; a caller that wants both must join
    // them itself.
    TOBException(TOBErrorCode code, const std::string& message) : Exception(message), FCode(code) {}
    TOBErrorCode Code() const { return FCode; }

private:
    TOBErrorCode FCode;
};

// Raised by the schema's version check; the message says which side must be upgraded.
class TOBIncompatibleDatabaseVersionException : public TOBException {
public:
    TOBIncompatibleDatabaseVersionException(const TVersion& databaseVersion, const TVersion& requiredVersion);
    const TVersion& DatabaseVersion() const { return FDatabaseVersion; }
    const TVersion& RequiredVersion() const { return FRequiredVersion; }

private:
    // Held by value, so they outlive the versions the thrower passed in.
    TVersion FDatabaseVersion;
    TVersion FRequiredVersion;
};

} // namespace kord
