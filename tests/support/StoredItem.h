#pragma once
// A small persistent class shared by the storage tests and the client program they start.
#include "core/database/objects/OBPersistent.h"

#include <atomic>
#include <functional>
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
    // The number as the last applied change list left it, readable from any thread: tests wait on it
    // without taking the storage's lock (which would run pending notification work itself).
    void FieldChanged(int32_t fieldId) override {
        if (fieldId != _StoredItem_Number) return;
        AppliedNumber = FNumber;
        if (NumberApplied) NumberApplied(*this);
    }
    // Called where the number is applied, from that thread (a benchmark's program times what it sees);
    // set before any item exists.
    static inline std::function<void(TStoredItem&)> NumberApplied;
    std::atomic<int32_t> AppliedNumber{0};
    void SetPartner(TStoredItem* value) { SetField(_StoredItem_Partner, FPartner, value); }
    std::string FName;
    int32_t FNumber = 0;
    TStoredItem* FPartner = nullptr;
};

inline TAutoInitMetadata<TStoredItem> StoredItemMetadata;

} // namespace kord::test
