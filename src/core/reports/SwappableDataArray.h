#pragma once
// The rows of a report: an ordered list of byte records of any size. The object is persistent (it has
// an id and takes part in transactions), but its records live in a file of this computer, one per
// object, written when a transaction that changed them commits and read back on first use; another
// computer sees the report without rows until it makes it there.
//
// Records are packed into one byte area and addressed through an item table, so that inserting and
// sorting move 8-byte entries only; both grow geometrically while a report is made.
#include "core/database/objects/OBPersistent.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kord {

extern int32_t _SwappableDataArray;

class TSwappableDataArray : public TOBPersistent {
public:
    static void InitMetadata();
    // A new, empty store (loaded: it has no file to read).
    static TSwappableDataArray* Create(TOBStorage* storage);

    int32_t GetCount();
    // The record's bytes; valid until the next Add, Insert or Clear. Indexes are 0..count-1.
    uint8_t* GetItemData(int32_t index);
    int32_t GetItemSize(int32_t index);
    // Appends a record of the size and answers its bytes (zeroed) for the caller to fill.
    uint8_t* Add(int32_t size);
    // Add, then the record is moved to the index, which is held within 0..count.
    uint8_t* Insert(int32_t size, int32_t index);
    void Swap(int32_t i, int32_t j);
    // Puts the records in the order given: place i takes the record that was at order[i]. The order must
    // name every record once.
    void Reorder(const std::vector<int32_t>& order);
    // Keeps the room the records took, for the records that follow.
    void Clear();

    // Counted brackets: the first opening marks the store changed in the transaction, the last closing
    // tells the owner.
    void BeginUpdate();
    void EndUpdate();
    void BeginSwap();
    void EndSwap();

    void SetOnChange(std::function<void(TSwappableDataArray&)> handler) { FOnChange = std::move(handler); }

    // The folder of the files of this store's database, and this store's file; empty for a storage
    // without a database.
    std::filesystem::path GetExternalDataDirectory() const;
    std::filesystem::path GetExternalDataFileName() const;
    // Reads the file; a missing one is an empty store, an unreadable one too (traced).
    void LoadExternalData();
    // Writes the records, or deletes the file when there are none; a failure is traced and the records
    // stay in memory.
    void SaveExternalData();

    void TransactionFinished(bool success) override;
    void ObjectChanged() override;

    // The file's first bytes and its format version.
    static constexpr char FileSignature[8] = {'K', 'o', 'r', 'd', 'R', 'o', 'w', 's'};
    static constexpr uint32_t FileVersion = 1;

protected:
    void AfterConstruction() override;

private:
    struct TItem {
        int32_t Offset;
        int32_t Size;
    };

    void PrepareExternalData();
    void InternalClear();
    void CheckIndex(int32_t index) const;
    void MarkChanged();
    void DoChange();
    // The identity of the storage's database; empty without one.
    std::string GetDatabaseIdentity() const;

    std::vector<TItem> FItems;
    std::vector<uint8_t> FData;
    bool FLoaded = false;
    int32_t FUpdateDepth = 0;
    int32_t FSwapDepth = 0;
    std::function<void(TSwappableDataArray&)> FOnChange;
};

} // namespace kord
