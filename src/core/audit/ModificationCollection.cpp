#include "core/audit/ModificationCollection.h"

#include "core/audit/Modification.h"
#include "core/database/OBClient.h"
#include "core/database/objects/OBShortSet.h"
#include "core/database/schema/Metadata.h"
#include "core/database/sql/SqlCommandHelpers.h"
#include "core/database/sql/SqlTransaction.h"
#include "core/database/storage/OBADOStorage.h"
#include "core/database/storage/OBDatabase.h"
#include "core/model/ModelSet.h"
#include "core/model/ObjectEnumerator.h"
#include "core/settings/User.h"
#include "rtl/Exception.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace kord {

TModificationCollection ModificationCollection;

namespace {

// Ids bound per statement at most, so long lists stay far below the engines' parameter limits.
constexpr size_t IdsPerStatement = 500;

TOBADOStorage& DatabaseStorage(TOBStorage* storage) {
    auto* database = dynamic_cast<TOBADOStorage*>(storage);
    if (!database) throw EInvalidOperation(SEnumeratorNeedsDatabase);
    return *database;
}

// Entries of the history, narrowed by fixed conditions.
class TModificationEnumerator final : public IModificationEnumerator, private TObjectEnumerator {
public:
    TModificationEnumerator(TOBStorage& storage, std::vector<TSqlCondition> conditions,
                            const TInterval& interval)
        : TObjectEnumerator(storage, _Modification, _Modification_DateTime),
          FConditions(std::move(conditions)) {
        // Every record is saved from the main database, which keeps it also before the first event
        // log part exists and after the part it was copied into is dropped.
        SetFromMainDatabase(true);
        SetInterval(interval);
    }

    bool MoveNext() override { return TObjectEnumerator::MoveNext(); }
    TModification* GetCurrent() const override { return GetCurrentAs<TModification>(); }
    int32_t GetEstimatedCount() const override { return TObjectEnumerator::GetEstimatedCount(); }
    void Reset() override {
        TObjectEnumerator::Reset();
        for (const auto& condition : FConditions)
            Where(condition);
    }

private:
    std::vector<TSqlCondition> FConditions;
};

bool IsStoredAsItIs(const TOBSet& set) {
    return !set.GetObjectId().IsTemporary() && !set.GetCurrentModification() && set.GetStorage() &&
           dynamic_cast<const TOBShortSet*>(&set);
}

TObjectIdDynArray MemberIds(const TOBSet& set) {
    TObjectIdDynArray ids;
    ids.reserve(static_cast<size_t>(set.GetCount()));
    for (int32_t i = 0; i < set.GetCount(); ++i)
        if (const TOBPersistent* item = set.GetItems(i)) ids.push_back(item->GetObjectId());
    return ids;
}

// The column holds a member of the set: a stored set as the database has it (joined through its
// items), any other by the ids of its members.
TSqlCondition MemberCondition(TSqlColumnRef column, const TOBSet& set) {
    if (IsStoredAsItIs(set))
        return TSqlCondition::InFieldItems(
            column, _OBShortSet_Items, TSqlColumnRef::Item(),
            TSqlCondition::Compare(TSqlColumnRef::Owner(), soEqual, TSqlValue(set.GetObjectId().Value)));
    return TSqlCondition::In(column, MemberIds(set));
}

bool IsEmpty(const TOBSet* set) {
    return !set || set->GetCount() == 0;
}

// Runs a statement in the main database and in every database part (the history is kept in each),
// under the storage's lock and the database write lock, in the connection's transaction when one is
// open, else in a write transaction of its own. text names the tables of the part it is given.
template <class MakeText>
void ExecuteInEveryPart(TOBADOStorage& storage, MakeText&& makeText, const TSqlParams& params) {
    std::vector<const TMetadata*> parts{&storage.GetMainMetadata()};
    const auto additional = storage.GetDatabase().GetAdditionalPartsMetadata(false);
    parts.insert(parts.end(), additional.begin(), additional.end());
    std::lock_guard storageLock(storage);
    TSqlConnection& connection = storage.GetConnection();
    auto transaction = TSqlTransaction::UnlessOpen(connection, tmWrite);
    storage.GetLocker().LockForWrite();
    for (const TMetadata* part : parts) {
        const std::string text = makeText(*part);
        ExecuteCommand(text, params, [&] { return connection.Execute(text, params); });
    }
    transaction.Commit();
}

// Calls run with the ids a bounded number at a time.
template <class Run>
void ForEachBatch(const TObjectIdDynArray& ids, Run&& run) {
    for (size_t first = 0; first < ids.size(); first += IdsPerStatement)
        run(TObjectIdDynArray(ids.begin() + static_cast<ptrdiff_t>(first),
                              ids.begin() +
                                  static_cast<ptrdiff_t>(std::min(ids.size(), first + IdsPerStatement))));
}

// UPDATE Modification SET User = NULL WHERE User IN (ids), in the main database and every part.
void ClearUsers(TOBADOStorage& storage, const TObjectIdDynArray& ids) {
    const std::string column = QuoteIdentifier(TMetadata::GetColumnNameForField(_Modification_User));
    ForEachBatch(ids, [&](const TObjectIdDynArray& batch) {
        TSqlParams params;
        std::string placeholders;
        for (TObjectId id : batch) {
            params.emplace_back(id.Value);
            placeholders += (placeholders.empty() ? "$" : ", $") + std::to_string(params.size());
        }
        ExecuteInEveryPart(
            storage,
            [&](const TMetadata& part) {
                return "UPDATE " + part.GetTableNameForClass(_Modification) + " SET " + column +
                       " = NULL WHERE " + column + " IN (" + placeholders + ")";
            },
            params);
    });
}

TObjectId StoredTarget(const TModification& record) {
    return record.GetTarget() ? record.GetTarget()->GetObjectId() : TObjectId();
}

// The name of each id: a live object's own, else the id's text (the storage clears a deleted
// object's fields, its name included, and keeps its id retired); empty for no id.
std::vector<std::string> StoredObjectNames(TOBADOStorage& storage, const TObjectIdDynArray& ids) {
    std::vector<std::string> names(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
        if (ids[i].IsEmpty()) continue;
        auto* named = dynamic_cast<TModelObject*>(storage.FindObject(ids[i]));
        names[i] = named ? named->GetName() : ObjectIdToStr(ids[i]);
    }
    return names;
}

} // namespace

std::unique_ptr<IModificationEnumerator> TModificationCollection::Select(TOBStorage& storage, TOBSet* objects,
                                                                         TOBSet* types, TOBSet* users,
                                                                         const TInterval& interval) {
    std::vector<TSqlCondition> conditions;
    if (!IsEmpty(objects))
        conditions.push_back(TSqlCondition::InFieldItems(TSqlColumnRef::ObjectId(),
                                                         _Modification_LinkedObjects, TSqlColumnRef::Owner(),
                                                         MemberCondition(TSqlColumnRef::Item(), *objects)));
    if (!IsEmpty(users))
        conditions.push_back(MemberCondition(TSqlColumnRef::Field(_Modification_User), *users));
    if (!IsEmpty(types))
        conditions.push_back(MemberCondition(TSqlColumnRef::Field(_Modification_ModificationType), *types));
    return std::make_unique<TModificationEnumerator>(storage, std::move(conditions), interval);
}

std::unique_ptr<IModificationEnumerator>
TModificationCollection::Select(TOBSet* objects, TOBSet* types, TOBSet* users, const TInterval& interval) {
    return Select(DatabaseClient().GetStorage(), objects, types, users, interval);
}

void TModificationCollection::DeleteAllReferences(TOBPersistent& object) {
    TOBADOStorage& storage = DatabaseStorage(object.GetStorage());
    // Nothing stored can refer to an object that was never saved.
    if (object.GetObjectId().IsTemporary()) return;
    if (dynamic_cast<TUser*>(&object)) ClearUsers(storage, {object.GetObjectId()});
}

void TModificationCollection::DeleteAllReferencesToObjects(TOBSet& set) {
    if (set.GetCount() == 0) return;
    TOBADOStorage& storage = DatabaseStorage(set.GetStorage());
    TObjectIdDynArray users;
    for (int32_t i = 0; i < set.GetCount(); ++i) {
        const TOBPersistent* item = set.GetItems(i);
        if (item && !item->GetObjectId().IsTemporary() && dynamic_cast<const TUser*>(item))
            users.push_back(item->GetObjectId());
    }
    if (!users.empty()) ClearUsers(storage, users);
}

void TModificationCollection::DeleteAllReferencesToUsers(TOBStorage& storage,
                                                         const std::vector<int64_t>& userIds) {
    TObjectIdDynArray users;
    for (const int64_t id : userIds)
        if (!TObjectId(id).IsTemporary()) users.push_back(TObjectId(id));
    if (!users.empty()) ClearUsers(DatabaseStorage(&storage), users);
}

std::string TModificationCollection::GetTargetName(const TModification& record) {
    TOBADOStorage& storage = DatabaseStorage(record.GetStorage());
    if (record.GetObjectId().IsTemporary()) return StoredObjectNames(storage, {StoredTarget(record)})[0];
    std::lock_guard storageLock(storage);
    const TMetadata& main = storage.GetMainMetadata();
    auto row = storage.GetConnection().Query(
        "SELECT " + QuoteIdentifier(TMetadata::GetColumnNameForField(_Modification_Target)) + " FROM " +
            main.GetTableNameForClass(_Modification) + " WHERE " + QuoteIdentifier("ObjectId") + " = $1",
        {record.GetObjectId().Value});
    const TObjectId target = row->Next() && !row->IsNull(0) ? TObjectId(row->GetInt64(0)) : TObjectId();
    row.reset();
    return StoredObjectNames(storage, {target})[0];
}

std::vector<std::string> TModificationCollection::GetLinkedObjectNames(const TModification& record) {
    TOBADOStorage& storage = DatabaseStorage(record.GetStorage());
    TObjectIdDynArray ids;
    if (record.GetObjectId().IsTemporary()) {
        for (const TOBPersistent* linked : record.GetLinkedObjects())
            ids.push_back(linked ? linked->GetObjectId() : TObjectId());
        return StoredObjectNames(storage, ids);
    }
    std::lock_guard storageLock(storage);
    const TMetadata& main = storage.GetMainMetadata();
    auto rows = storage.GetConnection().Query(
        "SELECT " + QuoteIdentifier("Item") + " FROM " +
            main.GetTableNameForComplexField(_Modification_LinkedObjects) + " WHERE " +
            QuoteIdentifier("Owner") + " = $1 ORDER BY " + QuoteIdentifier("Index"),
        {record.GetObjectId().Value});
    while (rows->Next())
        ids.push_back(rows->IsNull(0) ? TObjectId() : TObjectId(rows->GetInt64(0)));
    rows.reset();
    return StoredObjectNames(storage, ids);
}

} // namespace kord
