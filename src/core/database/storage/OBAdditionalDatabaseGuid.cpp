/*
 * Describes to the persistence layer a class of two strings, a part name and a GUID, whose rows
 * live in the database parts, and makes new records of it.
 */
#include "core/database/storage/OBAdditionalDatabaseGuid.h"

namespace kord {

int32_t _OBAdditionalDatabaseGuid = -1;
int32_t _OBAdditionalDatabaseGuid_Name = -1;
int32_t _OBAdditionalDatabaseGuid_DatabaseGuid = -1;

static TAutoInitMetadata<TOBAdditionalDatabaseGuid> AdditionalDatabaseGuidMetadata;

void TOBAdditionalDatabaseGuid::InitMetadata() {
    RegisterClass<TOBAdditionalDatabaseGuid, TOBPersistent>(_OBAdditionalDatabaseGuid,
                                                            "TOBAdditionalDatabaseGuid")
        .String(_OBAdditionalDatabaseGuid_Name, &TOBAdditionalDatabaseGuid::FName, "FName")
        .String(_OBAdditionalDatabaseGuid_DatabaseGuid, &TOBAdditionalDatabaseGuid::FDatabaseGuid,
                "FDatabaseGuid")
        .InDatabaseParts();
}

// Fills in the name alone: the GUID of a new record stays empty until the caller sets it with
// SetDatabaseGuid.
TOBAdditionalDatabaseGuid* TOBAdditionalDatabaseGuid::Create(TOBStorage* storage, const std::string& name) {
    return New<TOBAdditionalDatabaseGuid>(storage,
                                          [&](TOBAdditionalDatabaseGuid& guid) { guid.FName = name; });
}

} // namespace kord
