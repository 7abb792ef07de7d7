/*
 * Keeps loops bound to inputs one to one and holds the look that plans give a loop in each input
 * mode. The binding is checked twice: SetInput compares with the loops in memory, and
 * CheckBeforeCommit compares with the stored rows when the change is about to be saved. A loop
 * stores no state of its own; its mode and controller are read through the input. An indication
 * type builds one state look per input mode and takes these down with itself, after detaching the
 * loops that use it. The root collections are set up through the initialisation registered here.
 */
#include "core/drawings/Loop.h"

#include "core/database/storage/OBADOQuery.h"
#include "core/database/storage/OBADOStorage.h"
#include "core/graphics/PersistentBitmap.h"
#include "core/hardware/HardwareStateTexts.h"
#include "core/model/Root.h"
#include "rtl/Exception.h"
#include "rtl/StringUtils.h"

#include <mutex>

namespace kord {

// Class and field ids, -1 until the InitMetadata methods pass them to the registration.
int32_t _Loop = -1;
int32_t _Loop_Input = -1;
int32_t _Loop_IndicationType = -1;
int32_t _LoopSet = -1;
int32_t _LoopIndicationType = -1;
int32_t _LoopIndicationTypeSet = -1;
int32_t _LoopIndicationType_StateIndicationTypes = -1;
int32_t _LoopStateIndicationType = -1;
int32_t _LoopStateIndicationType_IsBlinking = -1;
int32_t _LoopStateIndicationType_Color = -1;
int32_t _LoopStateIndicationType_Icon = -1;
int32_t _LoopStateIndicationType_IsPolyline = -1;

// Green (0, 220, 0), amber (255, 204, 0) and red (255, 0, 0) as 0x00BBGGRR.
const std::array<TColor, 3> LoopStateDefaultColors = {56320, 52479, 255};
const std::array<bool, 3> LoopStateDefaultBlinkingFlags = {false, true, true};

const char* const SLoopAlreadyConnectedToInput = "Loop \"%s\" already connected to this Input";

TLoopSet* Loops = nullptr;
TLoopIndicationTypeSet* LoopIndicationTypes = nullptr;

static TAutoInitMetadata<TLoopStateIndicationType> LoopStateIndicationTypeMetadata;
static TAutoInitMetadata<TLoopIndicationType> LoopIndicationTypeMetadata;
static TAutoInitMetadata<TLoopIndicationTypeSet> LoopIndicationTypeSetMetadata;
static TAutoInitMetadata<TLoop> LoopMetadata;
static TAutoInitMetadata<TLoopSet> LoopSetMetadata;
// The second function just clears the pointers; it does not destroy the collections.
static TRootInitialization LoopCollectionsInitialization(InitializeLoopCollections, [] {
    Loops = nullptr;
    LoopIndicationTypes = nullptr;
});

namespace {

// Serialises the commit-time checks of loop bindings between PostgreSQL clients.
constexpr int64_t LoopInputCheckLockKey = 7310524619803316021;

// Id and name of the stored loops bound to an input.
class TLoopsOnInputQuery : public TOBADOQuery {
public:
    TLoopsOnInputQuery(TOBADOStorage& storage, TObjectId input)
        : TOBADOQuery(storage.GetConnection(), storage.GetMainMetadata(), {}) {
        // CheckBeforeCommit reads the columns by position: 0 is the id, 1 the name.
        SetSelection(_Loop, {TSqlColumnRef::ObjectId(), TSqlColumnRef::Field(_ModelObject_Name)});
        Where(TSqlCondition::Field(_Loop_Input, soEqual, TSqlValue(input.Value)));
    }
};

// The loop collection of the loop's own storage: Loops may be another client's in a process that
// holds several.
const TLoopSet* LoopsOf(const TLoop& loop) {
    // The owning set is right whatever Loops points to. A loop without such an owner falls back to
    // Loops, provided both share a storage; otherwise the result is null and SetInput makes no
    // check in memory.
    if (const auto* own = dynamic_cast<const TLoopSet*>(loop.GetOwner())) return own;
    return Loops && Loops->GetStorage() == loop.GetStorage() ? Loops : nullptr;
}

// The loop collection of an indication type's storage.
TLoopSet* LoopsOf(const TLoopIndicationType& type) {
    // Null when Loops belongs to another storage, so that destroying a type does not walk the
    // loops of a different client.
    return Loops && Loops->GetStorage() == type.GetStorage() ? Loops : nullptr;
}

} // namespace

void TLoop::InitMetadata() {
    // The classes that the object fields below refer to are registered first.
    TInput::InitMetadata();
    TLoopIndicationType::InitMetadata();
    RegisterModelClass<TLoop, TModelObject>(_Loop, "TLoop")
        .Object<TInput>(_Loop_Input, &TLoop::FInput, "FInput")
        .Object<TLoopIndicationType>(_Loop_IndicationType, &TLoop::FIndicationType, "FIndicationType");
}

TDevice* TLoop::GetController() const {
    return FInput ? FInput->GetDevice() : nullptr;
}

void TLoop::SetInput(TInput* input) {
    if (input == FInput) return;
    // Null must not be looked up: GetLoopByInput(nullptr) returns a loop without input, and
    // unbinding would then be refused in that loop's name. The check comes before SetField, so a
    // refused input leaves the loop as it was.
    if (input)
        if (const TLoopSet* loops = LoopsOf(*this))
            if (const TLoop* holder = loops->GetLoopByInput(input); holder && holder != this)
                throw Exception(StrFormat(SLoopAlreadyConnectedToInput, {holder->GetName()}));
    if (SetField(_Loop_Input, FInput, input)) DoChange(nmChanged);
}

void TLoop::SetIndicationType(TLoopIndicationType* type) {
    if (SetField(_Loop_IndicationType, FIndicationType, type)) DoChange(nmChanged);
}

TInputMode TLoop::GetMode() const {
    return FInput ? FInput->GetMode() : imNormal;
}

// Another workstation may have bound a loop to the same input since this client read the loops: the
// stored rows decide, under a lock that keeps them so until this commit is saved.
void TLoop::CheckBeforeCommit() {
    TModelObject::CheckBeforeCommit();
    // An input with a temporary id is not stored yet, so no stored loop can refer to it.
    if (!FInput || FInput->GetObjectId().IsTemporary()) return;
    auto* database = dynamic_cast<TOBADOStorage*>(GetStorage());
    if (!database) return;
    // Two locks with different reach: this one guards the storage inside the process while the
    // query runs, the keyed one below holds off other database clients.
    std::lock_guard lock(*database);
    database->BeginCheckedSave(LoopInputCheckLockKey);
    TLoopsOnInputQuery query(*database, FInput->GetObjectId());
    for (query.Execute(); !query.IsEof(); query.MoveNext()) {
        const TSqlReader& row = query.GetRecordset();
        const TObjectId id(row.GetInt64(0));
        // The loop's own stored row is no conflict, for example when just its name changes.
        if (id == GetObjectId()) continue;
        std::string name = row.IsNull(1) ? std::string() : row.GetText(1);
        // A loop this transaction changes is saved as it is in memory, not as it is stored.
        if (const auto* loop = dynamic_cast<const TLoop*>(GetStorage()->FindObject(id));
            loop && loop->GetCurrentModification()) {
            // Lets one transaction hand an input over. If loop 7 is stored on input 9 but is moved
            // away or destroyed in the same transaction that binds loop 5 to input 9, row 7 is
            // passed over. If loop 7 is unchanged here, its row stands and the commit of loop 5 is
            // refused.
            if (loop->GetState() == osDestruction || loop->GetInput() != FInput) continue;
            name = loop->GetName();
        }
        throw Exception(StrFormat(SLoopAlreadyConnectedToInput, {name}));
    }
}

void TLoopStateIndicationType::InitMetadata() {
    TPersistentBitmap::InitMetadata();
    RegisterModelClass<TLoopStateIndicationType, TModelObject>(_LoopStateIndicationType,
                                                               "TLoopStateIndicationType")
        .Boolean(_LoopStateIndicationType_IsBlinking, &TLoopStateIndicationType::FIsBlinking, "FIsBlinking")
        .Integer(_LoopStateIndicationType_Color, &TLoopStateIndicationType::FColor, "FColor")
        .Object<TPersistentBitmap>(_LoopStateIndicationType_Icon, &TLoopStateIndicationType::FIcon, "FIcon")
        .Boolean(_LoopStateIndicationType_IsPolyline, &TLoopStateIndicationType::FIsPolyline, "FIsPolyline");
}

void TLoopStateIndicationType::DoCreate(TModelSet* set, const std::string& name) {
    TModelObject::DoCreate(set, name);
    TPersistentBitmap* icon = TPersistentBitmap::Create(GetStorage());
    // The field is assigned directly and not through SetField, so the change has to be announced
    // before it.
    BeforeChange(_LoopStateIndicationType_Icon);
    FIcon = icon;
    WatchIcon();
}

void TLoopStateIndicationType::AfterConstruction() {
    TModelObject::AfterConstruction();
    // DoCreate runs for new states; this call also covers an icon that is already set when
    // construction ends. Setting the handler again does no harm, as it does the same thing.
    WatchIcon();
}

// A new picture of the icon is a change of the state's look.
void TLoopStateIndicationType::WatchIcon() {
    if (FIcon) FIcon->SetOnChange([this](TPersistentBitmap&) { DoChange(nmChanged); });
}

void TLoopStateIndicationType::DoDestroy() {
    TModelObject::DoDestroy();
    if (FIcon) {
        // The handler captures this state, so it is removed before the icon goes; otherwise a late
        // change of the icon would call DoChange on a destroyed object.
        FIcon->SetOnChange(nullptr);
        // The icon may already be on its way out, and destroying it a second time must be avoided.
        if (FIcon->GetState() != osDestruction) FIcon->Destroy();
    }
}

void TLoopStateIndicationType::SetIsBlinking(bool value) {
    if (SetField(_LoopStateIndicationType_IsBlinking, FIsBlinking, value)) DoChange(nmChanged);
}

void TLoopStateIndicationType::SetColor(TColor value) {
    if (SetField(_LoopStateIndicationType_Color, FColor, static_cast<int32_t>(value))) DoChange(nmChanged);
}

void TLoopStateIndicationType::SetIsPolyline(bool value) {
    if (SetField(_LoopStateIndicationType_IsPolyline, FIsPolyline, value)) DoChange(nmChanged);
}

void TLoopStateIndicationType::Assign(TModelObject* source) {
    TNotificationLock lock(*this);
    TModelObject::Assign(source);
    if (const auto* state = dynamic_cast<const TLoopStateIndicationType*>(source); state && state != this) {
        // The picture is copied into this state's own icon. Taking over the pointer would leave
        // two states that both destroy the same icon.
        if (FIcon && state->FIcon) FIcon->SetData(state->FIcon->GetData());
        SetColor(state->GetColor());
        SetIsBlinking(state->FIsBlinking);
        SetIsPolyline(state->FIsPolyline);
    }
}

void TLoopIndicationType::InitMetadata() {
    TLoopStateIndicationType::InitMetadata();
    RegisterModelClass<TLoopIndicationType, TModelObject>(_LoopIndicationType, "TLoopIndicationType")
        .ObjectArray<TLoopStateIndicationType>(_LoopIndicationType_StateIndicationTypes,
                                               &TLoopIndicationType::FStateIndicationTypes,
                                               "FStateIndicationTypes");
}

void TLoopIndicationType::DoCreate(TModelSet* set, const std::string& name) {
    TModelObject::DoCreate(set, name);
    BeforeChange(_LoopIndicationType_StateIndicationTypes);
    // The index in this list is the input mode, and the names and defaults are read with the same
    // index. Mode 1, for example, gets colour 52479 (amber) and blinks. A new mode therefore needs
    // an entry in InputModeStrings and in both default arrays.
    FStateIndicationTypes.assign(InputModeStrings.size(), nullptr);
    for (size_t mode = 0; mode < InputModeStrings.size(); ++mode) {
        auto* state = CreateInStorage<TLoopStateIndicationType>(GetStorage(), InputModeStrings[mode]);
        state->SetColor(LoopStateDefaultColors[mode]);
        state->SetIsBlinking(LoopStateDefaultBlinkingFlags[mode]);
        FStateIndicationTypes[mode] = state;
    }
}

void TLoopIndicationType::DoDestroy() {
    // The loops let go of the type while it is still intact, so none keeps a pointer to a
    // destroyed object. Clearing the type does not remove a loop from the set, so the index stays
    // valid.
    if (TLoopSet* loops = LoopsOf(*this))
        for (int32_t i = 0; i < loops->GetCount(); ++i)
            if (TLoop* loop = loops->GetLoop(i); loop && loop->GetIndicationType() == this)
                loop->SetIndicationType(nullptr);
    TModelObject::DoDestroy();
    for (TLoopStateIndicationType* state : FStateIndicationTypes)
        if (state && state->GetState() != osDestruction) state->Destroy();
}

TLoopStateIndicationType* TLoopIndicationType::GetStateIndicationType(TInputMode mode) const {
    // The cast turns a negative mode into a very large number, so this one comparison refuses
    // values on both sides of the range. It also covers a list that is still empty.
    return static_cast<size_t>(mode) < FStateIndicationTypes.size() ? FStateIndicationTypes[mode] : nullptr;
}

void TLoopSet::InitMetadata() {
    RegisterClass<TLoopSet, TModelSet>(_LoopSet, "TLoopSet");
}

TLoopSet* TLoopSet::Create(TModelObject* owner) {
    TLoop::InitMetadata();
    return TModelSet::Create<TLoopSet>(owner, _Loop, true);
}

TLoop* TLoopSet::GetLoopByInput(const TInput* input) const {
    // A linear search in set order that compares pointers, so the input must be the same object
    // and not another one with an equal id.
    for (int32_t i = 0; i < GetCount(); ++i)
        if (TLoop* loop = GetLoop(i); loop && loop->GetInput() == input) return loop;
    return nullptr;
}

void TLoopIndicationTypeSet::InitMetadata() {
    RegisterClass<TLoopIndicationTypeSet, TModelSet>(_LoopIndicationTypeSet, "TLoopIndicationTypeSet");
}

TLoopIndicationTypeSet* TLoopIndicationTypeSet::Create(TModelObject* owner) {
    TLoopIndicationType::InitMetadata();
    return TModelSet::Create<TLoopIndicationTypeSet>(owner, _LoopIndicationType, true);
}

void InitializeLoopCollections() {
    // The types come before the loops that refer to them.
    LoopIndicationTypes = ProvideRootCollection<TLoopIndicationTypeSet>(
        _LoopIndicationType, [] { return TLoopIndicationTypeSet::Create(nullptr); });
    Loops = ProvideRootCollection<TLoopSet>(_Loop, [] { return TLoopSet::Create(nullptr); });
}

} // namespace kord
