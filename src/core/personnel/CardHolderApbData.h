#pragma once
// A cardholder's user number in one controller's antipassback table, kept by the driver that keeps
// the table. Not a model object: no name, no announcements. Read from the database on demand.
#include "core/database/objects/OBPersistent.h"
#include "core/model/ObjectEnumerator.h"

#include <memory>
#include <optional>
#include <vector>

namespace kord {

class TCardHolder;
class TController;
class TOBStorage;

extern int32_t _CardHolderApbData;
extern int32_t _CardHolderApbData_CardHolder;
extern int32_t _CardHolderApbData_Controller;
extern int32_t _CardHolderApbData_UserId;

class TCardHolderApbDataEnumerator;

// A stored record's number without the record: its id, its cardholder's id (empty for none) and the
// user number.
struct TCardHolderApbNumber {
    TObjectId Id;
    TObjectId CardHolder;
    int32_t UserId = 0;
};

class TCardHolderApbData : public TOBPersistent {
public:
    static void InitMetadata();
    static TCardHolderApbData* Create(TOBStorage* storage);
    // The stored records of the holder, of the controller, of both or (neither given) every record,
    // read from the database.
    static std::unique_ptr<TCardHolderApbDataEnumerator>
    Select(TOBStorage& storage, const TCardHolder* holder, const TController* controller);
    // The numbers of the controller's stored records in the order of their ids, as Select gives the
    // records (a record in memory as it is there), without making an object of each.
    static std::vector<TCardHolderApbNumber> ReadNumbers(TOBStorage& storage, const TController* controller);
    // The stored records of any of the cardholders, in one query.
    static std::unique_ptr<TCardHolderApbDataEnumerator>
    SelectForCardHolders(TOBStorage& storage, const std::vector<TCardHolder*>& holders);

    TCardHolder* GetCardHolder() const { return FCardHolder; }
    void SetCardHolder(TCardHolder* holder);
    // The controller whose table holds the number.
    TController* GetController() const { return FController; }
    void SetController(TController* controller);
    int32_t GetUserId() const { return FUserId; }
    void SetUserId(int32_t userId);

private:
    TCardHolder* FCardHolder = nullptr;
    TController* FController = nullptr;
    int32_t FUserId = 0;
};

// What TCardHolderApbData::Select answers: the current item is the record.
class TCardHolderApbDataEnumerator : public TObjectEnumerator {
public:
    TCardHolderApbDataEnumerator(TOBStorage& storage, const TCardHolder* holder,
                                 const TController* controller);
    TCardHolderApbDataEnumerator(TOBStorage& storage, const std::vector<TCardHolder*>& holders);
    TCardHolderApbData* GetCurrentData() const { return GetCurrentAs<TCardHolderApbData>(); }
    void Reset() override;

private:
    TObjectId FCardHolderId;
    TObjectId FControllerId;
    std::optional<TObjectIdDynArray> FCardHolderIds;
};

} // namespace kord
