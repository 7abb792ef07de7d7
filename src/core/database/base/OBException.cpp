#include "core/database/base/OBException.h"

#include "core/database/base/OBCommon.h"

namespace kord {

namespace {

std::string IncompatibleVersionMessage(const TVersion& databaseVersion, const TVersion& requiredVersion) {
    std::string message = OBErrorStrings[ecIncompatibleDatabaseVersion];
    if (TModuleVersionInfo::CompareVersions(databaseVersion, requiredVersion) < 0)
        message +=
            ": database must be upgraded to version " + TModuleVersionInfo::VersionToString(requiredVersion);
    else if (TModuleVersionInfo::CompareVersions(databaseVersion, IgnoreDatabaseVersion) > 0)
        message +=
            ": software must be upgraded to version " + TModuleVersionInfo::VersionToString(databaseVersion);
    return message;
}

} // namespace

TOBIncompatibleDatabaseVersionException::TOBIncompatibleDatabaseVersionException(
    const TVersion& databaseVersion, const TVersion& requiredVersion)
    : TOBException(ecIncompatibleDatabaseVersion,
                   IncompatibleVersionMessage(databaseVersion, requiredVersion)),
      FDatabaseVersion(databaseVersion), FRequiredVersion(requiredVersion) {}

} // namespace kord
