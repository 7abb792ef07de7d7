/*
 * Turns the changes of a transaction into entries of the modification history, just before the
 * commit. The constructor builds the catalogue of modification types, and Install hooks the writer
 * to the storage's transaction. For each commit ProcessCommittedTransaction asks the enabled types
 * about each change: most of them answer yes and get an entry at once, while others only collect
 * objects in working sets, from which the Write methods make combined entries after the loop.
 * FRunning, FCommitTime and the working sets are shared by all these steps and belong to one
 * commit; the check and link procedures read them too.
 */
#include "core/audit/ModificationHistoryWriter.h"

#include "core/access/Room.h"
#include "core/audit/Modification.h"
#include "core/audit/ModificationFilter.h"
#include "core/audit/ModificationStoring.h"
#include "core/audit/ModificationType.h"
#include "core/database/objects/OBModification.h"
#include "core/database/objects/OBShortSet.h"
#include "core/database/objects/OBStorage.h"
#include "core/database/objects/OBTransaction.h"
#include "core/events/CardActivationCall.h"
#include "core/events/CardDeactivationCall.h"
#include "core/events/FailedController.h"
#include "core/fields/ModelObjectWithFields.h"
#include "core/fields/OBStringField.h"
#include "core/graphics/PersistentBitmap.h"
#include "core/graphics/PersistentGraphic.h"
#include "core/hardware/Device.h"
#include "core/model/Comment.h"
#include "core/model/Root.h"
#include "core/personnel/Access.h"
#include "core/personnel/AccessGroup.h"
#include "core/personnel/Card.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/Person.h"
#include "core/personnel/PersonGroup.h"
#include "core/personnel/PersonnelStrings.h"
#include "core/personnel/TimeRegistrationRule.h"
#include "core/personnel/Visitor.h"
#include "core/personnel/WTDeviations.h"
#include "core/personnel/WTScheme.h"
#include "core/personnel/WorkingTerritory.h"
#include "core/time/DateTime.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <sstream>

namespace kord {

std::shared_ptr<TModificationHistoryWriter> ModificationHistoryWriter;

static TRootInitialization ModificationHistoryWriterInitialization(InitializeModificationHistoryWriter);

void InitializeModificationHistoryWriter() {
    // The types must be there first: the writer's constructor registers into ModificationTypes,
    // and the storage for the hook is taken from it as well.
    InitializeModificationTypes();
    // A later initialization (another connection) makes a new writer for the new storage.
    ModificationHistoryWriter = std::make_shared<TModificationHistoryWriter>();
    ModificationHistoryWriter->Install(*ModificationTypes->GetStorage());
}

// The types that the code has to address directly after registration, to test their switch or to
// write their entries itself. RegisterDefaultModificationTypes fills all of them; the pointers are
// also in FCatalogue.
struct TModificationHistoryWriter::TSpecial {
    TModificationType* AccessChanged = nullptr;
    TModificationType* WorktimeChanged = nullptr;
    TModificationType* EmployeeDismissed = nullptr;
    TModificationType* GroupDismissed = nullptr;
    TModificationType* EmployeeRestored = nullptr;
    TModificationType* GroupRestored = nullptr;
    TModificationType* FieldChanged = nullptr;
    TModificationType* PhotoChanged = nullptr;
    TModificationType* CardActivated = nullptr;
    TModificationType* CardDeactivated = nullptr;
};

namespace {

// Keeps the order of first insertion and drops null, so callers may pass the result of a failed
// cast or lookup without a test. The search is linear, which suits short lists.
template <class T>
void AddOnce(std::vector<T*>& items, T* item) {
    if (item && std::find(items.begin(), items.end(), item) == items.end()) items.push_back(item);
}

// A null type counts as switched off. The function also serves as the predicate for the algorithms
// that run over FCatalogue.
bool IsEnabled(const TModificationType* type) {
    return type && type->GetEnabled();
}

// The single filter of kind custom in the type's own filter, where the writer's check belongs.
TModificationSingleFilter* CustomFilter(TModificationType* type) {
    TModificationFilter* filter = type->GetFilter();
    if (auto* single = dynamic_cast<TModificationSingleFilter*>(filter))
        return single->GetFilterType() == ftCustom ? single : nullptr;
    // Looks one level deep and takes the first custom item; a multiple filter nested inside this
    // one is not searched. A type can therefore have only one check function set through SetCheck.
    if (auto* multiple = dynamic_cast<TModificationMultipleFilter*>(filter))
        for (int32_t i = 0; i < multiple->GetCount(); ++i)
            if (auto* item = dynamic_cast<TModificationSingleFilter*>(multiple->GetItem(i));
                item && item->GetFilterType() == ftCustom)
                return item;
    return nullptr;
}

// Goes through the type instead of taking the filter given to Register, because that filter is
// destroyed when a stored type is found. If the type's own filter has no custom part, the check is
// dropped without notice.
void SetCheck(TModificationType* type, TFilterCheckFunction check) {
    if (TModificationSingleFilter* filter = CustomFilter(type)) filter->SetCheckFunction(std::move(check));
}

// As with SetCheck, the storing is fetched from the type, since the one handed to Register may be
// gone. A type without a storing stays as it is.
void SetStoring(TModificationType* type, TModificationStoringProcedure procedure) {
    if (TModificationStoring* storing = type->GetStoring())
        storing->SetStoringProcedure(std::move(procedure));
}

// The value 0 is only a filler: Check answers true for ftAny before it looks at column or value.
TModificationSingleFilter* Any(int32_t fieldId = -1) {
    return TModificationSingleFilter::Create(fieldId, ftAny, 0);
}
TModificationSingleFilter* Ordinal(int32_t fieldId, int32_t value) {
    return TModificationSingleFilter::Create(fieldId, ftOrdinal, value);
}
TModificationSingleFilter* Custom() {
    return TModificationSingleFilter::Create(-1, ftCustom, 0);
}
TModificationStoring* Direct(int32_t fieldId) {
    return TModificationStoring::Create(fieldId, stDirect);
}
TModificationStoring* CustomStoring() {
    return TModificationStoring::Create(-1, stCustom);
}

// Returns a reference, so the static empty string is there to refer to when the object is null or
// no TModelObject.
const std::string& NameOf(const TOBPersistent* object) {
    static const std::string none;
    const auto* model = dynamic_cast<const TModelObject*>(object);
    return model ? model->GetName() : none;
}

// Accepts a holder or an access group, because the same storing rule serves both kinds of entry: a
// single holder's change passes the holder, WriteSharedChanges passes the group. A holder whose
// access is not a TAccessGroup gives an empty text.
std::string AccessDescription(TOBPersistent* target) {
    if (auto* holder = dynamic_cast<TCardHolder*>(target)) target = holder->GetAccess();
    const auto* group = dynamic_cast<const TAccessGroup*>(target);
    return group ? group->GetDescription() : std::string();
}

std::string DescriptionOf(const TWTScheme* scheme) {
    return scheme ? scheme->GetDescription() : std::string();
}

bool Contains(const std::vector<TOBPersistent*>& items, const TOBPersistent* item) {
    return std::find(items.begin(), items.end(), item) != items.end();
}

// Returns the common base class so that this function and HeldWorktimeScheme have the one
// signature that WriteSharedChanges takes as its pointer parameter.
TOBPersistent* HeldAccess(const TCardHolder& holder) {
    return holder.GetAccess();
}

TOBPersistent* HeldWorktimeScheme(const TCardHolder& holder) {
    return holder.GetWorktimeScheme();
}

// Serves holders and schemes alike, for the same reason as AccessDescription; a holder without a
// scheme gives an empty text.
std::string WorktimeDescription(TOBPersistent* target) {
    if (auto* holder = dynamic_cast<TCardHolder*>(target)) return DescriptionOf(holder->GetWorktimeScheme());
    return DescriptionOf(dynamic_cast<TWTScheme*>(target));
}

} // namespace

// FSpecial has to exist before the body runs, since the registration writes its results into it.
TModificationHistoryWriter::TModificationHistoryWriter() : FSpecial(std::make_unique<TSpecial>()) {
    RegisterDefaultModificationTypes();
}

// Defined here because deleting TSpecial through the unique_ptr needs the complete type, which
// only this file has.
TModificationHistoryWriter::~TModificationHistoryWriter() = default;

// The writer must already be owned by a shared_ptr. Otherwise weak_from_this gives an empty
// pointer, lock fails at each commit and no history is written.
void TModificationHistoryWriter::Install(TOBStorage& storage) {
    // The hook holds the writer weakly: a writer that is gone (a later initialization replaced it)
    // writes nothing rather than being called after its end.
    std::weak_ptr<TModificationHistoryWriter> writer = weak_from_this();
    storage.GetTransaction().SetOnBeforeCommit([writer](TOBTransaction& transaction) {
        if (auto alive = writer.lock()) alive->ProcessCommittedTransaction(transaction);
    });
}

// Finds or creates a type and adds it to the catalogue. Takes over filter and storing in both
// cases: they either go into the new type or are destroyed, so callers must set them up beforehand
// and use only the returned type afterwards. The filter is dereferenced and must not be null; the
// storing may be.
TModificationType* TModificationHistoryWriter::Register(const std::string& name, int32_t code,
                                                        int32_t classId, int32_t fieldId,
                                                        TModificationFilter* filter,
                                                        TModificationStoring* storing) {
    // The placeholder is there only if a value is stored: with a storing, "Card name changed" gets
    // the format "Card name changed (%s)".
    const std::string format = storing ? name + " (%s)" : name;
    // The name is not part of the search, which is why a stored type is still found after its text
    // has changed. Changing a code, class, field or filter in the catalogue means looking for
    // another type.
    TModificationType* type = ModificationTypes->Find(code, classId, *filter, fieldId);
    if (type) {
        // The stored type keeps its own filter and storing; only the texts follow the language.
        type->SetName(name);
        type->SetModificationTextFormat(format);
        filter->Destroy();
        if (storing) storing->Destroy();
    } else {
        type = TModificationType::Create(ModificationTypes, name, format, classId, fieldId, filter, storing);
        // Create takes no code, so it is set here; the search above asks for it at the next start.
        type->SetCode(code);
    }
    FCatalogue.push_back(type);
    return type;
}

// Scans the running list and returns the first change of the object. Outside a commit FRunning is
// null and the answer is null, so the helpers built on this one then find nothing instead of
// failing.
TOBModification* TModificationHistoryWriter::ChangeOf(const TOBPersistent* object) const {
    if (!object || !FRunning) return nullptr;
    for (int32_t i = 0; i < FRunning->GetCount(); ++i)
        if (FRunning->GetItem(i).GetTarget() == object) return &FRunning->GetItem(i);
    return nullptr;
}

// Reads the reference that the field held before the change, from the change's own record. Null
// has several meanings: no change of the object, field not recorded, or no previous reference. A
// caller that must tell them apart has to ask IndexOfField itself.
TOBPersistent* TModificationHistoryWriter::OldReference(const TOBPersistent* object, int32_t fieldId) const {
    const TOBModification* change = ChangeOf(object);
    if (!change) return nullptr;
    const int32_t index = change->IndexOfField(fieldId);
    if (index < 0) return nullptr;
    const TRecordValue& value = change->Records()[static_cast<size_t>(index)].Value;
    if (!value) return nullptr;
    // The record may hold the object itself or only its id; an id has to be looked up in the
    // storage, which needs a non-empty id and a running list that has a storage.
    if (const auto* reference = std::get_if<TOBPersistent*>(value.get())) return *reference;
    if (const auto* id = std::get_if<TObjectId>(value.get()))
        return id->IsEmpty() || !FRunning->GetStorage() ? nullptr : FRunning->GetStorage()->FindObject(*id);
    return nullptr;
}

// Asks both the object's state and the running list, because an object whose destruction is part
// of this commit need not be in osDestruction at this moment.
bool TModificationHistoryWriter::IsBeingDestroyed(const TOBPersistent* object) const {
    if (!object) return false;
    if (object->GetState() == osDestruction) return true;
    const TOBModification* change = ChangeOf(object);
    return change && change->GetKind() == mkDestruction;
}

// Null if the parent was not changed in this commit, if there was none, or if it was no
// TPersonGroup.
TPersonGroup* TModificationHistoryWriter::PreviousParent(const TCardHolder* holder) const {
    return dynamic_cast<TPersonGroup*>(OldReference(holder, _CardHolder_Parent));
}

// All entries of one commit carry FCommitTime, so they show the same time however long the writing
// takes. Works only within ProcessCommittedTransaction, which sets that time.
TModification* TModificationHistoryWriter::NewRecord(TModificationType* type, TOBPersistent* target) {
    TModification* record = TModification::Create(type, target, FCommitTime);
    // A use taken and released: the new entry belongs to the running transaction and is saved with it.
    TOBUseGuard use(record);
    return record;
}

// Builds the whole catalogue: first the link procedures, which choose the objects an entry points
// to, then the types with their checks and stored texts. Registration order matters, as FCatalogue
// is asked in that order for each change. Procedures that capture this look up old values and so
// depend on the running commit.
void TModificationHistoryWriter::RegisterDefaultModificationTypes() {
    TSpecial& special = *FSpecial;
    const auto cardLink = [](TModification& record) {
        auto* card = dynamic_cast<TCard*>(record.GetTarget());
        TCardHolder* holder = card ? card->GetCardHolder() : nullptr;
        record.AddTwoLinkedObjects(holder, holder ? holder->GetParent() : nullptr);
    };
    // The card itself already shows its new state, so the holder it was taken from comes from the
    // old value. A holder that vanishes in the same commit is left out, as an entry must not point
    // to it.
    const auto freedCardLink = [this](TModification& record) {
        auto* holder = dynamic_cast<TCardHolder*>(OldReference(record.GetTarget(), _Card_CardHolder));
        if (IsBeingDestroyed(holder)) holder = nullptr;
        record.AddTwoLinkedObjects(holder, holder ? holder->GetParent() : nullptr);
    };
    const auto holderLink = [](TModification& record) {
        auto* holder = dynamic_cast<TCardHolder*>(record.GetTarget());
        record.AddLinkedObject(holder ? holder->GetParent() : nullptr);
    };
    // GetParent already gives the new group here; the one that was left is known only from the
    // change record.
    const auto previousGroupLink = [this](TModification& record) {
        record.AddLinkedObject(PreviousParent(dynamic_cast<TCardHolder*>(record.GetTarget())));
    };
    const auto visitorLink = [this](TModification& record) {
        auto* visitor = dynamic_cast<TVisitor*>(record.GetTarget());
        if (!visitor) return;
        // A destroyed visitor cannot stay the target of a lasting entry, so the personnel folder
        // takes its place.
        if (IsBeingDestroyed(visitor)) record.SetTarget(Personnel);
        TCardHolder* destination = visitor->GetDestinationPerson();
        TCardHolder* responsible = visitor->GetResponsiblePerson();
        // Each person has a fixed place followed by its group, and null fills the gaps. Thus the
        // responsible person stays fourth in this list even if there is no destination person.
        record.SetLinkedObjects(std::vector<TOBPersistent*>{
            nullptr, destination, destination ? destination->GetParent() : nullptr, responsible,
            responsible ? responsible->GetParent() : nullptr});
    };
    // Replaces a destroyed target by the folder it belonged to and links only objects that outlive
    // the commit. Cards and holders are handled; with another target the entry stays as it is.
    const auto destructionLink = [this](TModification& record) {
        TOBPersistent* target = record.GetTarget();
        const auto present = [this](TOBPersistent* object) { return object && !IsBeingDestroyed(object); };
        if (dynamic_cast<TCard*>(target)) {
            record.SetTarget(Cards);
            std::vector<TOBPersistent*> linked;
            // Uses the recorded holder, not the card's present one, which may already have been
            // cleared by the destruction.
            auto* holder = dynamic_cast<TCardHolder*>(OldReference(target, _Card_CardHolder));
            if (present(holder)) {
                linked.push_back(holder);
                if (present(holder->GetParent())) linked.push_back(holder->GetParent());
            }
            record.SetLinkedObjects(linked);
        } else if (auto* holder = dynamic_cast<TCardHolder*>(target)) {
            record.SetTarget(Personnel);
            TPersonGroup* group = PreviousParent(holder);
            // A missing old parent has two meanings. If the change has no record of the parent
            // field, the present parent still holds and is used; if it has one, the holder had no
            // group to name and the list stays without it.
            if (!group && ChangeOf(holder) && ChangeOf(holder)->IndexOfField(_CardHolder_Parent) < 0)
                group = holder->GetParent();
            // The leading null keeps the first place, so that a group that is present comes
            // second.
            std::vector<TOBPersistent*> linked{nullptr};
            if (present(group)) linked.push_back(group);
            record.SetLinkedObjects(linked);
        }
    };
    // Hands the type back so that calls can be nested, as in SetCheck(link(Register(...),
    // procedure), check).
    const auto link = [](TModificationType* type, const TModificationLinkProcedure& procedure) {
        type->SetLinkProcedure(procedure);
        return type;
    };

    // Cards.
    link(Register("New card added", 0, _Card, -1, TModificationConstructionFilter::Create(), nullptr),
         cardLink);
    const std::pair<int32_t, const char*> rights[] = {
        {_Card_Disalarm, "Disalarm right"}, {_Card_VIP, "VIP right"}, {_Card_Security, "Security right"}};
    // Makes six types, two for each right. The filter sees the value after the change, so
    // _Card_VIP with value 1 is "VIP right granted" and with 0 "VIP right revoked".
    for (const auto& [field, text] : rights)
        for (int32_t value : {0, 1})
            link(Register(std::string(text) + (value ? " granted" : " revoked"), 0, _Card, field,
                          Ordinal(field, value), nullptr),
                 cardLink);
    const char* const cardTypes[] = {"Card disabled", "Card enabled", "Card blocked", "Card lost",
                                     "Card defective"};
    // The position in cardTypes is the field's value: a card type of 3 gives "Card lost".
    // Reordering the texts would give wrong names to the stored types.
    for (int32_t value = 0; value < 5; ++value)
        link(Register(cardTypes[value], 0, _Card, _Card_CardType, Ordinal(_Card_CardType, value), nullptr),
             cardLink);
    // The PIN is a secret: the entry says that it changed, never what it is (not even sealed).
    link(Register("Card PIN changed", 0, _Card, _Card_PIN, Any(), nullptr), cardLink);
    link(Register("Card name changed", 0, _Card, _ModelObject_Name, Any(), Direct(_ModelObject_Name)),
         cardLink);
    link(Register("Card expired date disabled", 0, _Card, _Card_IsExpiredUsed,
                  Ordinal(_Card_IsExpiredUsed, 0), nullptr),
         cardLink);
    {
        TModificationStoring* expiry = Direct(_Card_Expired);
        // Set before Register, because a storing passed to it may no longer exist afterwards.
        expiry->SetFormat("dd.mm.yy");
        TModificationType* type =
            link(Register("Card expired date assigned", 0, _Card, -1, Custom(), expiry), cardLink);
        // Two fields can lead to this entry, which a single ordinal filter cannot express: the
        // expiry is switched on, or the date changes while it is on. A new date on a card without
        // expiry gives no entry.
        SetCheck(type, [](const TModificationSingleFilter&, const TOBModification& change) {
            const auto* card = dynamic_cast<const TCard*>(change.GetTarget());
            return card && card->GetIsExpiredUsed() &&
                   (change.IndexOfField(_Card_IsExpiredUsed) >= 0 || change.IndexOfField(_Card_Expired) >= 0);
        });
    }
    // Asks for the previous holder, so that a card that had none, such as a new one, is not
    // reported as taken away.
    const auto freedCheck = [this](const TModificationSingleFilter&, const TOBModification& change) {
        return dynamic_cast<TCardHolder*>(OldReference(change.GetTarget(), _Card_CardHolder)) != nullptr;
    };
    const std::pair<int32_t, const char*> holderKinds[] = {
        {_Person, "employee"}, {_PersonGroup, "group"}, {_Visitor, "visitor"}};
    // The loop value doubles as the wanted content of _Card_IsExpiredUsed: 1 means a temporary
    // card. Each round registers one type for the freed card and three for the kinds of new
    // holder, eight in all.
    for (int32_t temporary : {0, 1}) {
        const std::string prefix = temporary ? "Temporary card" : "Card";
        TModificationType* freed =
            link(Register(prefix + " moved to unused cards list", 0, _Card, _Card_CardHolder,
                          TModificationMultipleFilter::Create(mfoAnd, Ordinal(_Card_IsExpiredUsed, temporary),
                                                              Custom()),
                          nullptr),
                 freedCardLink);
        SetCheck(freed, freedCheck);
        // The ordinal of an object reference is the type id of its class, so the holder's kind is
        // tested with GetTypeId. An empty holder gives 0.
        for (const auto& [classId, kind] : holderKinds)
            link(Register(prefix + " given to " + kind, 0, _Card, _Card_CardHolder,
                          TModificationMultipleFilter::Create(mfoAnd, Ordinal(_Card_IsExpiredUsed, temporary),
                                                              Ordinal(_Card_CardHolder, GetTypeId(classId))),
                          nullptr),
                 cardLink);
    }

    // Holders come and go.
    link(Register("New employee added", 0, _Person, -1, TModificationConstructionFilter::Create(), nullptr),
         holderLink);
    link(Register("New person group added", 0, _PersonGroup, -1, TModificationConstructionFilter::Create(),
                  nullptr),
         holderLink);
    // Visitor types are not linked here but gathered in visitorTypes further down, where all of
    // them get visitorLink.
    TModificationType* newVisitor =
        Register("New visitor added", 0, _Visitor, -1, TModificationConstructionFilter::Create(), nullptr);
    {
        TModificationType* type = link(
            Register("Card deleted", 0, _Card, -1, TModificationDestructionFilter::Create(), CustomStoring()),
            destructionLink);
        // Builds the text as name, card code and, if there was one, holder name, joined by " - ".
        // The holder comes from the old value because the card is on its way out.
        SetStoring(type,
                   [this](const TModificationStoring&, TOBPersistent* target, std::string& text, int32_t&) {
                       const auto* card = dynamic_cast<const TCard*>(target);
                       if (!card) return;
                       text = card->GetName() + " - " + card->GetCardCode();
                       // A destruction records every field: only a card that had a holder names one.
                       if (const TOBPersistent* holder = OldReference(card, _Card_CardHolder))
                           text += " - " + NameOf(holder);
                   });
    }
    // The same rule serves deleted employees, groups and visitors. It stores the name as text
    // because the object cannot be asked for it later.
    const auto storeName = [](const TModificationStoring&, TOBPersistent* target, std::string& text,
                              int32_t&) { text = NameOf(target); };
    for (const auto& [classId, text] :
         {std::pair{_Person, "Employee deleted"}, {_PersonGroup, "Person group deleted"}})
        SetStoring(
            link(Register(text, 0, classId, -1, TModificationDestructionFilter::Create(), CustomStoring()),
                 destructionLink),
            storeName);
    TModificationType* visitorDeleted = Register("Visitor deleted", 0, _Visitor, -1,
                                                 TModificationDestructionFilter::Create(), CustomStoring());
    SetStoring(visitorDeleted, storeName);

    // Access and worktime of holders.
    special.AccessChanged = Register("Access changed", 1, _OBPersistent, -1, Custom(), CustomStoring());
    // Leaves out a holder whose new access group is itself changed in this commit:
    // WriteSharedChanges lists all holders of that group in one entry. FChangedAccessGroups must
    // therefore be filled before this check is asked.
    SetCheck(special.AccessChanged, [this](const TModificationSingleFilter&, const TOBModification& change) {
        const auto* holder = dynamic_cast<const TCardHolder*>(change.GetTarget());
        return holder && change.IndexOfField(_CardHolder_Access) >= 0 &&
               !Contains(FChangedAccessGroups, holder->GetAccess());
    });
    SetStoring(special.AccessChanged, [](const TModificationStoring&, TOBPersistent* target,
                                         std::string& text, int32_t&) { text = AccessDescription(target); });
    special.WorktimeChanged =
        Register("Default worktime changed", 2, _OBPersistent, -1, Custom(), CustomStoring());
    // A holder given a scheme that this commit also changes is listed in that scheme's own entry.
    SetCheck(special.WorktimeChanged,
             [this](const TModificationSingleFilter&, const TOBModification& change) {
                 const auto* holder = dynamic_cast<const TCardHolder*>(change.GetTarget());
                 return holder && change.IndexOfField(_CardHolder_WorktimeScheme) >= 0 &&
                        !Contains(FChangedWorktimeSchemes, holder->GetWorktimeScheme());
             });
    SetStoring(special.WorktimeChanged,
               [](const TModificationStoring&, TOBPersistent* target, std::string& text, int32_t&) {
                   text = WorktimeDescription(target);
               });

    // Holders leave their groups.
    const std::tuple<int32_t, int32_t, const char*> leaving[] = {
        {3, _Person, "Employee deleted from group"}, {4, _PersonGroup, "Group deleted from other group"}};
    for (const auto& [code, classId, text] : leaving) {
        // Any passes each change, so the answer is left to the custom part. The type is registered
        // for _OBPersistent, which is why the check itself has to compare the class.
        TModificationType* type = link(
            Register(text, code, _OBPersistent, -1,
                     TModificationMultipleFilter::Create(mfoAnd, Any(_CardHolder_Parent), Custom()), nullptr),
            previousGroupLink);
        const int32_t typeId = GetTypeId(classId);
        // Leaving the trash is excluded, because that is a restoration and gets its entry from
        // WriteDismissals. The type id is compared exactly, which separates persons from groups.
        SetCheck(type, [this, typeId](const TModificationSingleFilter&, const TOBModification& change) {
            auto* previous =
                dynamic_cast<TPersonGroup*>(OldReference(change.GetTarget(), _CardHolder_Parent));
            return change.IndexOfField(_CardHolder_Parent) >= 0 && previous &&
                   !dynamic_cast<TPersonnelTrash*>(previous) && GetTypeId(change.GetClassId()) == typeId;
        });
    }
    link(Register("Employee name changed", 0, _Person, _ModelObject_Name, Any(), Direct(_ModelObject_Name)),
         holderLink);
    link(Register("Group name changed", 0, _PersonGroup, _ModelObject_Name, Any(), Direct(_ModelObject_Name)),
         holderLink);
    TModificationType* visitorRenamed =
        Register("Visitor name changed", 0, _Visitor, _ModelObject_Name, Any(), Direct(_ModelObject_Name));
    link(Register("Field group assigned", 0, _CardHolder, _ModelObjectWithFields_FieldGroup, Any(),
                  Direct(_ModelObjectWithFields_FieldGroup)),
         holderLink);
    special.FieldChanged = Register("Field changed", 9, _OBPersistent, -1, Custom(), CustomStoring());
    // A check used for its side effect: it notes the field and answers false, so the main loop
    // writes nothing. WriteFieldChanges makes the entries later, with the holder as target in
    // place of the field.
    SetCheck(special.FieldChanged, [this](const TModificationSingleFilter&, const TOBModification& change) {
        if (auto* field = dynamic_cast<TOBStringField*>(change.GetTarget()))
            AddOnce<TOBPersistent>(FChangedFields, field);
        return false;
    });
    special.PhotoChanged =
        link(Register("Photo changed", 10, _OBPersistent, -1, Custom(), nullptr), holderLink);
    // Collects holders and answers false, like the field check. A photo can change in two ways:
    // the holder points to another picture, or the picture object itself changes.
    SetCheck(special.PhotoChanged, [this](const TModificationSingleFilter&, const TOBModification& change) {
        TOBPersistent* object = change.GetTarget();
        if (auto* holder = dynamic_cast<TCardHolder*>(object)) {
            if (change.GetKind() == mkChanging && change.IndexOfField(_CardHolder_PhotoId) >= 0)
                AddOnce(FPhotoChanged, holder);
        } else if (object && Personnel &&
                   (dynamic_cast<TPersistentGraphic*>(object) || dynamic_cast<TPersistentBitmap*>(object))) {
            // The picture does not lead to its owner here, so the personnel list is searched for
            // holders whose photo id is the picture's object id. This runs through all holders for
            // each changed picture.
            for (int32_t i = 0; i < Personnel->GetCount(); ++i)
                if (auto* owner = Personnel->GetItemsAs<TCardHolder>(i);
                    owner && owner->GetPhotoId() == object->GetObjectId())
                    AddOnce(FPhotoChanged, owner);
        }
        return false;
    });
    link(Register("Badge assigned", 0, _CardHolder, _CardHolder_Badge, Any(), Direct(_CardHolder_Badge)),
         holderLink);
    // A move into the trash is a dismissal and has its own entry. A holder without a parent
    // passes, since the cast of null gives null.
    const auto notDismissed = [](const TModificationSingleFilter&, const TOBModification& change) {
        const auto* holder = dynamic_cast<const TCardHolder*>(change.GetTarget());
        return holder && !dynamic_cast<TPersonnelTrash*>(holder->GetParent());
    };
    TModificationType* employeeAdded = link(
        Register("Employee added to group", 0, _Person, _CardHolder_Parent, Custom(), nullptr), holderLink);
    SetCheck(employeeAdded, notDismissed);
    // Without a linked group the holder was put at the top level, and the usual text would speak
    // of a group that is not there.
    employeeAdded->SetGetTextProcedure([](const TModification& record, std::string& text) {
        if (!record.GetLinkedObjectOrNil(1)) text = "Employee added to Personnel folder";
    });
    SetCheck(
        link(Register("Group added to other group", 0, _PersonGroup, _CardHolder_Parent, Custom(), nullptr),
             holderLink),
        notDismissed);
    // Written by the writer itself, never by a filter.
    special.EmployeeDismissed = Register("Employee dismissed", 5, _OBPersistent, -1, Custom(), nullptr);
    special.GroupDismissed = Register("Group dismissed", 6, _OBPersistent, -1, Custom(), nullptr);
    special.EmployeeRestored = Register("Employee restored", 7, _OBPersistent, -1, Custom(), nullptr);
    special.GroupRestored = Register("Group restored", 8, _OBPersistent, -1, Custom(), nullptr);

    // Visitors.
    std::vector<TModificationType*> visitorTypes{newVisitor, visitorDeleted, visitorRenamed};
    visitorTypes.push_back(Register("Visitor responsible employee assigned", 0, _Visitor,
                                    _Visitor_ResponsiblePerson, Any(), nullptr));
    visitorTypes.push_back(Register("Visitor destination employee assigned", 0, _Visitor,
                                    _Visitor_DestinationPerson, Any(), nullptr));
    const std::pair<int32_t, const char*> invitation[] = {
        {_Visitor_InvitationDate, "Invitation date assigned"},
        {_Visitor_ValidFrom, "Invitation valid from"},
        {_Visitor_Expires, "Invitation expires"}};
    for (const auto& [field, text] : invitation) {
        TModificationStoring* storing = Direct(field);
        storing->SetFormat("dd.mm.yy HH:nn");
        visitorTypes.push_back(Register(text, 0, _Visitor, field, Any(), storing));
    }
    // The three visitor types registered earlier are in the list too, so all visitor entries have
    // the same layout of linked objects.
    for (TModificationType* type : visitorTypes)
        type->SetLinkProcedure(visitorLink);

    // The history's own switches are always recorded.
    for (int32_t value : {0, 1})
        Register(value ? "Modification history enabled" : "Modification history disabled", 0,
                 _ModificationType, _ModificationType_Enabled, Ordinal(_ModificationType_Enabled, value),
                 Direct(_ModelObject_Name))
            ->SetAlwaysEnabled(true);

    // Card activation and deactivation calls that completed.
    const auto collectCall = [this](const TModificationSingleFilter&, const TOBModification& change) {
        TOBPersistent* object = change.GetTarget();
        const auto* call = dynamic_cast<const TOMRemoteCall*>(object);
        // Calls still under way are ignored. Both card call types use this check, so with both
        // enabled a call is seen twice; AddOnce keeps it single, and WriteCardCalls picks the type
        // that fits.
        if (call && call->GetCompleted() &&
            (dynamic_cast<TCardActivationCall*>(object) || dynamic_cast<TCardDeactivationCall*>(object)))
            AddOnce(FCardCalls, object);
        return false;
    };
    // Reads back the lines that WriteCardCalls put into the entry's string value, one
    // "type=controller" for each failure. A line "2=Gate" becomes "Gate - " and the short text for
    // fail type 2. An empty value means success.
    const auto callText = [](const TModification& record, std::string& text) {
        text = NameOf(record.GetModificationType());
        const std::string& failures = record.GetStringValue();
        if (failures.empty()) {
            text += " successfully";
            return;
        }
        text += " with errors:";
        std::istringstream lines(failures);
        for (std::string line; std::getline(lines, line);) {
            // The lines end in CR LF and getline removes only the LF.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // Splits at the first equals sign, so a controller name that contains one stays whole:
            // "2=A=B" names "A=B". Lines without the sign are skipped.
            const size_t equals = line.find('=');
            if (equals == std::string::npos) continue;
            const std::string number = line.substr(0, equals);
            const int32_t failType = std::atoi(number.c_str());
            // The index is checked before the table is read; an unknown type is shown by its
            // number, 7 as "#7".
            text += "\n  " + line.substr(equals + 1) + " - " +
                    (failType >= 0 && failType <= 5 ? std::string(CallFailTypeShortStrings[failType])
                                                    : "#" + number);
        }
    };
    special.CardActivated = Register("Card activated", 11, _OBPersistent, -1, Custom(), nullptr);
    special.CardDeactivated = Register("Card deactivated", 12, _OBPersistent, -1, Custom(), nullptr);
    for (TModificationType* type : {special.CardActivated, special.CardDeactivated}) {
        SetCheck(type, collectCall);
        type->SetGetTextProcedure(callText);
    }
}

// The sets hold plain pointers without owning the objects, so they must not outlive the commit
// they were filled in.
void TModificationHistoryWriter::ClearWorkingSets() {
    FChangedAccessGroups.clear();
    FChangedWorktimeSchemes.clear();
    FDismissed.clear();
    FRestored.clear();
    FChangedFields.clear();
    FPhotoChanged.clear();
    FCardCalls.clear();
}

// Runs before the commit, so that the entries are saved together with the changes they describe.
// The order is fixed: collect changed groups and schemes, ask the filters about each change, then
// write the combined entries from the sets.
void TModificationHistoryWriter::ProcessCommittedTransaction(TOBTransaction& transaction) {
    if (std::none_of(FCatalogue.begin(), FCatalogue.end(), IsEnabled)) return;
    FRunning = &transaction.GetRunningList();
    FCommitTime = NowDateTime();
    ClearWorkingSets();
    // The destructor runs on each way out, an exception included. Without it FRunning would go on
    // pointing to the list of a finished transaction, and ChangeOf would read it.
    struct TReset {
        TModificationHistoryWriter& Writer;
        ~TReset() {
            Writer.ClearWorkingSets();
            Writer.FRunning = nullptr;
        }
    } reset{*this};

    // Must come before the main loop: the checks for access and worktime look into these sets to
    // decide whether a holder gets an entry of its own.
    if (IsEnabled(FSpecial->AccessChanged)) CollectChangedAccessGroups();
    if (IsEnabled(FSpecial->WorktimeChanged)) CollectChangedWorktimeSchemes();
    // Only the switched-on types are asked about each change: a large save brings many changes.
    std::vector<TModificationType*> enabled;
    std::copy_if(FCatalogue.begin(), FCatalogue.end(), std::back_inserter(enabled), IsEnabled);
    // The entries made here join the list: only the changes the commit came with are looked at.
    const int32_t count = FRunning->GetCount();
    for (int32_t i = 0; i < count; ++i) {
        const TOBModification& change = FRunning->GetItem(i);
        // A type that comes into being is no operator's switch: the catalogue's own registration
        // would otherwise fill the history with "disabled" entries.
        if (!change.GetTarget() ||
            (change.GetKind() == mkConstruction && ClassInheritsFrom(change.GetClassId(), _ModificationType)))
            continue;
        for (TModificationType* type : enabled)
            if (type->CheckFilter(change)) NewRecord(type, change.GetTarget());
        // Dismissals are found apart from the filters, as one of them may cover a whole group and
        // must end up in a combined entry.
        CheckDismissal(change);
    }
    // From here on the sets that the loop filled are complete, so each method can write from them.
    WriteDismissals(FDismissed, FSpecial->GroupDismissed, FSpecial->EmployeeDismissed);
    WriteDismissals(FRestored, FSpecial->GroupRestored, FSpecial->EmployeeRestored);
    WriteFieldChanges();
    WriteSharedChanges(FSpecial->AccessChanged, FChangedAccessGroups, HeldAccess);
    WriteSharedChanges(FSpecial->WorktimeChanged, FChangedWorktimeSchemes, HeldWorktimeScheme);
    WritePhotoChanges();
    WriteCardCalls();
}

// Finds the access groups whose content changed, going up the owners from access to set to group.
// Several changes within one group add it once.
void TModificationHistoryWriter::CollectChangedAccessGroups() {
    for (int32_t i = 0; i < FRunning->GetCount(); ++i) {
        const TOBModification& change = FRunning->GetItem(i);
        // Only changes to existing objects count; constructions and destructions are passed over.
        if (change.GetKind() != mkChanging) continue;
        TOBPersistent* object = change.GetTarget();
        TAccessSet* set = nullptr;
        if (auto* access = dynamic_cast<TAccess*>(object)) {
            if (change.IndexOfField(_Access_AccessPoint) >= 0 || change.IndexOfField(_Access_Schedule) >= 0 ||
                change.IndexOfField(_Access_StartDate) >= 0)
                set = dynamic_cast<TAccessSet*>(access->GetOwner());
        } else if (auto* accessSet = dynamic_cast<TAccessSet*>(object)) {
            if (change.IndexOfField(_OBShortSet_Items) >= 0) set = accessSet;
        }
        // A set that does not belong to an access group is not shared between holders and is left
        // out.
        if (set)
            if (auto* group = dynamic_cast<TAccessGroup*>(set->GetOwner()))
                AddOnce<TOBPersistent>(FChangedAccessGroups, group);
    }
}

// Finds the schemes of which some part changed: a time registration rule, the rule set, the
// deviations, the territory or its rooms. Rules reach their scheme through their owners, the other
// parts through a map.
void TModificationHistoryWriter::CollectChangedWorktimeSchemes() {
    if (!WorktimeSchemes) return;
    // Deviations and territories do not know their scheme.
    std::map<const TOBPersistent*, TWTScheme*> schemeOf;
    // Built once for each commit, so that the loop over the changes needs a map lookup instead of
    // a search through all schemes.
    for (int32_t i = 0; i < WorktimeSchemes->GetCount(); ++i)
        if (TWTScheme* scheme = WorktimeSchemes->GetScheme(i)) {
            if (scheme->GetDeviations()) schemeOf[scheme->GetDeviations()] = scheme;
            if (scheme->GetTerritory()) schemeOf[scheme->GetTerritory()] = scheme;
        }
    const auto mapped = [&](const TOBPersistent* part) {
        const auto found = schemeOf.find(part);
        return found == schemeOf.end() ? nullptr : found->second;
    };
    for (int32_t i = 0; i < FRunning->GetCount(); ++i) {
        const TOBModification& change = FRunning->GetItem(i);
        if (change.GetKind() != mkChanging) continue;
        TOBPersistent* object = change.GetTarget();
        TWTScheme* scheme = nullptr;
        if (auto* rule = dynamic_cast<TTimeRegistrationRule*>(object)) {
            if (auto* rules = dynamic_cast<TTRRuleSet*>(rule->GetOwner()))
                scheme = dynamic_cast<TWTScheme*>(rules->GetOwner());
        } else if (auto* rules = dynamic_cast<TTRRuleSet*>(object)) {
            if (change.IndexOfField(_OBShortSet_Items) >= 0)
                scheme = dynamic_cast<TWTScheme*>(rules->GetOwner());
        } else if (dynamic_cast<TWTDeviations*>(object) || dynamic_cast<TWorkingTerritory*>(object)) {
            scheme = mapped(object);
        } else if (auto* rooms = dynamic_cast<TRoomSet*>(object)) {
            // The territory's rooms live in sets of their own: a changed set is a changed territory.
            if (change.IndexOfField(_OBShortSet_Items) >= 0 &&
                dynamic_cast<TWorkingTerritory*>(rooms->GetOwner()))
                scheme = mapped(rooms->GetOwner());
        }
        // The scheme is still null if the object is no part of one; AddOnce drops that.
        AddOnce<TOBPersistent>(FChangedWorktimeSchemes, scheme);
    }
}

// Notes holders that entered or left the trash in this change. It asks for the type that fits the
// holder, group or person, and notes nothing if that one is switched off.
void TModificationHistoryWriter::CheckDismissal(const TOBModification& change) {
    // The field first: only a holder's records have it, and the cast costs more than the look.
    if (change.IndexOfField(_CardHolder_Parent) < 0) return;
    auto* holder = dynamic_cast<TCardHolder*>(change.GetTarget());
    if (!holder) return;
    const bool isGroup = dynamic_cast<TPersonGroup*>(holder) != nullptr;
    if (PersonnelTrash && holder->GetParent() == PersonnelTrash &&
        IsEnabled(isGroup ? FSpecial->GroupDismissed : FSpecial->EmployeeDismissed))
        AddOnce(FDismissed, holder);
    // A destruction records the parent too, so emptying the trash would look like a restoration
    // without the test of the kind.
    if (PersonnelTrash && PreviousParent(holder) == PersonnelTrash && change.GetKind() != mkDestruction &&
        IsEnabled(isGroup ? FSpecial->GroupRestored : FSpecial->EmployeeRestored))
        AddOnce(FRestored, holder);
}

// Writes at most two entries, one for groups and one for persons, each listing holder and group in
// pairs. If group G with employees A and B is dismissed from group H, the first entry links G, H
// and the second A, G, B, G.
void TModificationHistoryWriter::WriteDismissals(std::vector<TCardHolder*>& holders,
                                                 TModificationType* groups, TModificationType* persons) {
    if (holders.empty()) return;
    std::vector<TCardHolder*> all;
    // Goes down through the children, because only the group's own parent changed and its members
    // have no change to be found by. AddOnce keeps a member single that was moved along by itself.
    // A null child is harmless: both the list and the cast pass it over.
    const std::function<void(TCardHolder*)> add = [&](TCardHolder* holder) {
        AddOnce(all, holder);
        if (auto* group = dynamic_cast<TPersonGroup*>(holder); group && group->GetChildren())
            for (int32_t i = 0; i < group->GetChildren()->GetCount(); ++i)
                add(group->GetChildren()->GetItemsAs<TCardHolder>(i));
    };
    for (TCardHolder* holder : holders)
        add(holder);
    for (const bool wantGroups : {true, false}) {
        TModificationType* type = wantGroups ? groups : persons;
        std::vector<TOBPersistent*> linked;
        for (TCardHolder* holder : all) {
            if ((dynamic_cast<TPersonGroup*>(holder) != nullptr) != wantGroups) continue;
            TPersonGroup* group = holder->GetParent();
            // The trash says nothing about where the holder came from, so its former group is
            // shown. Members of a dismissed group still have that group as parent and keep it.
            if (PersonnelTrash && group == PersonnelTrash) group = PreviousParent(holder);
            linked.push_back(holder);
            linked.push_back(group);
        }
        // The switch is tested again because members can be of the other kind: a dismissed group
        // may bring in persons although the type for employees is off.
        if (linked.empty() || !IsEnabled(type)) continue;
        NewRecord(type, Personnel)->SetLinkedObjects(linked);
    }
}

void TModificationHistoryWriter::WriteFieldChanges() {
    if (!IsEnabled(FSpecial->FieldChanged)) return;
    for (TOBPersistent* object : FChangedFields) {
        // The static_cast relies on the check of FieldChanged, which puts nothing but
        // TOBStringField objects into this set.
        auto* field = static_cast<TOBStringField*>(object);
        auto* holder = dynamic_cast<TCardHolder*>(field->GetOwnerObject());
        // Fields with an owner that is no card holder get no entry.
        if (!holder) continue;
        TModification* record = NewRecord(FSpecial->FieldChanged, holder);
        record->AddLinkedObject(holder->GetParent());
        // Name and new value go into one text, for example "Phone = 123".
        record->SetStringValue(field->GetName() + " = " + field->GetAsString());
    }
}

// Writes one entry for each changed access group or scheme, listing all holders that have it,
// instead of one entry for each holder. The function held says which of the two is compared, by
// pointer.
void TModificationHistoryWriter::WriteSharedChanges(TModificationType* type,
                                                    const std::vector<TOBPersistent*>& changed,
                                                    TOBPersistent* (*held)(const TCardHolder&)) {
    if (!IsEnabled(type) || !Personnel) return;
    for (TOBPersistent* shared : changed) {
        std::vector<TOBPersistent*> linked;
        for (int32_t i = 0; i < Personnel->GetCount(); ++i)
            if (auto* holder = Personnel->GetItemsAs<TCardHolder>(i); holder && held(*holder) == shared) {
                // Holder and group are added in pairs; a holder without a group adds null, so that
                // the pairs stay aligned.
                linked.push_back(holder);
                linked.push_back(holder->GetParent());
            }
        // A group or scheme that nobody holds changes nothing for any holder and gets no entry.
        if (linked.empty()) continue;
        TModification* record = NewRecord(type, Personnel);
        // The type's rule describes the group or scheme itself, not the target.
        std::string text;
        int32_t ordinal = 0;
        // Both storing rules accept the shared object as well as a holder, which is what allows
        // this call. Without a storing the text stays empty.
        if (TModificationStoring* storing = type->GetStoring()) storing->Store(shared, text, ordinal);
        record->SetStringValue(text);
        record->SetLinkedObjects(linked);
    }
}

// The set holds each holder once, so a new picture and a changed photo id in the same commit give
// a single entry.
void TModificationHistoryWriter::WritePhotoChanges() {
    if (!IsEnabled(FSpecial->PhotoChanged)) return;
    for (TCardHolder* holder : FPhotoChanged)
        NewRecord(FSpecial->PhotoChanged, holder);
}

// Writes an entry for each completed card call that the check collected. The failures go into the
// string value in the form that the text procedure of these types reads back, so the two have to
// be changed together.
void TModificationHistoryWriter::WriteCardCalls() {
    for (TOBPersistent* object : FCardCalls) {
        auto* activation = dynamic_cast<TCardActivationCall*>(object);
        auto* deactivation = dynamic_cast<TCardDeactivationCall*>(object);
        // The check admits only the two kinds of call, so one that is no activation is a
        // deactivation and the second pointer is valid.
        TModificationType* type = activation ? FSpecial->CardActivated : FSpecial->CardDeactivated;
        // Either type's check collects both kinds of call, so a call may be here although its own
        // type is switched off.
        if (!IsEnabled(type)) continue;
        const TOBSet* cards = activation ? static_cast<const TOBSet*>(activation->GetCards())
                                         : static_cast<const TOBSet*>(deactivation->GetCardList());
        // Besides skipping calls without cards, this makes sure that the first card can be read
        // below.
        if (!cards || cards->GetCount() == 0) continue;
        std::string failures;
        std::vector<TDevice*> controllers;
        const ICardCall& call = activation ? static_cast<const ICardCall&>(*activation) : *deactivation;
        if (const TOBShortSet* failed = call.GetFailedControllers())
            for (int32_t i = 0; i < failed->GetCount(); ++i) {
                auto* entry = dynamic_cast<TFailedController*>(failed->GetItems(i));
                // A controller is listed once, with the fail type of its first entry; later
                // entries for it are dropped.
                if (!entry || std::find(controllers.begin(), controllers.end(), entry->GetController()) !=
                                  controllers.end())
                    continue;
                controllers.push_back(entry->GetController());
                if (!failures.empty()) failures += "\r\n";
                // Gives for example "2=Gate", with the number first so that the reader can split
                // at the first equals sign.
                failures += std::to_string(entry->GetFailType()) + "=" + NameOf(entry->GetController());
            }
        std::vector<TOBPersistent*> linked;
        for (int32_t i = 0; i < cards->GetCount(); ++i)
            linked.push_back(cards->GetItems(i));
        auto* first = dynamic_cast<TCard*>(cards->GetItems(0));
        TCardHolder* holder = first ? first->GetCardHolder() : nullptr;
        // The last two places belong to the first card's holder and its group, even if null. The
        // cards before them vary in number, so these two can be counted from the end.
        linked.push_back(holder);
        linked.push_back(holder ? holder->GetParent() : nullptr);
        TModification* record = NewRecord(type, Cards);
        record->SetLinkedObjects(linked);
        record->SetStringValue(failures);
    }
}

} // namespace kord
