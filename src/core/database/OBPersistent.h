#pragma once
// The base of every object that lives in the database: its identity and class.
#include "core/database/ClassDefinitions.h"
#include "rtl/Object.h"

namespace kord {

class TOBPersistent : public TObject {
public:
    // The root class registers nothing: its class id stays -1.
    static void InitMetadata() {}

    TObjectId GetObjectId() const { return FObjectId; }
    int32_t GetClassId() const { return FClassId; }

protected:
    TOBPersistent() = default;
    // Binds the instance to the registered record of its dynamic class.
    void BindClass() { FClassId = GetItemClassIndex(typeid(*this)); }

    TObjectId FObjectId;
    int32_t FClassId = -1;
};

} // namespace kord
