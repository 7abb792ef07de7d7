#include "support/TestClient.h"

#include "../hardware/TestControllerDriver.h"
#include "core/access/Door.h"
#include "core/access/DoorGroup.h"
#include "core/access/Room.h"
#include "core/access/RoomGroup.h"
#include "core/audit/Modification.h"
#include "core/audit/ModificationCollection.h"
#include "core/audit/ModificationHistoryWriter.h"
#include "core/audit/ModificationType.h"
#include "core/database/objects/OBShortSet.h"
#include "core/database/schema/Metadata.h"
#include "core/database/sql/SqlConnection.h"
#include "core/database/storage/OBDatabase.h"
#include "core/events/CardActivationCall.h"
#include "core/events/FailedController.h"
#include "core/fields/OBFieldGroup.h"
#include "core/fields/OBStringField.h"
#include "core/graphics/PersistentBitmap.h"
#include "core/graphics/PersistentGraphic.h"
#include "core/hardware/Controller.h"
#include "core/model/Comment.h"
#include "core/model/Root.h"
#include "core/personnel/Access.h"
#include "core/personnel/AccessGroup.h"
#include "core/personnel/Card.h"
#include "core/personnel/Person.h"
#include "core/personnel/PersonGroup.h"
#include "core/personnel/Personnel.h"
#include "core/personnel/TimeRegistrationRule.h"
#include "core/personnel/Visitor.h"
#include "core/personnel/WTDeviations.h"
#include "core/personnel/WTScheme.h"
#include "core/personnel/WorkingTerritory.h"
#include "core/settings/User.h"
#include "core/time/DateTime.h"
#include "core/time/DayList.h"
#include "core/time/Schedule.h"

#include <functional>
#include <mutex>

using namespace kord;
using namespace kord::test;

namespace {

// One client writes, another reads the history it committed. Each client that starts takes over the
// model's globals and the writer: the tests use one client at a time.
class HistoryWriterTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Writer = Start();
        Writer->InTransaction([&] { Writer->Database().CreateAdditionalPart(); });
        Writer->InTransaction([&] { TModelObject::Create<TUser>(Users, "tester"); });
    }
    void TearDown() override {
        Keep.clear();
        Writer.reset();
        ModificationHistoryWriter.reset();
        Root().Reset();
        StorageTest::TearDown();
    }

    std::unique_ptr<TClient> Start() {
        Root().Reset();
        auto client = std::make_unique<TClient>(ConnectionString(), "tester", "secret");
        client->InTransaction([&] { Root().Initialize(*client->Storage); });
        return client;
    }

    static TModificationType* Type(const std::string& name) {
        return dynamic_cast<TModificationType*>(ModificationTypes->GetItemByName(name));
    }

    // Office with Anna and the group Lab, which holds Bob and Carl.
    struct TTree {
        TPersonGroup* Office = nullptr;
        TPersonGroup* Lab = nullptr;
        TPerson* Anna = nullptr;
    };
    TTree MakeTree() {
        TTree tree;
        Writer->InTransaction([&] {
            tree.Office = TCardHolder::Create<TPersonGroup>(Personnel, "Office", nullptr);
            tree.Lab = TCardHolder::Create<TPersonGroup>(Personnel, "Lab", tree.Office);
            tree.Anna = TCardHolder::Create<TPerson>(Personnel, "Anna", tree.Office);
            TCardHolder::Create<TPerson>(Personnel, "Bob", tree.Lab);
            TCardHolder::Create<TPerson>(Personnel, "Carl", tree.Lab);
        });
        return tree;
    }

    void Enable(std::initializer_list<const char*> names) {
        Writer->InTransaction([&] {
            for (const char* name : names) {
                ASSERT_NE(Type(name), nullptr) << name;
                Type(name)->SetEnabled(true);
            }
        });
    }

public:
    struct TRead {
        std::string Text;
        std::string Target;
        std::vector<std::string> Linked;
        std::string StringValue;
    };
    // Every entry as a second client reads it from the database, oldest first; entries about the
    // switches of the history itself are left out unless asked for.
    std::vector<TRead> ReadHistory(bool withSwitches = false) {
        Writer.reset();
        auto reader = Start();
        std::vector<TRead> read;
        reader->InTransaction([&] {
            auto records =
                ModificationCollection.Select(*reader->Storage, nullptr, nullptr, nullptr, TimeUniversum);
            while (records->MoveNext()) {
                TModification* record = records->GetCurrent();
                const std::string type = GetModelObjectName(record->GetModificationType(), "nil");
                if (!withSwitches && type.rfind("Modification history", 0) == 0) continue;
                TOBPersistent* target = record->GetTarget();
                TRead entry{record->GetModificationText(),
                            target == Personnel ? "Personnel"
                            : target == Cards
                                ? "Cards"
                                : GetModelObjectName(dynamic_cast<TModelObject*>(target), "nil"),
                            {},
                            record->GetStringValue()};
                for (size_t i = 1; i < record->GetLinkedObjects().size(); ++i)
                    entry.Linked.push_back(GetModelObjectName(
                        dynamic_cast<TModelObject*>(record->GetLinkedObjects()[i]), "nil"));
                read.push_back(entry);
            }
        });
        Writer = std::move(reader);
        return read;
    }

protected:
    std::unique_ptr<TClient> Writer;
    std::vector<TKeepAlive> Keep;
};

// The entries read, one a line, for failure messages.
std::string Dump(const std::vector<HistoryWriterTest::TRead>& read) {
    std::string text;
    for (const auto& entry : read) {
        text += "\n" + entry.Text + " / " + entry.Target + " /";
        for (const auto& linked : entry.Linked)
            text += " " + linked;
    }
    return text;
}

struct TExpected {
    std::string Text;
    std::string Target;
    std::vector<std::string> Linked;
};

// The entries read are the expected ones, in order.
void ExpectHistory(const std::vector<HistoryWriterTest::TRead>& read,
                   const std::vector<TExpected>& expected) {
    ASSERT_EQ(read.size(), expected.size()) << Dump(read);
    for (size_t i = 0; i < read.size(); ++i) {
        SCOPED_TRACE(expected[i].Text);
        EXPECT_EQ(read[i].Text, expected[i].Text);
        EXPECT_EQ(read[i].Target, expected[i].Target);
        EXPECT_EQ(read[i].Linked, expected[i].Linked);
    }
}

} // namespace

// Only the history's own switches are on by themselves: ordinary commits write nothing, and
// switching a type off is recorded with the type's name even when nothing else is on.
TEST_F(HistoryWriterTest, SwitchingATypeIsRecordedAndNothingElseByDefault) {
    EXPECT_EQ(Type("Modification history enabled")->GetAlwaysEnabled(), true);
    Writer->InTransaction([&] {
        TCardHolder::Create<TPerson>(Personnel, "Anna", nullptr);
        TCard::Create(Cards, "Tessornet_01 card", "ab12345678");
    });
    Enable({"Card PIN changed"});
    Writer->InTransaction([&] { Type("Card PIN changed")->SetEnabled(false); });
    const auto read = ReadHistory(true);
    ASSERT_EQ(read.size(), 2U) << Dump(read);
    EXPECT_EQ(read[0].Text, "Modification history enabled (Card PIN changed)");
    EXPECT_EQ(read[1].Text, "Modification history disabled (Card PIN changed)");
    EXPECT_EQ(read[1].Target, "Card PIN changed");
}

// A dismissed person is one entry about Personnel naming the person and the group left; a dismissed
// group is one group entry and one entry listing its members; a rolled-back commit writes nothing.
TEST_F(HistoryWriterTest, DismissalsListTheHoldersWithTheGroupsTheyLeft) {
    Enable({"Employee dismissed", "Group dismissed", "Employee deleted from group"});
    const auto [office, lab, anna] = MakeTree();
    {
        TOBTransactionScope rolledBack(*Writer->Storage);
        anna->SetParent(PersonnelTrash);
    }
    Writer->InTransaction([&] { anna->SetParent(PersonnelTrash); });
    Writer->InTransaction([&] { lab->SetParent(PersonnelTrash); });

    const auto read = ReadHistory();
    ASSERT_EQ(read.size(), 4U) << Dump(read);
    EXPECT_EQ(read[0].Text, "Employee deleted from group");
    EXPECT_EQ(read[0].Target, "Anna");
    EXPECT_EQ(read[0].Linked, std::vector<std::string>{"Office"});
    EXPECT_EQ(read[1].Text, "Employee dismissed");
    EXPECT_EQ(read[1].Target, "Personnel");
    EXPECT_EQ(read[1].Linked, (std::vector<std::string>{"Anna", "Office"}));
    // The group leaving its parent is no employee's move: "Employee deleted from group" stays out.
    EXPECT_EQ(read[2].Text, "Group dismissed");
    EXPECT_EQ(read[2].Linked, (std::vector<std::string>{"Lab", "Office"}));
    EXPECT_EQ(read[3].Text, "Employee dismissed");
    EXPECT_EQ(read[3].Linked, (std::vector<std::string>{"Bob", "Lab", "Carl", "Lab"}));
}

// Giving a card tells ordinary from temporary cards and names the holder and group; taking it back
// names the holder it left.
TEST_F(HistoryWriterTest, CardsGivenAndTakenNameTheirHolders) {
    Enable({"Card given to employee", "Temporary card given to employee", "Card moved to unused cards list",
            "Card given to group"});
    TCard* card = nullptr;
    TCard* temporary = nullptr;
    TPerson* anna = nullptr;
    Writer->InTransaction([&] {
        TPersonGroup* office = TCardHolder::Create<TPersonGroup>(Personnel, "Office", nullptr);
        anna = TCardHolder::Create<TPerson>(Personnel, "Anna", office);
        card = TCard::Create(Cards, "Tessornet_01 card", "ab12345678");
        temporary = TCard::Create(Cards, "Visitor card", "111111");
        temporary->SetIsExpiredUsed(true);
    });
    Writer->InTransaction([&] { card->SetCardHolder(anna); });
    Writer->InTransaction([&] { temporary->SetCardHolder(anna); });
    Writer->InTransaction([&] { card->SetCardHolder(nullptr); });

    const auto read = ReadHistory();
    ASSERT_EQ(read.size(), 3U) << Dump(read);
    EXPECT_EQ(read[0].Text, "Card given to employee");
    EXPECT_EQ(read[0].Target, "Tessornet_01 card");
    EXPECT_EQ(read[0].Linked, (std::vector<std::string>{"Anna", "Office"}));
    EXPECT_EQ(read[1].Text, "Temporary card given to employee");
    EXPECT_EQ(read[2].Text, "Card moved to unused cards list");
    EXPECT_EQ(read[2].Linked, (std::vector<std::string>{"Anna", "Office"}));
}

// A PIN change is recorded as a change only: neither the PIN nor its sealed form reaches the trail.
TEST_F(HistoryWriterTest, APinChangeKeepsNoPin) {
    TCard* card = nullptr;
    Writer->InTransaction([&] { card = TCard::Create(Cards, "Tessornet_01 card", "ab12345678"); });
    Enable({"Card PIN changed", "Card name changed"});
    Writer->InTransaction([&] {
        card->SetPIN("4711");
        card->SetName("Tessornet_02 card");
    });
    const auto read = ReadHistory();
    ASSERT_EQ(read.size(), 2U) << Dump(read);
    EXPECT_EQ(read[0].Text, "Card PIN changed");
    EXPECT_EQ(read[0].StringValue, "");
    EXPECT_EQ(read[1].Text, "Card name changed (Tessornet_02 card)");
    // Nothing in any column of the history's tables, in the main database or the part, holds the PIN.
    TOBADOStorage& storage = *Writer->Storage;
    // The storage's own threads use its connection too, under its lock.
    std::lock_guard lock(storage);
    std::vector<const TMetadata*> parts{&storage.GetMainMetadata()};
    for (const TMetadata* part : storage.GetDatabase().GetAdditionalPartsMetadata(false))
        parts.push_back(part);
    int32_t count = 0;
    for (const TMetadata* part : parts) {
        auto rows =
            storage.GetConnection().Query("select * from " + part->GetTableNameForClass(_Modification));
        while (rows->Next()) {
            ++count;
            for (int i = 0; i < rows->GetFieldCount(); ++i)
                if (!rows->IsNull(i)) {
                    EXPECT_EQ(rows->GetText(i).find("4711"), std::string::npos) << rows->GetColumnName(i);
                }
        }
    }
    EXPECT_GE(count, 2);
}

// A changed access group is one entry about Personnel naming every holder that has the group; a
// holder given another group is an entry of its own.
TEST_F(HistoryWriterTest, AChangedAccessGroupListsItsHolders) {
    TPersonGroup* office = nullptr;
    TDoor* door = nullptr;
    Writer->InTransaction([&] {
        door = TModelObject::Create<TDoor>(Doors, "Main entrance");
        office = TCardHolder::Create<TPersonGroup>(Personnel, "Office", nullptr);
        TCardHolder::Create<TPerson>(Personnel, "Anna", office);
        TCardHolder::Create<TPerson>(Personnel, "Bob", office);
    });
    Enable({"Access changed"});
    Writer->InTransaction([&] { office->GetAccess()->GetAccesses()->AddAccessPoint(door->GetEntrance()); });
    const std::string description = office->GetAccess()->GetDescription();
    ASSERT_FALSE(description.empty());

    const auto read = ReadHistory();
    ASSERT_EQ(read.size(), 1U) << Dump(read);
    EXPECT_EQ(read[0].Text, "Access changed (" + description + ")");
    EXPECT_EQ(read[0].Target, "Personnel");
    EXPECT_EQ(read[0].Linked, (std::vector<std::string>{"Office", "nil", "Anna", "Office", "Bob", "Office"}));
}

// A completed card activation is one entry about Cards with the cards and the first card's holder; its
// text names each failed controller once, with its first failure.
TEST_F(HistoryWriterTest, ACompletedCardActivationReportsItsFailures) {
    auto driver = std::make_shared<TTestControllerDriver>(20, "Dravo62");
    TOBShortSet* cards = nullptr;
    std::vector<TController*> controllers;
    Writer->InTransaction([&] {
        for (const char* name : {"Tessornet_01", "Tessornet_02"}) {
            TController* controller = TController::Create(nullptr, name, driver, nullptr,
                                                          int32_t(controllers.size()) + 1, 1, 0x0105);
            controller->SetStorage(Writer->Storage);
            controllers.push_back(controller);
            Keep.emplace_back(controller);
        }
        TPersonGroup* office = TCardHolder::Create<TPersonGroup>(Personnel, "Office", nullptr);
        TPerson* anna = TCardHolder::Create<TPerson>(Personnel, "Anna", office);
        cards = TOBShortSet::Create(Writer->Storage, _Card);
        Keep.emplace_back(cards);
        TCard* card = TCard::Create(Cards, "Tessornet_01 card", "ab12345678");
        card->SetCardHolder(anna);
        cards->Add(card);
    });
    Enable({"Card activated", "Card deactivated"});
    Writer->InTransaction([&] {
        auto* call = TModelObject::CreateInStorage<TCardActivationCall>(Writer->Storage, "Card activation");
        call->RegisterSelf(*Writer->Storage);
        call->Prepare(*cards);
        TOBShortSet* failed = call->GetFailedControllers();
        failed->Add(TFailedController::Create(Writer->Storage, controllers[0], ccftTimeout));
        failed->Add(TFailedController::Create(Writer->Storage, controllers[1], ccftDisabled));
        failed->Add(TFailedController::Create(Writer->Storage, controllers[0], ccftFail));
        call->SetState(rcsFailed);
    });

    // The kept objects belong to the writing client, which the reading one replaces.
    Keep.clear();
    const auto read = ReadHistory();
    ASSERT_EQ(read.size(), 1U) << Dump(read);
    EXPECT_EQ(read[0].Text, "Card activated with errors:\n"
                            "  Tessornet_01 - timeout\n"
                            "  Tessornet_02 - controller is disabled");
    EXPECT_EQ(read[0].Target, "Cards");
    EXPECT_EQ(read[0].Linked, (std::vector<std::string>{"Tessornet_01 card", "Anna", "Office"}));
    EXPECT_EQ(read[0].StringValue, "1=Tessornet_01\r\n4=Tessornet_02");
}

// Without failures the text says the activation went well.
TEST_F(HistoryWriterTest, ACardCallWithoutFailuresReadsAsSuccessful) {
    TModification* record = nullptr;
    Writer->InTransaction([&] { record = TModification::Create(Type("Card deactivated"), Cards, 0); });
    EXPECT_EQ(record->GetModificationText(), "Card deactivated successfully");
    Writer->InTransaction([&] { record->SetStringValue("9=Tessornet_01"); });
    EXPECT_EQ(record->GetModificationText(), "Card deactivated with errors:\n  Tessornet_01 - #9");
}

// A visitor's entries link, after a nil, the destination person and group and the responsible
// person and group; a deleted visitor's entry is about Personnel, so it outlives the visitor.
TEST_F(HistoryWriterTest, VisitorEntriesNameTheirHostsAndOutliveTheVisitor) {
    TPerson* anna = nullptr;
    TPerson* bob = nullptr;
    Writer->InTransaction([&] {
        anna = TCardHolder::Create<TPerson>(Personnel, "Anna",
                                            TCardHolder::Create<TPersonGroup>(Personnel, "Office", nullptr));
        bob = TCardHolder::Create<TPerson>(Personnel, "Bob",
                                           TCardHolder::Create<TPersonGroup>(Personnel, "Lab", nullptr));
    });
    // A new object's change record holds every field: the other visitor types would match it too.
    Enable({"New visitor added"});
    TVisitor* guest = nullptr;
    Writer->InTransaction([&] { guest = TCardHolder::Create<TVisitor>(Personnel, "Guest", nullptr); });
    Enable({"Visitor responsible employee assigned", "Visitor destination employee assigned",
            "Invitation valid from", "Visitor name changed", "Visitor deleted"});
    Writer->InTransaction([&] {
        guest->SetResponsiblePerson(anna);
        guest->SetDestinationPerson(bob);
        guest->SetValidFrom(EncodeDate(2024, 5, 15) + 8.5 / 24);
    });
    Writer->InTransaction([&] { guest->SetName("Guest of Anna"); });

    const std::vector<std::string> hosts{"nil", "Bob", "Lab", "Anna", "Office"};
    auto read = ReadHistory();
    ExpectHistory(read, {{"New visitor added", "Guest of Anna", {"nil", "nil", "nil", "nil", "nil"}},
                         {"Visitor responsible employee assigned", "Guest of Anna", hosts},
                         {"Visitor destination employee assigned", "Guest of Anna", hosts},
                         {"Invitation valid from (15.05.24 08:30)", "Guest of Anna", hosts},
                         {"Visitor name changed (Guest of Anna)", "Guest of Anna", hosts}});

    // The reading client is the writer now.
    Writer->InTransaction([&] { Personnel->GetItemByName("Guest of Anna")->Destroy(); });
    read = ReadHistory();
    ASSERT_FALSE(read.empty());
    EXPECT_EQ(read.back().Text, "Visitor deleted (Guest of Anna)");
    EXPECT_EQ(read.back().Target, "Personnel");
    EXPECT_EQ(read.back().Linked, hosts);
}

// A deleted card keeps its name, its code and the holder it had, and links that holder; a deleted
// holder is an entry about Personnel linking the group it left, unless that group goes with it.
TEST_F(HistoryWriterTest, DeletedCardsAndHoldersKeepWhatTheyWere) {
    const auto [office, lab, anna] = MakeTree();
    TPerson* dora = nullptr;
    TCard* given = nullptr;
    TCard* spare = nullptr;
    Writer->InTransaction([&] {
        dora = TCardHolder::Create<TPerson>(Personnel, "Dora", office);
        given = TCard::Create(Cards, "Tessornet_01 card", "ab12345678");
        given->SetCardHolder(anna);
        spare = TCard::Create(Cards, "Spare card", "111111");
    });
    const std::string givenCode = given->GetCardCode();
    const std::string spareCode = spare->GetCardCode();
    Enable({"Card deleted", "Employee deleted", "Person group deleted"});
    Writer->InTransaction([&] { given->Destroy(); });
    Writer->InTransaction([&] { spare->Destroy(); });
    Writer->InTransaction([&] { dora->Destroy(); });
    // The group takes its members with it: their entries link no group that is gone.
    Writer->InTransaction([&] { lab->Destroy(); });

    ExpectHistory(
        ReadHistory(),
        {{"Card deleted (Tessornet_01 card - " + givenCode + " - Anna)", "Cards", {"Anna", "Office"}},
         {"Card deleted (Spare card - " + spareCode + ")", "Cards", {}},
         {"Employee deleted (Dora)", "Personnel", {"nil", "Office"}},
         {"Person group deleted (Lab)", "Personnel", {"nil", "Office"}},
         {"Employee deleted (Carl)", "Personnel", {"nil"}},
         {"Employee deleted (Bob)", "Personnel", {"nil"}}});
}

// Entries about a card and a person deleted since stay in the history: the deleted object reads as
// none, and the history still names it by its id.
TEST_F(HistoryWriterTest, EntriesAboutDeletedObjectsStayAndNameThem) {
    TPerson* anna = nullptr;
    TCard* card = nullptr;
    Writer->InTransaction([&] {
        anna = TCardHolder::Create<TPerson>(Personnel, "Anna",
                                            TCardHolder::Create<TPersonGroup>(Personnel, "Office", nullptr));
        card = TCard::Create(Cards, "Tessornet_01 card", "ab12345678");
    });
    const std::string cardId = ObjectIdToStr(card->GetObjectId());
    const std::string annaId = ObjectIdToStr(anna->GetObjectId());
    Enable({"Card given to employee", "Employee name changed"});
    Writer->InTransaction([&] { card->SetCardHolder(anna); });
    Writer->InTransaction([&] { anna->SetName("Anna Berg"); });
    Writer->InTransaction([&] { card->Destroy(); });
    Writer->InTransaction([&] { anna->Destroy(); });

    ExpectHistory(ReadHistory(), {{"Card given to employee", "nil", {"nil", "Office"}},
                                  {"Employee name changed (Anna Berg)", "nil", {"Office"}}});
    std::vector<std::vector<std::string>> named;
    Writer->InTransaction([&] {
        auto records =
            ModificationCollection.Select(*Writer->Storage, nullptr, nullptr, nullptr, TimeUniversum);
        while (records->MoveNext()) {
            TModification* record = records->GetCurrent();
            if (record->GetModificationType()->GetAlwaysEnabled()) continue;
            named.push_back(ModificationCollection.GetLinkedObjectNames(*record));
            named.back().insert(named.back().begin(), ModificationCollection.GetTargetName(*record));
        }
    });
    EXPECT_EQ(named, (std::vector<std::vector<std::string>>{{cardId, cardId, annaId, "Office"},
                                                            {annaId, annaId, "Office"}}));
}

// A holder taken back from the personnel trash is restored into the group it joins: a person on its
// own, a group with its members; deleting a holder from the trash restores nobody.
TEST_F(HistoryWriterTest, HoldersTakenFromTheTrashAreRestored) {
    const auto [office, lab, anna] = MakeTree();
    TPerson* dora = nullptr;
    Writer->InTransaction([&] {
        dora = TCardHolder::Create<TPerson>(Personnel, "Dora", office);
        for (TCardHolder* holder : std::initializer_list<TCardHolder*>{anna, lab, dora})
            holder->SetParent(PersonnelTrash);
    });
    Enable({"Employee restored", "Group restored", "Employee added to group", "Employee deleted from group"});
    Writer->InTransaction([&] { anna->SetParent(office); });
    Writer->InTransaction([&] { lab->SetParent(office); });
    Writer->InTransaction([&] { dora->Destroy(); });

    // Leaving the trash is no leaving of a group: "Employee deleted from group" stays out.
    ExpectHistory(ReadHistory(), {{"Employee added to group", "Anna", {"Office"}},
                                  {"Employee restored", "Personnel", {"Anna", "Office"}},
                                  {"Group restored", "Personnel", {"Lab", "Office"}},
                                  {"Employee restored", "Personnel", {"Bob", "Lab", "Carl", "Lab"}}});
}

// A user-defined field changed on a holder is an entry naming the field and its new text; a field
// that belongs to no holder (the definition itself) writes nothing.
TEST_F(HistoryWriterTest, AChangedFieldOfAHolderNamesFieldAndText) {
    TOBStringField* phone = nullptr;
    TPerson* anna = nullptr;
    Writer->InTransaction([&] {
        phone = TModelObject::Create<TOBStringField>(Fields, "Phone");
        auto* staff = TModelObject::Create<TOBFieldGroup>(FieldGroups, "Staff");
        staff->GetFields()->Add(phone);
        anna = TCardHolder::Create<TPerson>(Personnel, "Anna",
                                            TCardHolder::Create<TPersonGroup>(Personnel, "Office", nullptr));
        anna->SetFieldGroup(staff);
    });
    Enable({"Field changed"});
    Writer->InTransaction([&] {
        anna->GetFields()->GetFieldByParent(phone)->SetAsString("555-0100");
        phone->SetAsString("555-0199");
    });

    const auto read = ReadHistory();
    ASSERT_EQ(read.size(), 1U) << Dump(read);
    EXPECT_EQ(read[0].Text, "Field changed (Phone = 555-0100)");
    EXPECT_EQ(read[0].Target, "Anna");
    EXPECT_EQ(read[0].Linked, std::vector<std::string>{"Office"});
    EXPECT_EQ(read[0].StringValue, "Phone = 555-0100");
}

// A holder's photo changes when it is given another picture or when the picture it has changes.
TEST_F(HistoryWriterTest, APhotoChangesWithThePictureOrItsBytes) {
    TPerson* anna = nullptr;
    TPerson* bob = nullptr;
    TPersistentGraphic* picture = nullptr;
    TPersistentBitmap* bitmap = nullptr;
    Writer->InTransaction([&] {
        anna = TCardHolder::Create<TPerson>(Personnel, "Anna",
                                            TCardHolder::Create<TPersonGroup>(Personnel, "Office", nullptr));
        bob = TCardHolder::Create<TPerson>(Personnel, "Bob", nullptr);
        picture = TPersistentGraphic::Create(Writer->Storage, gcJPEGImage, {0xFF, 0xD8, 0xFF, 0xE0});
        bitmap = TPersistentBitmap::Create(Writer->Storage);
        Keep.emplace_back(picture);
        Keep.emplace_back(bitmap);
    });
    Writer->InTransaction([&] { bob->SetPhotoId(bitmap->GetObjectId()); });
    Enable({"Photo changed"});
    Writer->InTransaction([&] { anna->SetPhotoId(picture->GetObjectId()); });
    std::vector<uint8_t> bytes(26);
    bytes[0] = 'B';
    bytes[1] = 'M';
    Writer->InTransaction([&] { bitmap->SetData(bytes); });

    Keep.clear();
    ExpectHistory(ReadHistory(), {{"Photo changed", "Anna", {"Office"}}, {"Photo changed", "Bob", {"nil"}}});
}

// A changed worktime scheme (its deviations, rules or territory) is one entry about Personnel listing
// every holder that has it; a holder given another scheme is an entry of its own, unless that scheme
// changed in the same commit and its entry lists the holder already.
TEST_F(HistoryWriterTest, AChangedWorktimeSchemeListsItsHolders) {
    TPersonGroup* office = nullptr;
    TPerson* bob = nullptr;
    TPerson* carl = nullptr;
    TRoom* hall = nullptr;
    Writer->InTransaction([&] {
        hall = TModelObject::Create<TRoom>(Rooms, "Hall");
        office = TCardHolder::Create<TPersonGroup>(Personnel, "Office", nullptr);
        TCardHolder::Create<TPerson>(Personnel, "Anna", office);
        bob = TCardHolder::Create<TPerson>(Personnel, "Bob", office);
        carl = TCardHolder::Create<TPerson>(Personnel, "Carl", office);
        carl->SetOwnWorktimeScheme(true);
    });
    Enable({"Default worktime changed"});
    TWTScheme* shared = office->GetWorktimeScheme();
    ASSERT_NE(shared, nullptr);
    ASSERT_NE(shared, carl->GetWorktimeScheme());
    const std::vector<std::string> sharing{"Office", "nil", "Anna", "Office", "Bob", "Office"};
    const std::vector<std::string> withCarl{"Office", "nil",    "Anna", "Office",
                                            "Bob",    "Office", "Carl", "Office"};
    // Each change in a commit of its own: the scheme's entry describes it as the commit left it.
    const struct {
        std::function<void()> Change;
        std::vector<std::string> Linked;
    } cases[] = {
        {[&] { shared->GetDeviations()->SetLateComing(7); }, sharing},
        {[&] { TModelObject::Create<TTRRulePeriodic>(shared->GetTRRules(), "")->SetRoom(hall); }, sharing},
        {[&] { shared->GetTRRules()->GetRule(0)->SetTax(0.5); }, sharing},
        {[&] {
             shared->GetTerritory()->GetWorkingRooms()->Add(hall);
             carl->SetOwnWorktimeScheme(false);
         },
         withCarl},
    };
    std::vector<TExpected> expected;
    for (const auto& c : cases) {
        Writer->InTransaction(c.Change);
        expected.push_back(
            {"Default worktime changed (" + shared->GetDescription() + ")", "Personnel", c.Linked});
    }
    Writer->InTransaction([&] { bob->SetOwnWorktimeScheme(true); });
    expected.push_back(
        {"Default worktime changed (" + bob->GetWorktimeScheme()->GetDescription() + ")", "Bob", {}});
    ExpectHistory(ReadHistory(), expected);
}
