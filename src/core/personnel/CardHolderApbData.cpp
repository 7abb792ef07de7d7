#include "core/personnel/CardHolderApbData.h"

#include "core/database/storage/OBADOQuery.h"
#include "core/database/storage/OBADOStorage.h"
#include "core/hardware/Controller.h"
#include "core/model/ObjectEnumerator.h"
#include "core/personnel/CardHolder.h"
#include "rtl/Exception.h"

#include <algorithm>
#include <mutex>

namespace kord {

int32_t _CardHolderApbData = -1;
int32_t _CardHolderApbData_CardHolder = -1;
int32_t _CardHolderApbData_Controller = -1;
int32_t _CardHolderApbData_UserId = -1;

void TCardHolderApbData::InitMetadata() {
    RegisterClass<TCardHolderApbData, TOBPersistent>(_CardHolderApbData, "TCardHolderApbData")
        .Object<TCardHolder>(_CardHolderApbData_CardHolder, &TCardHolderApbData::FCardHolder, "FCardHolder")
        .Object<TController>(_CardHolderApbData_Controller, &TCardHolderApbData::FController, "FController")
        .Integer(_CardHolderApbData_UserId, &TCardHolderApbData::FUserId, "FUserId");
}

TCardHolderApbData* TCardHolderApbData::Create(TOBStorage* storage) {
    return New<TCardHolderApbData>(storage);
}

void TCardHolderApbData::SetCardHolder(TCardHolder* holder) {
    SetField(_CardHolderApbData_CardHolder, FCardHolder, holder);
}

void TCardHolderApbData::SetController(TController* controller) {
    SetField(_CardHolderApbData_Controller, FController, controller);
}

void TCardHolderApbData::SetUserId(int32_t userId) {
    SetField(_CardHolderApbData_UserId, FUserId, userId);
}

TCardHolderApbDataEnumerator::TCardHolderApbDataEnumerator(TOBStorage& storage, const TCardHolder* holder,
                                                           const TController* controller)
    : TObjectEnumerator(storage, (TCardHolderApbData::InitMetadata(), _CardHolderApbData)),
      FCardHolderId(TOBPersistent::GetPersistentObjectId(holder)),
      FControllerId(TOBPersistent::GetPersistentObjectId(controller)) {}

TCardHolderApbDataEnumerator::TCardHolderApbDataEnumerator(TOBStorage& storage,
                                                           const std::vector<TCardHolder*>& holders)
    : TCardHolderApbDataEnumerator(storage, nullptr, nullptr) {
    FCardHolderIds.emplace();
    for (const TCardHolder* holder : holders)
        FCardHolderIds->push_back(TOBPersistent::GetPersistentObjectId(holder));
}

void TCardHolderApbDataEnumerator::Reset() {
    TObjectEnumerator::Reset();
    if (FCardHolderIds)
        Where(TSqlCondition::In(TSqlColumnRef::Field(_CardHolderApbData_CardHolder), *FCardHolderIds));
    if (FCardHolderId != EmptyObjectId)
        Where(TSqlCondition::Field(_CardHolderApbData_CardHolder, soEqual, TSqlValue(FCardHolderId.Value)));
    if (FControllerId != EmptyObjectId)
        Where(TSqlCondition::Field(_CardHolderApbData_Controller, soEqual, TSqlValue(FControllerId.Value)));
}

std::unique_ptr<TCardHolderApbDataEnumerator>
TCardHolderApbData::Select(TOBStorage& storage, const TCardHolder* holder, const TController* controller) {
    return std::make_unique<TCardHolderApbDataEnumerator>(storage, holder, controller);
}

namespace {

// Id, cardholder and user number of a controller's records. Unordered: ordered by id, the engine would
// walk every object of the database in the order of ids to find the controller's.
class TApbNumbersQuery : public TOBADOQuery {
public:
    TApbNumbersQuery(TOBADOStorage& storage, TObjectId controller)
        : TOBADOQuery(storage.GetConnection(), storage.GetMainMetadata(), {}) {
        SetSelection(_CardHolderApbData,
                     {TSqlColumnRef::ObjectId(), TSqlColumnRef::Field(_CardHolderApbData_CardHolder),
                      TSqlColumnRef::Field(_CardHolderApbData_UserId)});
        Where(TSqlCondition::Field(_CardHolderApbData_Controller, soEqual, TSqlValue(controller.Value)));
    }
};

} // namespace

std::vector<TCardHolderApbNumber> TCardHolderApbData::ReadNumbers(TOBStorage& storage,
                                                                  const TController* controller) {
    auto* database = dynamic_cast<TOBADOStorage*>(&storage);
    if (!database) throw EInvalidOperation(SEnumeratorNeedsDatabase);
    InitMetadata();
    std::vector<TCardHolderApbNumber> numbers;
    std::lock_guard lock(*database);
    TApbNumbersQuery query(*database, GetPersistentObjectId(controller));
    for (query.Execute(); !query.IsEof(); query.MoveNext()) {
        const TSqlReader& row = query.GetRecordset();
        TCardHolderApbNumber& number = numbers.emplace_back();
        number.Id = TObjectId(row.GetInt64(0));
        // A record in memory may have changed in the transaction under way.
        if (const auto* record = dynamic_cast<const TCardHolderApbData*>(storage.FindObject(number.Id))) {
            number.CardHolder = GetPersistentObjectId(record->GetCardHolder());
            number.UserId = record->GetUserId();
            continue;
        }
        if (!row.IsNull(1)) number.CardHolder = TObjectId(row.GetInt64(1));
        number.UserId = row.IsNull(2) ? 0 : static_cast<int32_t>(row.GetInt64(2));
    }
    const auto byId = [](const TCardHolderApbNumber& a, const TCardHolderApbNumber& b) {
        return a.Id.Value < b.Id.Value;
    };
    // the engines mostly give them in that order already
    if (!std::is_sorted(numbers.begin(), numbers.end(), byId))
        std::sort(numbers.begin(), numbers.end(), byId);
    return numbers;
}

std::unique_ptr<TCardHolderApbDataEnumerator>
TCardHolderApbData::SelectForCardHolders(TOBStorage& storage, const std::vector<TCardHolder*>& holders) {
    return std::make_unique<TCardHolderApbDataEnumerator>(storage, holders);
}

} // namespace kord
