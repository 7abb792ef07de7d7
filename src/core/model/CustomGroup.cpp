/*
 * Stores named groups as persistent objects and looks them up by name through a database
 * enumerator. Provide joins Find and Create, so asking for a known name gives the stored group
 * instead of a second one.
 */
#include "core/model/CustomGroup.h"

#include "core/model/ObjectEnumerator.h"

namespace kord {

int32_t _CustomGroup = -1;
int32_t _CustomGroup_Name = -1;

namespace {

// The stored groups of one name.
class TGroupByNameEnumerator : public TObjectEnumerator {
public:
    // The name is taken by value and kept, since Reset needs it again after the constructor's
    // argument is gone.
    TGroupByNameEnumerator(TOBStorage& storage, std::string name)
        : TObjectEnumerator(storage, _CustomGroup), FName(std::move(name)) {}

    void Reset() override {
        TObjectEnumerator::Reset();
        // Added after the base Reset, so the name condition applies again on each new pass.
        Where(TSqlCondition::Field(_CustomGroup_Name, soEqual, TSqlValue(FName)));
    }

private:
    std::string FName;
};

} // namespace

static TAutoInitMetadata<TCustomGroup> CustomGroupMetadata;

void TCustomGroup::InitMetadata() {
    RegisterClass<TCustomGroup, TOBPersistent>(_CustomGroup, "TCustomGroup")
        .String(_CustomGroup_Name, &TCustomGroup::FName, "FName");
}

TCustomGroup* TCustomGroup::Create(TOBStorage& storage, const std::string& name) {
    return New<TCustomGroup>(&storage, [&](TCustomGroup& group) { group.FName = name; });
}

TCustomGroup* TCustomGroup::Find(TOBStorage& storage, const std::string& name) {
    TGroupByNameEnumerator groups(storage, name);
    groups.SetSuppressUse(true);
    // Takes the first match and ignores further groups of that name; null tells Provide to create
    // one.
    return groups.MoveNext() ? groups.GetCurrentAs<TCustomGroup>() : nullptr;
}

TCustomGroup* TCustomGroup::Provide(TOBStorage& storage, const std::string& name) {
    if (TCustomGroup* group = Find(storage, name)) return group;
    return Create(storage, name);
}

std::unique_ptr<TObjectEnumerator> TCustomGroup::Enumerate(TOBStorage& storage) {
    // The caller owns the enumerator, which has no name condition.
    auto groups = std::make_unique<TObjectEnumerator>(storage, _CustomGroup);
    groups->SetSuppressUse(true);
    return groups;
}

void TCustomGroup::SetName(const std::string& name) {
    SetField(_CustomGroup_Name, FName, name);
}

} // namespace kord
