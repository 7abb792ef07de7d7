/*
 * Decides whether a change record falls under a modification type, and supplies the value and
 * wording of the resulting entry. CheckFilter tests the change, Store fetches text and ordinal
 * through the storing rule, and GetModificationText later puts the record's values into the type's
 * format. A type owns its filter and storing rule: they join its storage on creation and are
 * destroyed with it. The shared set ModificationTypes is provided during root initialization, and
 * Find looks up a type in a set by what it watches.
 */
#include "core/audit/ModificationType.h"

#include "core/audit/Modification.h"
#include "core/audit/ModificationFilter.h"
#include "core/audit/ModificationStoring.h"
#include "core/database/objects/OBModification.h"
#include "core/model/Root.h"

namespace kord {

int32_t _ModificationType = -1;
int32_t _ModificationType_Enabled = -1;
int32_t _ModificationType_ModifiedColumnId = -1;
int32_t _ModificationType_ModifiedTypeId = -1;
int32_t _ModificationType_ModificationTextFormat = -1;
int32_t _ModificationType_Filter = -1;
int32_t _ModificationType_Storing = -1;
int32_t _ModificationType_Code = -1;
int32_t _ModificationType_AlwaysEnabled = -1;
int32_t _ModificationTypeSet = -1;

// Null until InitializeModificationTypes has run, and null again after the second function of the
// root initialization below.
TModificationTypeSet* ModificationTypes = nullptr;

static TAutoInitMetadata<TModificationType> ModificationTypeMetadata;
static TAutoInitMetadata<TModificationTypeSet> ModificationTypeSetMetadata;
static TRootInitialization ModificationTypesInitialization(InitializeModificationTypes,
                                                           [] { ModificationTypes = nullptr; });

// Replaces %s, %d and %% in one pass: "%s: %d%%" with "Door" and 5 gives "Door: 5%". Inserted text
// is not scanned again, so a percent sign inside it stays literal. Any other pair, or a percent
// sign at the very end, is copied unchanged.
std::string FormatModificationText(const std::string& format, const std::string& text, int32_t ordinal) {
    std::string result;
    result.reserve(format.size() + text.size());
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            const char next = format[i + 1];
            if (next == 's' || next == 'd' || next == '%') {
                result += next == 's' ? text : next == 'd' ? std::to_string(ordinal) : std::string("%");
                // Skips the second character of the pair, so "%%d" gives "%d" and not a percent
                // sign followed by the ordinal.
                ++i;
                continue;
            }
        }
        result += format[i];
    }
    return result;
}

// TModificationType

void TModificationType::InitMetadata() {
    RegisterModelClass<TModificationType, TModelObject>(_ModificationType, "TModificationType")
        .Boolean(_ModificationType_Enabled, &TModificationType::FEnabled, "FEnabled")
        .Integer(_ModificationType_ModifiedColumnId, &TModificationType::FModifiedColumnId,
                 "FModifiedColumnId")
        .Integer(_ModificationType_ModifiedTypeId, &TModificationType::FModifiedTypeId, "FModifiedTypeId")
        .String(_ModificationType_ModificationTextFormat, &TModificationType::FModificationTextFormat,
                "FModificationTextFormat")
        .Object<TModificationFilter>(_ModificationType_Filter, &TModificationType::FFilter, "FFilter")
        .Object<TModificationStoring>(_ModificationType_Storing, &TModificationType::FStoring, "FStoring")
        .Integer(_ModificationType_Code, &TModificationType::FCode, "FCode")
        .Boolean(_ModificationType_AlwaysEnabled, &TModificationType::FAlwaysEnabled, "FAlwaysEnabled");
}

// Filter and storing rule may be null, and a null set gives a type without storage. The code is
// not a parameter: it must be set through SetCode before Find can match the type by it.
TModificationType* TModificationType::Create(TModelSet* set, const std::string& name,
                                             const std::string& textFormat, int32_t classId, int32_t fieldId,
                                             TModificationFilter* filter, TModificationStoring* storing) {
    auto* type = New<TModificationType>(set ? set->GetStorage() : nullptr, [&](TModificationType& t) {
        t.Construct(set, name);
        t.FModificationTextFormat = textFormat;
        t.FModifiedTypeId = GetTypeId(classId);
        t.FModifiedColumnId = GetColumnId(fieldId);
        t.FFilter = filter;
        t.FStoring = storing;
    });
    // The storing rule is created without a storage, so the parts are moved into the type's
    // storage here, if it has one.
    for (TOBPersistent* owned : {static_cast<TOBPersistent*>(filter), static_cast<TOBPersistent*>(storing)})
        if (owned && type->GetStorage()) owned->SetStorage(type->GetStorage());
    return type;
}

// Because the type destroys its filter and storing rule, neither may be shared with another type.
// The state test skips a part whose own destruction is already under way.
void TModificationType::DoDestroy() {
    TModelObject::DoDestroy();
    for (TOBPersistent* owned : {static_cast<TOBPersistent*>(FFilter), static_cast<TOBPersistent*>(FStoring)})
        if (owned && owned->GetState() != osDestruction) owned->Destroy();
}

// While the type is always enabled, the call is ignored for either value.
void TModificationType::SetEnabled(bool value) {
    if (FAlwaysEnabled) return;
    if (SetField(_ModificationType_Enabled, FEnabled, value)) DoChange(nmChanged);
}

void TModificationType::SetAlwaysEnabled(bool value) {
    // Enabling must come before the flag is set, since SetEnabled returns at once when the flag is
    // on. Clearing the flag leaves the type enabled until SetEnabled turns it off.
    if (value) SetEnabled(true);
    if (SetField(_ModificationType_AlwaysEnabled, FAlwaysEnabled, value)) DoChange(nmChanged);
}

void TModificationType::SetCode(int32_t value) {
    if (SetField(_ModificationType_Code, FCode, value)) DoChange(nmChanged);
}

void TModificationType::SetModificationTextFormat(const std::string& value) {
    if (SetField(_ModificationType_ModificationTextFormat, FModificationTextFormat, value))
        DoChange(nmChanged);
}

// A change must pass every test: type enabled, filter present, kind, class, watched column, and
// last the filter itself. Column id 0 means no particular field is watched.
bool TModificationType::CheckFilter(const TOBModification& change) const {
    if (!FEnabled || !FFilter) return false;
    // Destruction filters see destructions alone, and other filters never see them.
    if (FFilter->IsDestructionFilter() != (change.GetKind() == mkDestruction)) return false;
    // Watching TOBPersistent itself accepts a change of any class; otherwise the changed class
    // must inherit from the watched one.
    if (FModifiedTypeId != GetTypeId(_OBPersistent) &&
        !ClassInheritsFrom(change.GetClassId(), ConvertTypeIdToClassId(FModifiedTypeId)))
        return false;
    // A construction records every field: the watched one need not be named.
    if (FModifiedColumnId != 0 && change.GetKind() != mkConstruction &&
        change.IndexOfField(GetFieldId(FModifiedColumnId)) < 0)
        return false;
    return FFilter->Check(change);
}

void TModificationType::Store(TOBPersistent* target, std::string& text, int32_t& ordinal) const {
    // Clearing first means that a type without a storing rule, or a rule that writes nothing,
    // yields an empty text and 0 instead of the caller's earlier values.
    text.clear();
    ordinal = 0;
    if (FStoring) FStoring->Store(target, text, ordinal);
}

void TModificationType::Link(TModification& record) const {
    if (FLinkProcedure) FLinkProcedure(record);
}

std::string TModificationType::GetModificationText(const TModification& record) const {
    std::string text =
        FormatModificationText(FModificationTextFormat, record.GetStringValue(), record.GetOrdinalValue());
    // Runs last because it is handed the text already formatted.
    if (FGetTextProcedure) FGetTextProcedure(record, text);
    return text;
}

// TModificationTypeSet

void TModificationTypeSet::InitMetadata() {
    RegisterClass<TModificationTypeSet, TModelSet>(_ModificationTypeSet, "TModificationTypeSet");
}

TModificationTypeSet* TModificationTypeSet::Create(TModelObject* owner) {
    // The item class has to be registered before its id is used below, as that id starts at -1.
    TModificationType::InitMetadata();
    return TModelSet::Create<TModificationTypeSet>(owner, _ModificationType, true);
}

// Returns the first type whose class, column, filter and code all match, or null. Unlike
// CheckFilter, it wants the exact class, so a type watching a base class is not found for a
// descendant. Name, text format and storing rule are not compared, so types differing only in
// these count as the same.
TModificationType* TModificationTypeSet::Find(int32_t code, int32_t classId,
                                              const TModificationFilter& filter, int32_t fieldId) const {
    const int32_t typeId = GetTypeId(classId);
    const int32_t columnId = GetColumnId(fieldId);
    for (int32_t i = 0; i < GetCount(); ++i) {
        TModificationType* type = GetModificationType(i);
        if (type && type->GetModifiedTypeId() == typeId && type->GetModifiedColumnId() == columnId &&
            type->GetFilter() && type->GetFilter()->IsEqual(filter) && type->GetCode() == code)
            return type;
    }
    return nullptr;
}

bool TModificationTypeSet::HasEnabledItems() const {
    for (int32_t i = 0; i < GetCount(); ++i)
        if (const TModificationType* type = GetModificationType(i); type && type->GetEnabled()) return true;
    return false;
}

// Registers the item class first, since its id is what the root collection is looked up by; the
// lambda makes a set without an owner.
void InitializeModificationTypes() {
    TModificationType::InitMetadata();
    ModificationTypes = ProvideRootCollection<TModificationTypeSet>(
        _ModificationType, [] { return TModificationTypeSet::Create(nullptr); });
}

} // namespace kord
