#pragma once
// The record of one database (the main one or an additional part), kept in the main database: whether
// it takes part in queries, its name, the software version that last opened it, a caption, when it was
// made, and the GUID of the main database. Loaded only on demand (the database object reads them).
// Attributes that arrive from the database (another client made a part) open their part, and
// attributes that are deleted close it, through the storage's database object.
#include "core/database/objects/OBPersistent.h"

#include <string>

namespace kord {

extern int32_t _OBDatabaseAttributes;
extern int32_t _OBDatabaseAttributes_Enabled;
extern int32_t _OBDatabaseAttributes_Name;
extern int32_t _OBDatabaseAttributes_Version;
extern int32_t _OBDatabaseAttributes_Caption;
extern int32_t _OBDatabaseAttributes_CreationTime;
extern int32_t _OBDatabaseAttributes_DatabaseGuid;

// The current local time as a date-time (days since 1899-12-30).
double CurrentDateTime();

class TOBDatabaseAttributes : public TOBPersistent {
public:
    static void InitMetadata();
    // New attributes in the storage (none: not stored): enabled, made now.
    static TOBDatabaseAttributes* Create(TOBStorage* storage);
    // A new GUID as text: braces around upper-case hex groups 8-4-4-4-12.
    static std::string GenerateDatabaseGuid();

    bool GetEnabled() const { return FEnabled; }
    const std::string& GetName() const { return FName; }
    const std::string& GetVersion() const { return FVersion; }
    const std::string& GetCaption() const { return FCaption; }
    double GetCreationTime() const { return FCreationTime; }
    const std::string& GetDatabaseGuid() const { return FDatabaseGuid; }

    void SetEnabled(bool value) { SetField(_OBDatabaseAttributes_Enabled, FEnabled, value); }
    void SetName(const std::string& value) { SetField(_OBDatabaseAttributes_Name, FName, value); }
    void SetVersion(const std::string& value) { SetField(_OBDatabaseAttributes_Version, FVersion, value); }
    void SetCaption(const std::string& value) { SetField(_OBDatabaseAttributes_Caption, FCaption, value); }
    void SetCreationTime(double value) { SetField(_OBDatabaseAttributes_CreationTime, FCreationTime, value); }
    void SetDatabaseGuid(const std::string& value) {
        SetField(_OBDatabaseAttributes_DatabaseGuid, FDatabaseGuid, value);
    }

protected:
    void AfterConstruction() override;
    void BeforeDestruction() override;

private:
    bool FEnabled = true;
    std::string FName;
    std::string FVersion;
    std::string FCaption;
    double FCreationTime = 0;
    std::string FDatabaseGuid;
};

} // namespace kord
