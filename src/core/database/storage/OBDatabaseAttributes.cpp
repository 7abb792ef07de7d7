/*
 * Keeps the stored record that describes one database and ties its lifetime to the database object
 * behind its storage. The fields are registered under the ids held in the globals below, which
 * start at -1. The construction and destruction hooks find the database object through the storage
 * and tell it when a loaded record appears or when a record goes away. Two helpers supply a local
 * timestamp and random GUID text.
 */
#include "core/database/storage/OBDatabaseAttributes.h"

#include "core/database/base/OBException.h"
#include "core/database/storage/OBDatabase.h"
#include "core/database/storage/SqlQuerySite.h"

#include <openssl/rand.h>

#include <cstdio>
#include <ctime>

namespace kord {

int32_t _OBDatabaseAttributes = -1;
int32_t _OBDatabaseAttributes_Enabled = -1;
int32_t _OBDatabaseAttributes_Name = -1;
int32_t _OBDatabaseAttributes_Version = -1;
int32_t _OBDatabaseAttributes_Caption = -1;
int32_t _OBDatabaseAttributes_CreationTime = -1;
int32_t _OBDatabaseAttributes_DatabaseGuid = -1;

static TAutoInitMetadata<TOBDatabaseAttributes> DatabaseAttributesMetadata;

double CurrentDateTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    constexpr double UnixEpochDays = 25569.0; // 1970-01-01 counted from 1899-12-30
    // Adding the UTC offset first makes the whole part the local day and the fraction the local
    // time of day. Noon on 1970-01-02 local time gives 25569 + 129600 / 86400 = 25570.5.
    return UnixEpochDays + static_cast<double>(now + local.tm_gmtoff) / 86400.0;
}

void TOBDatabaseAttributes::InitMetadata() {
    RegisterClass<TOBDatabaseAttributes, TOBPersistent>(_OBDatabaseAttributes, "TOBDatabaseAttributes")
        .Boolean(_OBDatabaseAttributes_Enabled, &TOBDatabaseAttributes::FEnabled, "FEnabled")
        .String(_OBDatabaseAttributes_Name, &TOBDatabaseAttributes::FName, "FName")
        .String(_OBDatabaseAttributes_Version, &TOBDatabaseAttributes::FVersion, "FVersion")
        .String(_OBDatabaseAttributes_Caption, &TOBDatabaseAttributes::FCaption, "FCaption")
        .DateTime(_OBDatabaseAttributes_CreationTime, &TOBDatabaseAttributes::FCreationTime, "FCreationTime")
        .String(_OBDatabaseAttributes_DatabaseGuid, &TOBDatabaseAttributes::FDatabaseGuid, "FDatabaseGuid")
        .LoadOnDemandOnly();
}

TOBDatabaseAttributes* TOBDatabaseAttributes::Create(TOBStorage* storage) {
    return New<TOBDatabaseAttributes>(storage, [](TOBDatabaseAttributes& attributes) {
        attributes.FEnabled = true;
        attributes.FCreationTime = CurrentDateTime();
    });
}

namespace {

// Gives null for a null storage as well as for one that is no query site, so detached attributes
// notify nobody.
TOBDatabase* DatabaseOf(TOBStorage* storage) {
    auto* ado = dynamic_cast<ISqlQuerySite*>(storage);
    return ado ? ado->FindDatabase() : nullptr;
}

} // namespace

void TOBDatabaseAttributes::AfterConstruction() {
    // Read before the base hook runs, so the test does not depend on what that hook does to the
    // state.
    const bool fromDatabase = GetState() == osLoading;
    TOBPersistent::AfterConstruction();
    if (!fromDatabase) return;
    if (TOBDatabase* database = DatabaseOf(GetStorage())) database->AttributesLoaded(this);
}

void TOBDatabaseAttributes::BeforeDestruction() {
    // Deleted by another client or by a rollback (the state is set first), or deleted here.
    const bool fromDatabase = GetState() == osDestruction;
    // Taken before the base hook, so finding the database does not rely on the object still having
    // its storage afterwards.
    TOBStorage* storage = GetStorage();
    TOBPersistent::BeforeDestruction();
    // Unlike construction, destruction is reported in both cases, and the flag tells the database
    // which one it is.
    if (TOBDatabase* database = DatabaseOf(storage)) database->AttributesDestroyed(this, fromDatabase);
}

std::string TOBDatabaseAttributes::GenerateDatabaseGuid() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof(bytes)) != 1) throw Exception("Cannot generate a database GUID");
    // The low four bits stay random: 0xA7 becomes 0x47, so the third group starts with 4.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40); // version 4
    // Six bits stay random: 0xF3 becomes 0xB3, so the fourth group starts with 8, 9, A or B.
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80); // variant 1
    // 32 hex digits, 4 hyphens, 2 braces and the terminating zero.
    char text[39];
    std::snprintf(text, sizeof(text),
                  "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9],
                  bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

} // namespace kord
