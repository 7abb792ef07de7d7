#pragma once
// A small persistent class shared by the storage tests and the client program they start.
#include "core/database/objects/OBPersistent.h"

#include <string>

namespace kord::test {

inline int32_t _StoredItem = -1, _StoredItem_Name = -1, _StoredItem_Number = -1, _StoredItem_Partner = -1;

class TStoredItem : public TOBPersistent {
public:
    static void InitMetadata() {
        RegisterClass<TStoredItem, TOBPersistent>(_StoredItem, "TStoredItem")
            .String(_StoredItem_Name, &TStoredItem::FName, "FName")
            .Integer(_StoredItem_Number, &TStoredItem::FNumber, "FNumber")
            .Object(_StoredItem_Partner, &TStoredItem::FPartner, "FPartner");
    }
    void SetNumber(int32_t value) { SetField(_StoredItem_Number, FNumber, value); }
    void SetPartner(TStoredItem* value) { SetField(_StoredItem_Partner, FPartner, value); }
    std::string FName;
    int32_t FNumber = 0;
    TStoredItem* FPartner = nullptr;
};

inline TAutoInitMetadata<TStoredItem> StoredItemMetadata;

} // namespace kord::test
