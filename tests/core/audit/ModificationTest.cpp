/*
 * Checks the audit history against a real database: which changes a modification type accepts,
 * what value and links an entry keeps, and which entries a selection gives back. The fixture
 * starts a client, creates one user, three doors and two enabled types, and the tests then write
 * entries through it. Tests of rules and filters work on uncommitted changes in a scope that rolls
 * back, while tests of the stored history commit, close the client and read through a fresh one.
 * Closing first matters because the clients share the global model, so object pointers have to be
 * looked up again after each start.
 */
#include "support/ModelFixture.h"
#include "support/TestClient.h"

#include "core/access/Door.h"
#include "core/access/DoorGroup.h"
#include "core/access/RoomGroup.h"
#include "core/audit/Modification.h"
#include "core/audit/ModificationCollection.h"
#include "core/audit/ModificationFilter.h"
#include "core/audit/ModificationStoring.h"
#include "core/audit/ModificationType.h"
#include "core/database/objects/OBModification.h"
#include "core/database/storage/OBDatabase.h"
#include "core/model/Comment.h"
#include "core/model/Root.h"
#include "core/settings/User.h"
#include "core/time/DateTime.h"
#include "rtl/MiscServs.h"

#include <map>

using namespace kord;
using namespace kord::test;

namespace {

// Gives 08:00 of the day, since a date is a count of days and 8.0 / 24 is a third of one. Entries
// and interval ends both come from here, so an entry on the first or last day of an interval lies
// exactly on its edge.
double Day(int32_t month, int32_t day) {
    return EncodeDate(2024, month, day) + 8.0 / 24;
}

// Clients of one database with a part that keeps the history. Each client that starts takes over the
// model's globals (Users, Doors, ModificationTypes): the tests use one client at a time.
class AuditTest : public StorageTest {
protected:
    // Builds the model in two committed transactions, the database part before the objects. Tests
    // rely on the names and on the order of the doors given here.
    void SetUp() override {
        StorageTest::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function alone, so it has to
        // be asked for here before a client is started.
        if (IsSkipped() || HasFatalFailure()) return;
        Writer = Start();
        Writer->InTransaction([&] { Writer->Database().CreateAdditionalPart(); });
        Writer->InTransaction([&] {
            TModelObject::Create<TUser>(Users, "tester");
            for (const char* name : {"Main entrance", "Loading bay", "Server room"})
                TModelObject::Create<TDoor>(Doors, name);
            // Both types use the filter that accepts any value and differ in the watched field. It
            // is that field which separates a rename from a change of door type in the filter and
            // Find tests.
            Renamed =
                TModificationType::Create(ModificationTypes, "Door renamed", "Door renamed (%s)", _Door,
                                          _ModelObject_Name, TModificationSingleFilter::Create(-1, ftAny, 0),
                                          TModificationStoring::Create(_ModelObject_Name, stDirect));
            Retyped =
                TModificationType::Create(ModificationTypes, "Door type", "Door type %d", _Door,
                                          _Door_DoorType, TModificationSingleFilter::Create(-1, ftAny, 0),
                                          TModificationStoring::Create(_Door_DoorType, stDirect));
            // A new type is off and its CheckFilter refuses everything until it is enabled.
            Renamed->SetEnabled(true);
            Retyped->SetEnabled(true);
        });
    }

    // The client goes before the global model is reset, the same order Start expects of its
    // callers. For a test that has already closed Writer the first step does nothing.
    void TearDown() override {
        Writer.reset();
        Root().Reset();
        StorageTest::TearDown();
    }

    // Opens a client and loads the global model from its storage; the caller owns the result. The
    // caller must have let go of the client before it, because the reset here takes the shared
    // model away from under it.
    std::unique_ptr<TClient> Start(const std::string& user = "tester",
                                   const std::string& password = "secret") {
        // The client before it has gone; its storage's address may come again.
        Root().Reset();
        auto client = std::make_unique<TClient>(ConnectionString(), user, password);
        client->InTransaction([&] { Root().Initialize(*client->Storage); });
        return client;
    }

    // Looks the object up in the model of the client running now, so the result must not be kept
    // across a restart. A renamed object answers to its new name at once, even before a commit.
    static TDoor* Door(const std::string& name) { return dynamic_cast<TDoor*>(Doors->GetItemByName(name)); }
    static TUser* User(const std::string& name) { return dynamic_cast<TUser*>(Users->GetItemByName(name)); }
    static TModificationType* Type(const std::string& name) {
        return dynamic_cast<TModificationType*>(ModificationTypes->GetItemByName(name));
    }

    // Writes an entry of the type about the door at the moment, with further linked doors.
    static TModification* Record(const std::string& type, const std::string& door, double when,
                                 std::vector<std::string> linked = {}) {
        // Create puts the target first among the linked objects, so the names in linked follow
        // from index 1 on. A door may be linked without being the target, which the selection
        // tests use.
        TModification* record = TModification::Create(Type(type), Door(door), when);
        for (const auto& name : linked)
            record->AddLinkedObject(Door(name));
        return record;
    }

    // "type/target" of every entry, in the order read.
    static std::vector<std::string> Read(IModificationEnumerator& records) {
        // Uses the enumerator up: it stands before the first entry at the start and past the last
        // one afterwards, so a second call on it would give nothing.
        std::vector<std::string> labels;
        while (records.MoveNext()) {
            TModification* record = records.GetCurrent();
            // The target is typed as a general persistent object and needs the cast to have a
            // name. A target that is gone gives "nil" instead of failing.
            labels.push_back(GetModelObjectName(record->GetModificationType(), "nil") + "/" +
                             GetModelObjectName(dynamic_cast<TModelObject*>(record->GetTarget()), "nil"));
        }
        return labels;
    }

    // The client that writes the test data. A test that reads through another client resets this
    // one first.
    std::unique_ptr<TClient> Writer;
    // Renamed and Retyped belong to the model loaded for Writer. After a restart, tests fetch the
    // types by name through Type() instead.
    TModificationType* Renamed = nullptr;
    TModificationType* Retyped = nullptr;
};

} // namespace

// The text of an entry fills "%s" with the kept text and "%d" with the kept ordinal; nothing else of
// the format is read as a placeholder.
TEST(ModificationTextTest, FormatTakesTheKeptValues) {
    // The ordinal 0 is passed but has no placeholder, so it leaves no trace in the text.
    EXPECT_EQ(FormatModificationText("Door renamed (%s)", "Main entrance", 0),
              "Door renamed (Main entrance)");
    EXPECT_EQ(FormatModificationText("Door type %d", "", 1), "Door type 1");
    // A placeholder may come more than once and takes the same value each time, so both "%d"
    // become -3.
    EXPECT_EQ(FormatModificationText("%s: %d of %d", "Tessornet_01", -3), "Tessornet_01: -3 of -3");
    // "%%" shrinks to one "%", while "%x", "%n" and the lone "%" at the end stay as written.
    // Neither "ignored" nor 4 shows up, as the format has no "%s" or "%d".
    EXPECT_EQ(FormatModificationText("100%% %x %n %", "ignored", 4), "100% %x %n %");
}

// An entry keeps the target's value by its type's rule, links its target first and names the
// workstation and the operator; a second client reads the same entry from the database part.
TEST_F(AuditTest, AnEntryKeepsItsValuesAndReadsBackInAnotherClient) {
    // Declared outside the transaction because its final id is read after the commit.
    TModification* renamed = nullptr;
    Writer->InTransaction([&] {
        // dtTwoSided has the ordinal 1, which is where "Door type 1" below comes from. It is set
        // before the entry is made, since the entry keeps the value found at that moment.
        Door("Loading bay")->SetDoorType(dtTwoSided);
        renamed = Record("Door renamed", "Main entrance", Day(5, 1));
        EXPECT_EQ(renamed->GetModificationText(), "Door renamed (Main entrance)");
        EXPECT_EQ(Record("Door type", "Loading bay", Day(5, 2))->GetModificationText(), "Door type 1");
        renamed->AddTwoLinkedObjects(Door("Loading bay"), Door("Server room"));
        // Three objects are linked now: the target at 0 and the two added doors at 1 and 2. Index
        // 3 is therefore the first past the end, and it gives null just as -1 does.
        EXPECT_EQ(renamed->GetLinkedObjectOrNil(0), Door("Main entrance"));
        EXPECT_EQ(renamed->GetLinkedObjectOrNil(3), nullptr);
        EXPECT_EQ(renamed->GetLinkedObjectOrNil(-1), nullptr);
        EXPECT_EQ(renamed->GetUser(), User("tester"));
    });
    // The commit has replaced the temporary id with a lasting one. It is copied here because the
    // entry itself goes with Writer, and the id is what ties the two clients together.
    const TObjectId recordId = renamed->GetObjectId();
    ASSERT_FALSE(recordId.IsTemporary());
    Writer.reset();

    auto reader = Start();
    EXPECT_EQ(reader->Storage->FindObject(recordId), nullptr) << "the history is not loaded at start";
    // The arguments after the storage are the objects, the types, the users and the period. A null
    // set does not narrow the selection, so both entries are found.
    auto records = ModificationCollection.Select(*reader->Storage, nullptr, nullptr, nullptr, TimeUniversum);
    ASSERT_TRUE(records->MoveNext());
    TModification* record = records->GetCurrent();
    EXPECT_EQ(record->GetObjectId(), recordId);
    EXPECT_EQ(record->GetModificationText(), "Door renamed (Main entrance)");
    EXPECT_EQ(record->GetStringValue(), "Main entrance");
    // An exact comparison of doubles: the moment must come back from the database without any
    // rounding.
    EXPECT_EQ(record->GetDateTime(), Day(5, 1));
    EXPECT_EQ(record->GetHostName(), GetGGWorkstationName());
    EXPECT_EQ(record->GetUser(), User("tester"));
    EXPECT_EQ(record->GetModificationType(), Type("Door renamed"));
    // Door() now finds the reader's own object. This shows that the stored reference was resolved
    // to the object already in the model, and not to a second copy of it.
    EXPECT_EQ(record->GetTarget(), Door("Main entrance"));
    EXPECT_EQ(record->GetLinkedObjects(),
              (std::vector<TOBPersistent*>{Door("Main entrance"), Door("Loading bay"), Door("Server room")}));
    ASSERT_TRUE(records->MoveNext());
    EXPECT_EQ(records->GetCurrent()->GetOrdinalValue(), 1);
    EXPECT_EQ(records->GetCurrent()->GetModificationText(), "Door type 1");
    EXPECT_EQ(records->GetEstimatedCount(), 2);
    EXPECT_FALSE(records->MoveNext());
    // Once MoveNext has returned false there is no current entry, and asking for it throws.
    EXPECT_THROW(records->GetCurrent(), EInvalidOperation);
}

// Each kind of field is kept as its rule says: texts and names as text, ordinals as the ordinal,
// date-times in the operator's format; a custom rule answers for itself, none keeps nothing.
TEST_F(AuditTest, StoringRulesKeepTheFieldsValue) {
    // All rules are tried in one transaction, each through a type of its own, because it is the
    // type's Store that runs the rule.
    Writer->InTransaction([&] {
        InitializeComments();
        TComment* comment = TModelObject::Create<TComment>(Comments(), "Night shift");
        // 8 * 3600 + 5 * 60 + 9 is 29109 seconds, and divided by the 86400 seconds of a day it is
        // the time 08:05:09. The text expected below is this moment with a two-digit year.
        comment->SetEntered(EncodeDate(2024, 5, 15) + (8 * 3600 + 5 * 60 + 9) / 86400.0);
        comment->SetComment("Tessornet_01 checked");
        comment->SetOwnerObject(Door("Server room"));
        TUser* tester = User("tester");
        // The two rights make the mask 0x22, that is bits 1 and 5. The rule for the permissions
        // keeps this number as the ordinal.
        tester->SetPermissions(MakeUserPermissions({upHardware, upReports}));

        // A custom rule needs no field, hence -1. Its procedure sets both the text and the ordinal
        // itself.
        auto custom = TModificationStoring::Create(-1, stCustom);
        custom->SetStoringProcedure(
            [](const TModificationStoring&, TOBPersistent* target, std::string& text, int32_t& ordinal) {
                text = "custom " + static_cast<TModelObject*>(target)->GetName();
                ordinal = 42;
            });
        custom->SetStorage(Writer->Storage);
        // The object reference in the third case is kept as the name of the object it points to.
        // The door type asked of a comment is a field its class lacks, which gives ordinal 0 and
        // no error.
        const struct {
            TModificationStoring* Storing;
            TOBPersistent* Target;
            std::string Text;
            int32_t Ordinal;
        } cases[] = {
            {TModificationStoring::Create(_Comment_Comment, stDirect), comment, "Tessornet_01 checked", 0},
            {TModificationStoring::Create(_Comment_Entered, stDirect), comment, "15.05.24 08:05:09", 0},
            {TModificationStoring::Create(_Comment_OwnerObject, stDirect), comment, "Server room", 0},
            {TModificationStoring::Create(_User_Permissions, stDirect), tester, "", 0x22},
            {TModificationStoring::Create(_Door_DoorType, stDirect), comment, "", 0},
            {TModificationStoring::Create(_ModelObject_Name, stNone), comment, "", 0},
            {custom, Door("Loading bay"), "custom Loading bay", 42},
        };
        // Both outputs start with values that no case expects, so a rule that keeps nothing must
        // still overwrite them. Otherwise "left over" or -1 would reach the entry.
        for (const auto& c : cases) {
            std::string text = "left over";
            int32_t ordinal = -1;
            // The position of the case in the array, &c - cases, gives each type a name of its
            // own. The general persistent class lets one kind of type serve comments, users and
            // doors.
            TModificationType::Create(ModificationTypes, "rule " + std::to_string(&c - cases), "%s",
                                      _OBPersistent, -1, TModificationConstructionFilter::Create(), c.Storing)
                ->Store(c.Target, text, ordinal);
            EXPECT_EQ(text, c.Text) << "case " << (&c - cases);
            EXPECT_EQ(ordinal, c.Ordinal) << "case " << (&c - cases);
        }
        // The date-time rule has a format although none was given to Create; the rule for plain
        // text has none.
        EXPECT_EQ(cases[1].Storing->GetFormat(), SModificationDateTimeFormat);
        EXPECT_EQ(cases[0].Storing->GetFormat(), "");
    });
}

// The type's procedures link further objects to a new entry and have the last word on its text; the
// target stays the first linked object whatever is set later.
TEST_F(AuditTest, ProceduresOfTheTypeLinkObjectsAndAdjustTheText) {
    // As a local, the scope ends with the test body, before TearDown lets go of Writer and the
    // storage it refers to.
    TOBTransactionScope scope(*Writer->Storage); // rolled back
    TModificationType* linking = TModificationType::Create(
        ModificationTypes, "Door linked", "Door %s", _Door, -1, TModificationConstructionFilter::Create(),
        TModificationStoring::Create(_ModelObject_Name, stDirect));
    // Runs while the entry is being created, after the target is linked. That is why the new entry
    // already has two linked objects.
    linking->SetLinkProcedure([](TModification& record) { record.AddLinkedObject(Door("Server room")); });
    // Gets the text after the placeholders are filled and may change it in place. With the bay and
    // the server room linked, "Door Loading bay" becomes "Door Loading bay [2]".
    linking->SetGetTextProcedure([](const TModification& record, std::string& text) {
        text += " [" + std::to_string(record.GetLinkedObjects().size()) + "]";
    });
    TModification* record = TModification::Create(linking, Door("Loading bay"), Day(5, 1));
    using Objects = std::vector<TOBPersistent*>;
    EXPECT_EQ(record->GetLinkedObjects(), (Objects{Door("Loading bay"), Door("Server room")}));
    EXPECT_EQ(record->GetModificationText(), "Door Loading bay [2]");
    // Replaces what was linked besides the target, so the server room is dropped, and the loading
    // bay stays in front without being passed in.
    record->SetLinkedObjects(Objects{Door("Main entrance")});
    EXPECT_EQ(record->GetLinkedObjects(), (Objects{Door("Loading bay"), Door("Main entrance")}));
    // The list is the target followed by all three doors in their order of creation. The loading
    // bay therefore stands in it twice: duplicates are not removed.
    record->SetLinkedObjects(*Doors);
    EXPECT_EQ(record->GetLinkedObjects(), (Objects{Door("Loading bay"), Door("Main entrance"),
                                                   Door("Loading bay"), Door("Server room")}));
    // Neither a new target nor a new type makes the entry read its value again: the text kept at
    // creation still says "Loading bay". The count in brackets is gone because Renamed has no text
    // procedure.
    record->SetTarget(Door("Server room"));
    record->SetModificationType(Renamed);
    EXPECT_EQ(record->GetModificationText(), "Door renamed (Loading bay)") << "the kept value stays";
}

// Whether a change makes an entry: only an enabled type; destructions only for a destruction filter;
// only changes of the watched class; a change only when it touches the watched field, a construction
// always.
TEST_F(AuditTest, CheckFilterFollowsTheTypesSwitchKindClassAndField) {
    // Each object below gets one kind of change, and the types are then asked about these pending
    // changes directly. No entry has to be written for that.
    TOBTransactionScope scope(*Writer->Storage); // rolled back
    TModificationType* created =
        TModificationType::Create(ModificationTypes, "Door added", "Door added", _Door, -1,
                                  TModificationConstructionFilter::Create(), nullptr);
    TModificationType* deleted =
        TModificationType::Create(ModificationTypes, "Door deleted", "Door deleted", _Door, -1,
                                  TModificationDestructionFilter::Create(), nullptr);
    TModificationType* anything =
        TModificationType::Create(ModificationTypes, "Anything", "Anything", _OBPersistent, -1,
                                  TModificationSingleFilter::Create(-1, ftAny, 0), nullptr);
    TDoor* added = TModelObject::Create<TDoor>(Doors, "Tessornet_01 lobby");
    TDoor* renamedDoor = Door("Main entrance");
    renamedDoor->SetName("Front gate");
    TDoor* retypedDoor = Door("Loading bay");
    retypedDoor->SetDoorType(dtTwoSided);
    TDoor* gone = Door("Server room");
    gone->Destroy();
    // A comment outside any collection has no storage of its own accord, so it is given one to
    // have a pending change that can be checked. It stands for a class the door types do not
    // watch.
    TOBPersistent* comment = TModelObject::Create<TComment>(nullptr, "loose");
    comment->SetStorage(Writer->Storage);

    // These refer to the changes of the open transaction, so they have to be taken after the
    // objects were modified and used before the scope ends.
    const TOBModification& construction = *added->GetCurrentModification();
    const TOBModification& rename = *renamedDoor->GetCurrentModification();
    const TOBModification& retype = *retypedDoor->GetCurrentModification();
    const TOBModification& destruction = *gone->GetCurrentModification();
    const TOBModification& other = *comment->GetCurrentModification();
    ASSERT_EQ(destruction.GetKind(), mkDestruction);

    // The answers come in a fixed order: door added, door renamed, door type changed, door
    // destroyed, comment added. The expected vectors below have to be read by position.
    const auto checks = [&](const TModificationType* type) {
        return std::vector<bool>{type->CheckFilter(construction), type->CheckFilter(rename),
                                 type->CheckFilter(retype), type->CheckFilter(destruction),
                                 type->CheckFilter(other)};
    };
    using V = std::vector<bool>;
    EXPECT_EQ(checks(created), V(5, false)) << "a new type is off";
    for (auto* type : {created, deleted, anything})
        type->SetEnabled(true);
    EXPECT_EQ(checks(created), (V{true, false, false, false, false}));
    EXPECT_EQ(checks(deleted), (V{false, false, false, true, false}));
    // The general class matches doors and comments alike. The filter for any value still refuses
    // the destruction, which takes a destruction filter.
    EXPECT_EQ(checks(anything), (V{true, true, true, false, true}));
    // The added door passes although its name is not compared, since a construction counts for a
    // type that watches a field. The changed door type does not touch the name and is refused.
    EXPECT_EQ(checks(Renamed), (V{true, true, false, false, false})) << "the name is watched";
    EXPECT_EQ(checks(Retyped), (V{true, false, true, false, false})) << "the door type is watched";

    Renamed->SetEnabled(false);
    EXPECT_EQ(checks(Renamed), V(5, false));
    // The type was off just before, so the switch must turn it on by itself and not merely hold
    // its present state.
    Renamed->SetAlwaysEnabled(true);
    EXPECT_TRUE(Renamed->GetEnabled()) << "always enabled switches it on";
    Renamed->SetEnabled(false);
    EXPECT_TRUE(Renamed->GetEnabled()) << "and it cannot be switched off";
    EXPECT_EQ(checks(Renamed), (V{true, true, false, false, false}));
}

// A single filter compares the changed object's field: equal for an ordinal, every bit of the value
// set for a bit mask; a custom one asks its function (none refuses).
TEST_F(AuditTest, SingleFiltersCompareTheChangedField) {
    TOBTransactionScope scope(*Writer->Storage); // rolled back
    TUser* tester = User("tester");
    // Another administrator, so that the tester may lose the right.
    TModelObject::Create<TUser>(Users, "Tessornet_01 administrator")
        ->SetPermissions(MakeUserPermissions({upDBA}));
    tester->SetPermissions(0);
    // Watches the permissions and asks for the mask 6, binary 110, so both of these bits must be
    // set. Further bits do no harm.
    auto* mask = TModificationType::Create(
        ModificationTypes, "Rights 6", "Rights %d", _User, _User_Permissions,
        TModificationSingleFilter::Create(_User_Permissions, ftBitMask, 6), nullptr);
    // Takes the same field but asks for equality, so 7 passes and 6 does not.
    auto* exact = TModificationType::Create(
        ModificationTypes, "Rights exactly 7", "Rights", _User, _User_Permissions,
        TModificationSingleFilter::Create(_User_Permissions, ftOrdinal, 7), nullptr);
    // The pointer is kept after the type has taken the filter, so that the check function can be
    // set later and its effect seen on the same type.
    auto* customFilter = TModificationSingleFilter::Create(-1, ftCustom, 0);
    auto* custom =
        TModificationType::Create(ModificationTypes, "Custom", "Custom", _User, -1, customFilter, nullptr);
    for (auto* type : {mask, exact, custom})
        type->SetEnabled(true);

    // 14 is binary 1110 and 0x106 has bit 8 as well, and both contain 110. 2 is binary 010 and
    // lacks one of the two bits, so the mask refuses it: a partial match is not enough.
    const struct {
        TUserPermissions Value;
        bool Mask;
        bool Exact;
    } cases[] = {
        {6, true, false}, {7, true, true}, {14, true, false}, {2, false, false}, {0x106, true, false}};
    for (const auto& c : cases) {
        tester->SetPermissions(c.Value);
        // Fetched anew after each change, so that the filters see the value just set.
        const TOBModification& change = *tester->GetCurrentModification();
        EXPECT_EQ(mask->CheckFilter(change), c.Mask) << c.Value;
        EXPECT_EQ(exact->CheckFilter(change), c.Exact) << c.Value;
        // The filter reads by column id, so the field id is translated first.
        EXPECT_EQ(TModificationSingleFilter::GetOrdinalValue(tester, GetColumnId(_User_Permissions)),
                  c.Value);
    }
    EXPECT_FALSE(custom->CheckFilter(*tester->GetCurrentModification())) << "no function: refused";
    customFilter->SetCheckFunction(
        [](const TModificationSingleFilter& sender, const TOBModification& change) {
            return sender.GetFilterType() == ftCustom && change.GetTarget() != nullptr;
        });
    EXPECT_TRUE(custom->CheckFilter(*tester->GetCurrentModification()));

    // References read as the type id of the referenced class; a column the class lacks, or none, as 0.
    InitializeComments();
    auto* comment = TModelObject::Create<TComment>(Comments(), "note");
    // The column belongs to comments. It is used below on a comment with and without an owner, on
    // a user, whose class lacks it, and on null.
    const int32_t ownerColumn = GetColumnId(_Comment_OwnerObject);
    EXPECT_EQ(TModificationSingleFilter::GetOrdinalValue(comment, ownerColumn), 0);
    comment->SetOwnerObject(Door("Main entrance"));
    // What counts for a reference is the class of the object, not which object it is: any door as
    // owner would give the same number.
    EXPECT_EQ(TModificationSingleFilter::GetOrdinalValue(comment, ownerColumn), GetTypeId(_Door));
    EXPECT_EQ(TModificationSingleFilter::GetOrdinalValue(tester, ownerColumn), 0);
    EXPECT_EQ(TModificationSingleFilter::GetOrdinalValue(nullptr, ownerColumn), 0);
    EXPECT_EQ(TModificationSingleFilter::GetOrdinalValue(comment, 0), 0);
}

// A multiple filter stops at the first item that decides: AND at a refusal, OR at an acceptance.
TEST_F(AuditTest, MultipleFiltersStopAtTheDecidingItem) {
    TOBTransactionScope scope(*Writer->Storage); // rolled back
    // The rename only serves to produce a pending change. The door type stays as it was created,
    // and the refusing filter below relies on that.
    Door("Main entrance")->SetName("Front gate");
    const TOBModification& change = *Door("Front gate")->GetCurrentModification();
    // Counts the calls of the check functions, which shows whether an item was reached at all; the
    // result alone could not tell.
    int asked = 0;
    const auto counting = [&](bool answer) {
        auto* filter = TModificationSingleFilter::Create(-1, ftCustom, 0);
        // The counter is shared by reference between all the filters, while the answer is copied,
        // because it is a parameter that is gone when the function runs.
        filter->SetCheckFunction([&asked, answer](const TModificationSingleFilter&, const TOBModification&) {
            ++asked;
            return answer;
        });
        return filter;
    };
    // Refuses because the door's type does not have the ordinal 1. Together with accept it decides
    // a case without touching the counter.
    const auto refuse = [] { return TModificationSingleFilter::Create(_Door_DoorType, ftOrdinal, 1); };
    const auto accept = [] { return TModificationSingleFilter::Create(-1, ftAny, 0); };

    // In the first case AND meets a refusal at once, so the counting item is not asked. In the
    // third it must go on past the counting item to the last one. The fifth is the same for OR,
    // which goes on after each refusal and ends with false.
    const struct {
        TModificationMultipleFilter* Filter;
        bool Result;
        int Asked;
    } cases[] = {
        {TModificationMultipleFilter::Create(mfoAnd, refuse(), counting(true)), false, 0},
        {TModificationMultipleFilter::Create(mfoAnd, accept(), counting(false)), false, 1},
        {TModificationMultipleFilter::Create(mfoAnd, accept(), counting(true), accept()), true, 1},
        {TModificationMultipleFilter::Create(mfoOr, accept(), counting(false)), true, 0},
        {TModificationMultipleFilter::Create(mfoOr, refuse(), counting(false), refuse()), false, 1},
        {TModificationMultipleFilter::Create(mfoOr, nullptr, nullptr), false, 0},
    };
    for (const auto& c : cases) {
        // These filters are not part of a type, so the storage is given to them directly before
        // they are checked.
        c.Filter->SetStorage(Writer->Storage);
        asked = 0;
        EXPECT_EQ(c.Filter->Check(change), c.Result) << "case " << (&c - cases);
        EXPECT_EQ(asked, c.Asked) << "case " << (&c - cases);
    }
    // Null items are dropped when the filter is built. What is left is an empty OR, in which
    // nothing accepts, so the sixth case gives false.
    EXPECT_EQ(cases[5].Filter->GetCount(), 0) << "none are left out";

    TModificationMultipleFilter* two = cases[0].Filter;
    // The valid indexes are 0 and 1. GetItem throws for 3 and -1, unlike GetLinkedObjectOrNil of
    // an entry, which answers null.
    EXPECT_EQ(two->GetCount(), 2);
    EXPECT_NE(two->GetItem(1), nullptr);
    EXPECT_EQ(MessageOf([&] { two->GetItem(3); }), "Invalid index");
    EXPECT_EQ(MessageOf([&] { two->GetItem(-1); }), "Invalid index");
}

// Types are found by code, class, field and an equal filter; equal filters are of one class with
// equal fields and, for multiple filters, pairwise equal items.
TEST_F(AuditTest, TypesAreFoundByWhatTheyWatch) {
    TOBTransactionScope scope(*Writer->Storage); // rolled back
    // Builds a new filter at each call. Find can therefore match it with the one in the type only
    // by comparing contents, not by being handed the same object.
    const auto both = [] {
        return TModificationMultipleFilter::Create(
            mfoAnd, TModificationSingleFilter::Create(_Door_DoorType, ftOrdinal, 1),
            TModificationConstructionFilter::Create());
    };
    auto* coded = TModificationType::Create(ModificationTypes, "Two-sided door added", "%s", _Door, -1,
                                            both(), nullptr);
    // The types from SetUp were given no code and are found under 0. This one is found under 3 and
    // no longer under 0.
    coded->SetCode(3);

    TOBStorage* storage = Writer->Storage;
    // The filter made for the search gets the storage first and is then passed by reference, as a
    // pattern to compare with.
    const auto find = [&](int32_t code, int32_t classId, TModificationFilter* filter, int32_t fieldId) {
        filter->SetStorage(storage);
        return ModificationTypes->Find(code, classId, *filter, fieldId);
    };
    EXPECT_EQ(find(0, _Door, TModificationSingleFilter::Create(-1, ftAny, 0), _ModelObject_Name), Renamed);
    EXPECT_EQ(find(0, _Door, TModificationSingleFilter::Create(-1, ftAny, 0), _Door_DoorType), Retyped);
    // Differs from the search that finds Renamed only in the filter's value, 1 instead of 0. The
    // value counts for equality even with ftAny.
    EXPECT_EQ(find(0, _Door, TModificationSingleFilter::Create(-1, ftAny, 1), _ModelObject_Name), nullptr);
    EXPECT_EQ(find(0, _Door, TModificationConstructionFilter::Create(), _ModelObject_Name), nullptr);
    EXPECT_EQ(find(0, _User, TModificationSingleFilter::Create(-1, ftAny, 0), _ModelObject_Name), nullptr);
    EXPECT_EQ(find(3, _Door, both(), -1), coded);
    EXPECT_EQ(find(0, _Door, both(), -1), nullptr);
    // The items are the same as in the type's filter, but they are joined by OR, so the filters
    // are not equal.
    EXPECT_EQ(find(3, _Door,
                   TModificationMultipleFilter::Create(
                       mfoOr, TModificationSingleFilter::Create(_Door_DoorType, ftOrdinal, 1),
                       TModificationConstructionFilter::Create()),
                   -1),
              nullptr);
    // The difference lies one level down: the first item asks for ordinal 0 instead of 1. The
    // comparison has to go into the items to see it.
    EXPECT_EQ(find(3, _Door,
                   TModificationMultipleFilter::Create(
                       mfoAnd, TModificationSingleFilter::Create(_Door_DoorType, ftOrdinal, 0),
                       TModificationConstructionFilter::Create()),
                   -1),
              nullptr);

    // The catalogue's own always-enabled types are switched off as well (the scope rolls back).
    for (int32_t i = 0; i < ModificationTypes->GetCount(); ++i) {
        TModificationType* type = ModificationTypes->GetModificationType(i);
        // The order matters: while a type is always enabled, SetEnabled(false) has no effect on
        // it.
        type->SetAlwaysEnabled(false);
        if (type != Renamed) type->SetEnabled(false);
    }
    // Renamed is the one type left on, so a single enabled type is enough for true. Switching it
    // off turns the answer.
    EXPECT_TRUE(ModificationTypes->HasEnabledItems());
    Renamed->SetEnabled(false);
    EXPECT_FALSE(ModificationTypes->HasEnabledItems());
}

// Selection by the objects an entry concerns, by who made it and by its type, within a period, from a
// client that has none of the entries in memory; stored sets and sets held only in memory alike.
TEST_F(AuditTest, SelectNarrowsByObjectsUsersTypesAndPeriod) {
    // One entry about the entrance and one that merely links it are made by the tester. The rest
    // are made by Ann, so that user, type and object each cut the history differently.
    Writer->InTransaction([&] {
        TUser* ann = TModelObject::Create<TUser>(Users, "Ann");
        ann->SetPassword("Tessornet_01");
        ann->Save();
        Record("Door renamed", "Main entrance", Day(5, 1));
        Record("Door type", "Loading bay", Day(5, 2), {"Main entrance"});
    });
    Writer.reset();
    // An entry takes its user from the client that writes it, so Ann's entries need a client
    // logged in as her.
    auto ann = Start("Ann", "Tessornet_01");
    ann->InTransaction([&] {
        Record("Door renamed", "Server room", Day(5, 3));
        Record("Door type", "Main entrance", Day(5, 4));
        Record("Door renamed", "Loading bay", Day(6, 1));
        // Written last but dated first, and outside May. It shows that entries are read by their
        // own date and not in the order they were written.
        Record("Door type", "Server room", Day(4, 30), {"Loading bay", "Main entrance"});
    });
    ann.reset();

    auto reader = Start();
    // Both ends belong to the period: the entry of 1 May at 08:00 lies exactly on the start and is
    // expected in the result.
    const TInterval may{Day(5, 1), Day(5, 31)};
    using L = std::vector<std::string>;
    // Sets as a stored collection has them, and the same members in a set of no storage.
    std::map<std::string, std::pair<TModelSet*, TModelSet*>> sets;
    // Owns the sets that have no storage and frees them with FreeDetached; the stored sets are
    // left to their storage. As it is declared after reader, it is destroyed while the client and
    // the members still exist.
    std::vector<std::unique_ptr<TModelSet, void (*)(TModelSet*)>> loose;
    reader->InTransaction([&] {
        const auto make = [&](const std::string& key, int32_t itemClass, std::vector<TModelObject*> members) {
            auto* stored = TModelSet::Create(nullptr, itemClass, false);
            stored->SetStorage(reader->Storage);
            // The members already belong to the collections of the model, so both sets merely
            // share them.
            stored->SetSharedObjects(true);
            auto* memory = TModelSet::Create(nullptr, itemClass, false);
            memory->SetSharedObjects(true);
            loose.emplace_back(memory, [](TModelSet* set) { TOBPersistent::FreeDetached(set); });
            for (auto* member : members) {
                stored->Add(member);
                memory->Add(member);
            }
            sets[key] = {stored, memory};
        };
        make("entrance", _Door, {Door("Main entrance")});
        make("ann", _User, {User("Ann")});
        make("renames", _ModificationType, {Type("Door renamed")});
        make("both doors", _Door, {Door("Main entrance"), Door("Server room")});
        make("nobody", _User, {});
    });
    // The commit must have given the set a lasting id, or the stored half of the test would not be
    // working on a saved set.
    ASSERT_FALSE(sets["entrance"].first->GetObjectId().IsTemporary()) << "saved";

    // Objects, Types and Users are keys into sets, where an empty key means no restriction. The
    // third case gives the period backwards and gets May newest first. For "entrance" the entry
    // about the loading bay comes too, because it links that door. The case with all three sets is
    // empty, as Ann made no rename that concerns the entrance. In the last case the empty user set
    // "nobody" does not narrow, and a period of one moment finds the entry made at it.
    const struct {
        std::string Objects, Types, Users;
        TInterval Interval;
        L Expected;
    } cases[] = {
        {"",
         "",
         "",
         TimeUniversum,
         {"Door type/Server room", "Door renamed/Main entrance", "Door type/Loading bay",
          "Door renamed/Server room", "Door type/Main entrance", "Door renamed/Loading bay"}},
        {"",
         "",
         "",
         may,
         {"Door renamed/Main entrance", "Door type/Loading bay", "Door renamed/Server room",
          "Door type/Main entrance"}},
        {"",
         "",
         "",
         {Day(5, 31), Day(5, 1)},
         {"Door type/Main entrance", "Door renamed/Server room", "Door type/Loading bay",
          "Door renamed/Main entrance"}},
        {"entrance",
         "",
         "",
         may,
         {"Door renamed/Main entrance", "Door type/Loading bay", "Door type/Main entrance"}},
        {"entrance",
         "",
         "",
         TimeUniversum,
         {"Door type/Server room", "Door renamed/Main entrance", "Door type/Loading bay",
          "Door type/Main entrance"}},
        {"both doors",
         "",
         "",
         may,
         {"Door renamed/Main entrance", "Door type/Loading bay", "Door renamed/Server room",
          "Door type/Main entrance"}},
        {"", "", "ann", may, {"Door renamed/Server room", "Door type/Main entrance"}},
        {"",
         "renames",
         "",
         TimeUniversum,
         {"Door renamed/Main entrance", "Door renamed/Server room", "Door renamed/Loading bay"}},
        {"entrance", "", "ann", TimeUniversum, {"Door type/Server room", "Door type/Main entrance"}},
        {"entrance", "renames", "ann", TimeUniversum, {}},
        {"", "renames", "nobody", {Day(6, 1), Day(6, 1)}, {"Door renamed/Loading bay"}},
    };
    // Runs the whole table once with the saved sets and once with their twins in memory, and the
    // results must be the same.
    for (bool stored : {true, false})
        for (const auto& c : cases) {
            const auto pick = [&](const std::string& key) -> TOBSet* {
                if (key.empty()) return nullptr;
                return stored ? sets[key].first : sets[key].second;
            };
            auto records = ModificationCollection.Select(*reader->Storage, pick(c.Objects), pick(c.Types),
                                                         pick(c.Users), c.Interval);
            EXPECT_EQ(Read(*records), c.Expected)
                << (stored ? "stored " : "in memory ") << "case " << (&c - cases);
            // The count is asked after the entries were read to the end and still gives the full
            // number, not what is left.
            EXPECT_EQ(records->GetEstimatedCount(), static_cast<int32_t>(c.Expected.size()));
        }
}

// The main database holds every entry: the history reads before any part exists (a new installation
// makes its first part with its first event) and keeps its entries when a part is dropped.
TEST_F(AuditTest, TheHistoryIsReadWithoutPartsAndOutlivesADroppedPart) {
    // Removes the part SetUp made, so the ten entries that follow are written while there is none.
    Writer->InTransaction(
        [&] { Writer->Database().DeleteAdditionalPart(Writer->Database().GetAdditionalPart(0)); });
    ASSERT_EQ(Writer->Database().GetAdditionalPartCount(), 0u);
    Writer->InTransaction([&] {
        for (int day = 1; day <= 10; ++day)
            Record("Door renamed", "Main entrance", Day(6, day));
    });
    // Counts by reading to the end, so entries have to be really delivered and not just estimated.
    const auto count = [](TClient& client) {
        auto records =
            ModificationCollection.Select(*client.Storage, nullptr, nullptr, nullptr, TimeUniversum);
        int32_t n = 0;
        while (records->MoveNext())
            ++n;
        return n;
    };
    EXPECT_EQ(count(*Writer), 10);
    // Two parts, entries in the time of each; the older part goes.
    Writer->InTransaction([&] { Writer->Database().CreateAdditionalPart(); });
    Writer->InTransaction([&] {
        Record("Door type", "Loading bay", Day(7, 1));
        Record("Door type", "Server room", Day(7, 2));
    });
    Writer->InTransaction([&] { Writer->Database().CreateAdditionalPart(); });
    Writer->InTransaction([&] { Record("Door renamed", "Server room", Day(8, 1)); });
    ASSERT_EQ(Writer->Database().GetAdditionalPartCount(), 2u);
    // Index 1 is the older of the two parts, the one that was current when the entries of July
    // were written.
    Writer->InTransaction(
        [&] { Writer->Database().DeleteAdditionalPart(Writer->Database().GetAdditionalPart(1)); });
    ASSERT_EQ(Writer->Database().GetAdditionalPartCount(), 1u);
    // 10 entries of June, 2 of July and 1 of August make 13, so dropping the part has lost none of
    // them. A fresh client counts the same below.
    EXPECT_EQ(count(*Writer), 13);
    Writer.reset();
    auto reader = Start();
    EXPECT_EQ(count(*reader), 13);
    auto july =
        ModificationCollection.Select(*reader->Storage, nullptr, nullptr, nullptr, {Day(7, 1), Day(7, 31)});
    EXPECT_EQ(Read(*july), (std::vector<std::string>{"Door type/Loading bay", "Door type/Server room"}));
}

// Deleting an operator keeps the entries and forgets who made them; deleting another object keeps
// every entry about it, where it then reads as none. In the database parts too, so a client that
// starts afterwards sees the same history.
TEST_F(AuditTest, DeletedObjectsStayInTheHistory) {
    // Kept as an id and not as a pointer, because the check at the end is made two clients later.
    TObjectId tester;
    Writer->InTransaction([&] {
        tester = User("tester")->GetObjectId();
        Record("Door renamed", "Main entrance", Day(5, 1));
        Record("Door type", "Loading bay", Day(5, 2), {"Main entrance", "Server room"});
        Record("Door renamed", "Server room", Day(5, 4), {"Main entrance"});
    });
    // The references are cleared while both objects still exist, as the calls need them; the door
    // is destroyed afterwards. No transaction is open here, whereas the call for a set further
    // down is made inside one.
    ModificationCollection.DeleteAllReferences(*User("tester"));
    ModificationCollection.DeleteAllReferences(*Door("Main entrance"));
    Writer->InTransaction([&] { Door("Main entrance")->Destroy(); });
    Writer.reset();

    // Turns each entry into "target by user: linked objects". The target is named again as the
    // first linked object, so the first entry reads "nil by nobody: nil" once its door is gone.
    const auto history = [&](TClient& client) {
        std::vector<std::string> lines;
        auto records =
            ModificationCollection.Select(*client.Storage, nullptr, nullptr, nullptr, TimeUniversum);
        while (records->MoveNext()) {
            TModification* record = records->GetCurrent();
            std::string line = GetModelObjectName(dynamic_cast<TModelObject*>(record->GetTarget()), "nil") +
                               " by " + GetModelObjectName(record->GetUser(), "nobody") + ":";
            // A deleted object keeps its place in the list and reads as null. The second entry
            // linked the bay, the entrance and the server room, and so it gives "Loading bay nil
            // Server room".
            for (TOBPersistent* linked : record->GetLinkedObjects())
                line += " " + GetModelObjectName(dynamic_cast<TModelObject*>(linked), "nil");
            lines.push_back(line);
        }
        return lines;
    };
    const std::vector<std::string> expected{"nil by nobody: nil",
                                            "Loading bay by nobody: Loading bay nil Server room",
                                            "Server room by nobody: Server room nil"};
    auto reader = Start();
    EXPECT_EQ(history(*reader), expected);

    // The same for the members of a set: the operator is forgotten, the door's entries stay.
    reader->InTransaction([&] { Record("Door renamed", "Server room", Day(5, 5), {"Loading bay"}); });
    reader->InTransaction([&] {
        // The general model class lets the set hold a door and a user together, which are treated
        // differently.
        auto* loose = TModelSet::Create(nullptr, _ModelObject, false);
        loose->SetStorage(reader->Storage);
        loose->Add(Door("Server room"));
        loose->Add(User("tester"));
        ModificationCollection.DeleteAllReferencesToObjects(*loose);
        // The set was needed for the call alone and goes in the same transaction. Its members
        // stay: the door is still the target below, and the operator is still found by id.
        loose->Destroy();
    });
    reader.reset();
    auto later = Start();
    // The earlier lines must not change. The new entry of 5 May has lost its user but still names
    // the server room, although that door was in the set.
    auto withNew = expected;
    withNew.push_back("Server room by nobody: Server room Loading bay");
    EXPECT_EQ(history(*later), withNew);
    EXPECT_NE(later->Storage->FindObject(tester), nullptr) << "the operator itself stays";
}
