#pragma once
// Persisted pictures: a cardholder's photo is one, referred to by its object id. Only what the
// cardholders need of them: the picture's bytes, as the file it was read from held them.
#include "core/database/objects/OBPersistent.h"

#include <cstdint>
#include <vector>

namespace kord {

extern int32_t _PersistentGraphic;
extern int32_t _PersistentGraphic_Data;
extern int32_t _PersistentBitmap;

class TPersistentGraphic : public TOBPersistent {
public:
    static void InitMetadata();
    // A picture in the storage.
    template <class T = TPersistentGraphic>
    static T* Create(TOBStorage* storage, std::vector<uint8_t> data) {
        return New<T>(storage, [&](T& picture) { picture.FData = std::move(data); });
    }

    const std::vector<uint8_t>& GetData() const { return FData; }
    void SetData(std::vector<uint8_t> data) { SetField(_PersistentGraphic_Data, FData, std::move(data)); }

private:
    std::vector<uint8_t> FData;
};

class TPersistentBitmap : public TPersistentGraphic {
public:
    static void InitMetadata();
};

} // namespace kord
