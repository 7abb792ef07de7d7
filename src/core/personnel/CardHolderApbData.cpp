#include "core/personnel/CardHolderApbData.h"

#include "core/hardware/Controller.h"
#include "core/personnel/CardHolder.h"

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

std::unique_ptr<TCardHolderApbDataEnumerator>
TCardHolderApbData::SelectForCardHolders(TOBStorage& storage, const std::vector<TCardHolder*>& holders) {
    return std::make_unique<TCardHolderApbDataEnumerator>(storage, holders);
}

} // namespace kord
