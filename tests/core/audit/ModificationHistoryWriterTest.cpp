#include "support/TestClient.h"

#include "../hardware/TestControllerDriver.h"
#include "core/access/Door.h"
#include "core/access/DoorGroup.h"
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
#include "core/hardware/Controller.h"
#include "core/model/Comment.h"
#include "core/model/Root.h"
#include "core/personnel/Access.h"
#include "core/personnel/AccessGroup.h"
#include "core/personnel/Card.h"
#include "core/personnel/Person.h"
#include "core/personnel/PersonGroup.h"
#include "core/personnel/Personnel.h"
#include "core/settings/User.h"
#include "core/time/DayList.h"
#include "core/time/Schedule.h"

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
        client->InTransaction([&] {
            Root().Initialize(*client->Storage);
            InitializeUserCollections();
            InitializeScheduleCollections();
            InitializeDayListCollections();
            InitializeRoomCollections();
            InitializeDoorCollections();
            InitializeComments();
            InitializePersonnel();
            InitializeModificationHistoryWriter();
        });
        return client;
    }

    static TModificationType* Type(const std::string& name) {
        return dynamic_cast<TModificationType*>(ModificationTypes->GetItemByName(name));
    }
    void Enable(std::initializer_list<const char*> names) {
        Writer->InTransaction([&] {
            for (const char* name : names) {
                ASSERT_NE(Type(name), nullptr) << name;
                Type(name)->SetEnabled(true);
            }
        });
    }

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

    std::unique_ptr<TClient> Writer;
    std::vector<TKeepAlive> Keep;
};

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
    ASSERT_EQ(read.size(), 2U);
    EXPECT_EQ(read[0].Text, "Modification history enabled (Card PIN changed)");
    EXPECT_EQ(read[1].Text, "Modification history disabled (Card PIN changed)");
    EXPECT_EQ(read[1].Target, "Card PIN changed");
}

// A dismissed person is one entry about Personnel naming the person and the group left; a dismissed
// group is one group entry and one entry listing its members; a rolled-back commit writes nothing.
TEST_F(HistoryWriterTest, DismissalsListTheHoldersWithTheGroupsTheyLeft) {
    Enable({"Employee dismissed", "Group dismissed", "Employee deleted from group"});
    TPerson* anna = nullptr;
    TPersonGroup* office = nullptr;
    TPersonGroup* lab = nullptr;
    Writer->InTransaction([&] {
        office = TCardHolder::Create<TPersonGroup>(Personnel, "Office", nullptr);
        lab = TCardHolder::Create<TPersonGroup>(Personnel, "Lab", office);
        anna = TCardHolder::Create<TPerson>(Personnel, "Anna", office);
        TCardHolder::Create<TPerson>(Personnel, "Bob", lab);
        TCardHolder::Create<TPerson>(Personnel, "Carl", lab);
    });
    {
        TOBTransactionScope rolledBack(*Writer->Storage);
        anna->SetParent(PersonnelTrash);
    }
    Writer->InTransaction([&] { anna->SetParent(PersonnelTrash); });
    Writer->InTransaction([&] { lab->SetParent(PersonnelTrash); });

    const auto read = ReadHistory();
    ASSERT_EQ(read.size(), 4U);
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
    ASSERT_EQ(read.size(), 3U);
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
    ASSERT_EQ(read.size(), 2U);
    EXPECT_EQ(read[0].Text, "Card PIN changed");
    EXPECT_EQ(read[0].StringValue, "");
    EXPECT_EQ(read[1].Text, "Card name changed (Tessornet_02 card)");
    // Nothing in any column of the history's tables, in the main database or the part, holds the PIN.
    TOBADOStorage& storage = *Writer->Storage;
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
    ASSERT_EQ(read.size(), 1U);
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
    ASSERT_EQ(read.size(), 1U);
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
