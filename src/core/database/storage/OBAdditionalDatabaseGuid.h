#pragma once
// The GUID of the main database that an additional database part belongs to, kept in that part.
#include "core/database/objects/OBPersistent.h"

#include <string>

namespace kord {

extern int32_t _OBAdditionalDatabaseGuid;
extern int32_t _OBAdditionalDatabaseGuid_Name;
extern int32_t _OBAdditionalDatabaseGuid_DatabaseGuid;

class TOBAdditionalDatabaseGuid : public TOBPersistent {
public:
    static void InitMetadata();
    // A new record for the part of the name.
    static TOBAdditionalDatabaseGuid* Create(TOBStorage* storage, const std::string& name);

    const std::string& GetName() const { return FName; }
    const std::string& GetDatabaseGuid() const { return FDatabaseGuid; }
    void SetName(const std::string& value) { SetField(_OBAdditionalDatabaseGuid_Name, FName, value); }
    void SetDatabaseGuid(const std::string& value) {
        SetField(_OBAdditionalDatabaseGuid_DatabaseGuid, FDatabaseGuid, value);
    }

private:
    std::string FName;
    std::string FDatabaseGuid;
};

} // namespace kord
