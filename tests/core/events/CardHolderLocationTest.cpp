#include "../reports/EventModelFixture.h"

#include "core/access/AccessPoint.h"
#include "core/events/CardHolderLocation.h"
#include "core/events/CardHolderLocationMonitor.h"
#include "core/events/EventBatch.h"
#include "core/events/HardwareEvent.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/hardware/Reader.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/Person.h"
#include "core/time/DateTime.h"

using namespace kord;
using namespace kord::test;

namespace {

constexpr double Second = 1.0 / 86400;
const std::string AnnasCard = "0000012345";
const std::string BertsCard = "0000054321";

// "Main door" of Tessornet_01 leads from the lobby into the hall: its entrance (first reader) enters
// the hall, its exit (second reader) enters the lobby. Both directions stay open for five seconds.
class CardHolderLocationTest : public EventModelTest {
protected:
    void SetUp() override {
        EventModelTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Client->InTransaction([&] {
            Door = AddTwoSidedDoor("Main door");
            Lobby = TModelObject::Create<TRoom>(Rooms, "Lobby");
            Hall = TModelObject::Create<TRoom>(Rooms, "Hall");
            Hall->GetEntrances()->Add(Door->GetEntrance());
            Lobby->GetExits()->Add(Door->GetEntrance());
            Lobby->GetEntrances()->Add(Door->GetExit());
            Hall->GetExits()->Add(Door->GetExit());
            Door->GetPhysicalEntrance()->SetOpenTime(5);
            Door->GetPhysicalExit()->SetOpenTime(5);
            Anna = TCardHolder::Create<TPerson>(Personnel, "Anna", nullptr);
            TCard::Create(Cards, "Tessornet_01 card", AnnasCard)->SetCardHolder(Anna);
            Bert = TCardHolder::Create<TPerson>(Personnel, "Bert", nullptr);
            TCard::Create(Cards, "Tessornet_02 card", BertsCard)->SetCardHolder(Bert);
        });
        Entrance = Door->GetPhysicalEntrance();
        ASSERT_EQ(Entrance, Controller->GetReaders(0)->GetAccessPoint());
        ASSERT_EQ(Door->GetPhysicalExit(), Controller->GetReaders(1)->GetAccessPoint());
    }

    void TearDown() override {
        CardHolderLocations = nullptr;
        EventModelTest::TearDown();
    }

    // A controller's event in a transaction of its own; answers its sender.
    TModelObject* Report(double dateTime, int32_t code, const std::string& cardCode = {}) {
        TModelObject* sender = nullptr;
        Client->InTransaction([&] {
            sender =
                THardwareEvent::Create(Client->Storage, dateTime, Controller, code, cardCode, 0)->GetSender();
        });
        return sender;
    }

    // The holder's room by name, "outside" in none, "nowhere" without a location.
    static std::string Where(const TCardHolder* holder) {
        TCardHolderLocation* location = CardHolderLocations->GetLocationByCardHolder(holder);
        if (!location) return "nowhere";
        return location->GetRoom() ? location->GetRoom()->GetName() : "outside";
    }
    static double When(const TCardHolder* holder) {
        TCardHolderLocation* location = CardHolderLocations->GetLocationByCardHolder(holder);
        return location ? location->GetDateTime() : 0;
    }

    const double T0 = EncodeDate(2026, 3, 2) + 0.5;
    TPhysicalDoor* Door = nullptr;
    TPhysicalAccessPoint* Entrance = nullptr;
    TRoom *Lobby = nullptr, *Hall = nullptr;
    TCardHolder *Anna = nullptr, *Bert = nullptr;
};

TEST_F(CardHolderLocationTest, AGrantingPlacesItsHolderAndAPassageWithoutHolderWithinTheOpenTimeIsTheirs) {
    ASSERT_EQ(Report(T0, 8, AnnasCard), Entrance);
    EXPECT_EQ(Where(Anna), "Hall");
    EXPECT_DOUBLE_EQ(When(Anna), T0);
    // Open time 5 s plus one: a holderless granting 3 s later is Anna's, and renews the window.
    Report(T0 + 3 * Second, 8);
    EXPECT_DOUBLE_EQ(When(Anna), T0 + 3 * Second);
    Report(T0 + 8 * Second, 8);
    EXPECT_DOUBLE_EQ(When(Anna), T0 + 8 * Second);
    // Past the window it is nobody's: Bert's placement in the lobby is not touched either.
    Report(T0 + 20 * Second, 9, BertsCard);
    EXPECT_EQ(Where(Bert), "Lobby");
    Report(T0 + 100 * Second, 8);
    EXPECT_DOUBLE_EQ(When(Anna), T0 + 8 * Second);
    EXPECT_DOUBLE_EQ(When(Bert), T0 + 20 * Second);
    EXPECT_EQ(CardHolderLocations->GetCount(), 2);
}

TEST_F(CardHolderLocationTest, ACancelledPassageLeavesTheHolderInTheRoomTheDoorLeadsOutOf) {
    Report(T0, 8, AnnasCard);
    ASSERT_EQ(Where(Anna), "Hall");
    // "Door remained closed" without holder, within the window.
    Report(T0 + 2 * Second, 36);
    EXPECT_EQ(Where(Anna), "Lobby");
    EXPECT_DOUBLE_EQ(When(Anna), T0 + 2 * Second);
    // One after the window names nobody.
    Report(T0 + 30 * Second, 8, AnnasCard);
    Report(T0 + 60 * Second, 36);
    EXPECT_EQ(Where(Anna), "Hall");
}

TEST_F(CardHolderLocationTest, AnAntipassbackDenialIsRememberedAtTheDoorButMovesNobody) {
    Report(T0, 9, BertsCard);
    ASSERT_EQ(Where(Bert), "Lobby");
    ASSERT_EQ(Report(T0 + 10 * Second, 12, BertsCard), Entrance);
    EXPECT_EQ(Where(Bert), "Lobby");
    EXPECT_DOUBLE_EQ(When(Bert), T0);
    EXPECT_EQ(CardHolderLocationMonitor().GetLastCardHolderAtDoor(Entrance, T0 + 10 * Second), Bert);
    // A denial is remembered for its message's complex-event window (an hour and a second by
    // default): the granting the controller let through afterwards is Bert's.
    Report(T0 + 600 * Second, 8);
    EXPECT_EQ(Where(Bert), "Hall");
    EXPECT_DOUBLE_EQ(When(Bert), T0 + 600 * Second);
}

TEST_F(CardHolderLocationTest, AnOlderEventLeavesANewerPlacementAndOtherSendersChangeNothing) {
    Report(T0 + 10 * Second, 9, AnnasCard);
    ASSERT_EQ(Where(Anna), "Lobby");
    Report(T0, 8, AnnasCard);
    EXPECT_EQ(Where(Anna), "Lobby");
    EXPECT_DOUBLE_EQ(When(Anna), T0 + 10 * Second);
    // A passage into no room puts the holder outside every room.
    Client->InTransaction([&] { Hall->GetEntrances()->Delete(Door->GetEntrance()); });
    Report(T0 + 20 * Second, 8, AnnasCard);
    EXPECT_EQ(Where(Anna), "outside");

    // Bert's card at the controller (tamper alarm) and at an access point without door.
    Client->InTransaction([&] { Door->SetController(nullptr); });
    ASSERT_EQ(Door->GetPhysicalEntrance(), nullptr);
    Report(T0, 88, BertsCard);
    EXPECT_EQ(Report(T0 + Second, 8, BertsCard), Controller->GetReaders(0)->GetAccessPoint());
    EXPECT_EQ(Where(Bert), "nowhere");
    EXPECT_EQ(CardHolderLocations->GetCount(), 1);
}

TEST_F(CardHolderLocationTest, RememberedHoldersKeepTheirWindowAndOnlyNewerSightingsReplaceThem) {
    TCardHolderLocationMonitor& monitor = CardHolderLocationMonitor();
    monitor.SetLastCardHolderAtDoor(Entrance, T0, 6 * Second, Anna);
    struct TCase {
        double At;
        TCardHolder* Expected;
    } cases[] = {{T0 - Second, nullptr}, {T0, Anna}, {T0 + 6 * Second, Anna}, {T0 + 7 * Second, nullptr}};
    for (const TCase& c : cases) {
        SCOPED_TRACE((c.At - T0) / Second);
        EXPECT_EQ(monitor.GetLastCardHolderAtDoor(Entrance, c.At), c.Expected);
    }
    monitor.SetLastCardHolderAtDoor(Entrance, T0 - Second, 60 * Second, Bert);
    EXPECT_EQ(monitor.GetLastCardHolderAtDoor(Entrance, T0 + Second), Anna);
    monitor.SetLastCardHolderAtDoor(Entrance, T0 + 2 * Second, 60 * Second, Bert);
    EXPECT_EQ(monitor.GetLastCardHolderAtDoor(Entrance, T0 + 30 * Second), Bert);
    // A holder deleted since is nobody.
    Client->InTransaction([&] { Personnel->Delete(Bert); });
    EXPECT_EQ(monitor.GetLastCardHolderAtDoor(Entrance, T0 + 30 * Second), nullptr);
    monitor.SetLastCardHolderAtDoor(Entrance, T0 + 2 * Second, 60 * Second, Anna);
    monitor.SetLastCardHolderAtDoor(Entrance, T0 + 2 * Second, 60 * Second, nullptr);
    EXPECT_EQ(monitor.GetLastCardHolderAtDoor(Entrance, T0 + 30 * Second), nullptr);
}

TEST_F(CardHolderLocationTest, AnotherClientFindsWhereTheEventsMovedTheHolders) {
    Report(T0, 8, AnnasCard);
    Report(T0 + 20 * Second, 9, BertsCard);
    // A batch as a driver stores it: Bert enters the hall, and a holderless passage follows.
    TEventBatch batch(*Client->Storage);
    batch.Add(T0 + 40 * Second, Controller, 8, BertsCard, 0);
    batch.Add(T0 + 42 * Second, Controller, 8, "", 0);
    batch.Add(T0 + 43 * Second, Controller, 9, AnnasCard, 0);
    batch.Store();
    EXPECT_EQ(Where(Bert), "Hall");
    EXPECT_EQ(Where(Anna), "Lobby");

    const TObjectId hall = Hall->GetObjectId(), lobby = Lobby->GetObjectId();
    const TObjectId anna = Anna->GetObjectId(), bert = Bert->GetObjectId();
    TClient other(OwnDatabase());
    other.InTransaction([&] { Root().Initialize(*other.Storage); });
    ASSERT_NE(CardHolderLocations, nullptr);
    EXPECT_EQ(CardHolderLocations->GetStorage(), other.Storage);
    ASSERT_EQ(CardHolderLocations->GetCount(), 2);
    auto* annaThere = other.Storage->GetObjectAs<TCardHolder>(anna);
    auto* bertThere = other.Storage->GetObjectAs<TCardHolder>(bert);
    TCardHolderLocation* annas = CardHolderLocations->GetLocationByCardHolder(annaThere);
    TCardHolderLocation* berts = CardHolderLocations->GetLocationByCardHolder(bertThere);
    ASSERT_NE(annas, nullptr);
    ASSERT_NE(berts, nullptr);
    ASSERT_NE(annas->GetRoom(), nullptr);
    ASSERT_NE(berts->GetRoom(), nullptr);
    EXPECT_EQ(annas->GetRoom()->GetObjectId(), lobby);
    EXPECT_DOUBLE_EQ(annas->GetDateTime(), T0 + 43 * Second);
    EXPECT_EQ(berts->GetRoom()->GetObjectId(), hall);
    // The holderless passage renewed Bert's placement.
    EXPECT_DOUBLE_EQ(berts->GetDateTime(), T0 + 42 * Second);
}

TEST_F(CardHolderLocationTest, DeletingAPlacedHolderOrARoomTakesTheirLocationsInTheSameTransaction) {
    // Placed by hand, as the personnel-location window does.
    Client->InTransaction([&] {
        CardHolderLocations->SetCardHolderLocation(Anna, Hall, T0);
        CardHolderLocations->SetCardHolderLocation(Bert, Lobby, T0);
    });
    Client->InTransaction([&] { Personnel->Delete(Anna); });
    EXPECT_EQ(CardHolderLocations->GetCount(), 1);
    Client->InTransaction([&] { Rooms->Delete(Lobby); });
    EXPECT_EQ(CardHolderLocations->GetCount(), 0);
    // Stored so: another client finds no location left.
    TClient other(OwnDatabase());
    other.InTransaction([&] { Root().Initialize(*other.Storage); });
    ASSERT_NE(CardHolderLocations, nullptr);
    EXPECT_EQ(CardHolderLocations->GetCount(), 0);
}

TEST_F(CardHolderLocationTest, LocationsGoWithTheirHoldersAndRoomsAndARollbackForgetsANewOne) {
    Report(T0, 8, AnnasCard);
    Report(T0, 9, BertsCard);
    ASSERT_EQ(CardHolderLocations->GetCount(), 2);
    // Set by hand, then undone: the holder has no location again.
    TPerson* carl = nullptr;
    Client->InTransaction([&] { carl = TCardHolder::Create<TPerson>(Personnel, "Carl", nullptr); });
    {
        TOBTransactionScope transaction(*Client->Storage);
        CardHolderLocations->SetCardHolderLocation(carl, Hall, T0);
        EXPECT_EQ(Where(carl), "Hall");
    }
    EXPECT_EQ(Where(carl), "nowhere");
    EXPECT_EQ(CardHolderLocations->GetCount(), 2);
    Client->InTransaction([&] { CardHolderLocations->SetCardHolderLocation(carl, Hall, T0); });
    // Deleted and looked for, then undone: the locations are found again.
    {
        TOBTransactionScope transaction(*Client->Storage);
        CardHolderLocations->DeleteLocationsByRoom(Hall);
        EXPECT_EQ(Where(Anna), "nowhere");
    }
    EXPECT_EQ(Where(Anna), "Hall");
    EXPECT_EQ(Where(carl), "Hall");

    Client->InTransaction([&] { CardHolderLocations->DeleteLocationsByRoom(Hall); });
    EXPECT_EQ(Where(Anna), "nowhere");
    EXPECT_EQ(Where(carl), "nowhere");
    EXPECT_EQ(Where(Bert), "Lobby");
    Client->InTransaction([&] {
        TCardHolderSet* holders = TCardHolderSet::Create(nullptr, false);
        holders->Add(Bert);
        CardHolderLocations->DeleteLocationsByCardHolders(*holders);
        TOBPersistent::FreeDetached(holders);
    });
    EXPECT_EQ(CardHolderLocations->GetCount(), 0);
    EXPECT_EQ(Where(Bert), "nowhere");
}

} // namespace
