/*
 * Tests the byte records and file names built for a controller from the access model, and the
 * lists that order and group its cards. A test creates holders and cards in transactions, calls
 * one of the packet functions and compares the whole record, or selected bytes of it, with literal
 * values. The model is changed between checks in the same test, so later expectations depend on
 * the steps before them. Failures are checked by exception type or by message text.
 */
#include "LinkAccessFixture.h"

#include "core/access/Room.h"
#include "core/database/objects/OBSet.h"
#include "core/hardware/ControllerLoadedElement.h"
#include "core/hardware/OMRemoteCall.h"
#include "core/hardware/Reader.h"
#include "link/tables/DeviceFileName.h"
#include "link/tables/PacketCard.h"
#include "link/tables/ddCard.h"
#include "link/tables/ddCardGroup.h"
#include "rtl/Trace.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace kord::test {
namespace {

// The permanent card record these tests expect has 14 bytes: code in 0 to 4, PIN in 5 to 7, expiry
// date in 8 to 10, shift in 11 and two flag bytes in 12 and 13.
class PacketCardTest : public LinkAccessTest {
protected:
    void TearDown() override {
        // The owner-bit test fills Rooms; it is cleared here ahead of the base class's own
        // teardown.
        Rooms = nullptr;
        LinkAccessTest::TearDown();
    }

    // Gives a card the two things most records here rely on: the enabled type, which shows up as
    // bit 0x01 of the first flag byte, and a holder.
    TCard* NewHeldCard(const std::string& name, const std::string& code, TCardHolder* holder) {
        TCard* card = nullptr;
        InTransaction([&] {
            card = NewCard(name, code);
            card->SetCardType(ctEnabled);
            card->SetCardHolder(holder);
        });
        return card;
    }
    static TBytes Packet(const TCard* card, int32_t shift = 3, TReaderType readerType = rt42Bit) {
        TPacketCard record;
        // Filled with FF first, so a byte that MakeCardPacket leaves alone reads as empty space
        // and not as a random value.
        record.fill(FF);
        MakeCardPacket(card, readerType, shift, record);
        return TBytes(record.begin(), record.end());
    }
    // Returns the text of every regular file under the trace folder as one string, so a test can
    // search it all at once. With the error code, a folder that cannot be opened gives an empty
    // string instead of an exception.
    static std::string TraceFiles() {
        // Flushed before reading, since lines still buffered in the tracer would be missing from
        // the files.
        TTracer::GetInstance().Flush();
        std::string traces;
        std::error_code ec;
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(TTracer::GetInstance().GetFolder(), ec))
            if (entry.is_regular_file()) {
                std::ifstream in(entry.path(), std::ios::binary);
                std::ostringstream text;
                text << in.rdbuf();
                traces += text.str();
            }
        return traces;
    }
};

TEST_F(PacketCardTest, ACardRecordHoldsCodePinExpiryShiftAndFlags) {
    TPerson* anna = nullptr;
    InTransaction([&] { anna = NewPerson("Anna"); });
    TCard* card = NewHeldCard("Tessornet_01 card", "00A1B2C3D4", anna);
    InTransaction([&] { card->SetPIN("1234"); });
    // The four PIN digits take two bytes and sit at the end of their three, behind an FF. A card
    // without expiry carries FF, 0F, FF as its date. The last 01 is the flag for a card that has a
    // PIN.
    EXPECT_EQ(Packet(card),
              (TBytes{0x00, 0xA1, 0xB2, 0xC3, 0xD4, FF, 0x12, 0x34, FF, 0x0F, FF, 3, 0x01, 0x01}));
    // With an expiry: year - 2000, month, day; a 26-bit reader sees the low six digits of the code.
    InTransaction([&] {
        card->SetIsExpiredUsed(true);
        card->SetExpired(EncodeDate(2025, 12, 31));
        // Without a PIN the three PIN bytes become FF and the second flag byte falls back to 00.
        card->SetPIN("");
    });
    // NoShiftNumber is written as 255 in the shift byte.
    EXPECT_EQ(Packet(card, NoShiftNumber, rt26Bit),
              (TBytes{0x00, 0x00, 0xB2, 0xC3, 0xD4, FF, FF, FF, 25, 12, 31, 255, 0x01, 0x00}));
    // The shift has a single byte, so 256 is refused by an assertion and not cut down to 0.
    EXPECT_THROW(Packet(card, 256), EAssertionFailed);
}

TEST_F(PacketCardTest, FlagsTellTheCardsStateAndKind) {
    TPerson* anna = nullptr;
    InTransaction([&] { anna = NewPerson("Anna"); });
    TCard* card = NewHeldCard("Tessornet_01 card", "A1001", anna);
    // The expected values are whole flag bytes, not masks. Lost (0x05) and blocked (0x03) add a
    // bit to the enabled 0x01, while disabled and defective both clear it. VIP sets three bits at
    // once: 0x39 is 0x01 plus 0x38.
    const struct {
        std::function<void()> Set;
        uint8_t Flags1, Flags2;
    } cases[] = {
        {[&] { card->SetCardType(ctLost); }, 0x05, 0x00},
        {[&] { card->SetCardType(ctBlocked); }, 0x03, 0x00},
        {[&] { card->SetCardType(ctDisabled); }, 0x00, 0x00},
        {[&] { card->SetCardType(ctDefective); }, 0x00, 0x00},
        {[&] { card->SetVIP(true); }, 0x39, 0x00},
        {[&] { card->SetDisalarm(true); }, 0x41, 0x00},
        {[&] { card->SetSecurity(true); }, 0x81, 0x00},
        {[&] { card->SetAntipassbackDisabled(true); }, 0x01, 0x08},
        {[&] { card->SetPIN("77"); }, 0x01, 0x01},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // All cases share one card, so every property is put back first and the case's own setter
        // runs last; otherwise the VIP bits, say, would leak into the cases after it.
        InTransaction([&] {
            card->SetCardType(ctEnabled);
            card->SetVIP(false);
            card->SetDisalarm(false);
            card->SetSecurity(false);
            card->SetAntipassbackDisabled(false);
            card->SetPIN("");
            cases[i].Set();
        });
        uint8_t flags1 = 0, flags2 = 0;
        FillCardFlags(card, flags1, flags2);
        EXPECT_EQ(flags1, cases[i].Flags1) << i;
        EXPECT_EQ(flags2, cases[i].Flags2) << i;
    }
}

TEST_F(PacketCardTest, AVisitorsTemporaryRecordHoldsTheValidityAndPassCounts) {
    TController* controller = NewTessornet();
    TVisitor* guest = nullptr;
    InTransaction([&] {
        guest = TCardHolder::Create<TVisitor>(Personnel, "Guest", nullptr);
        guest->SetValidFrom(EncodeDate(2024, 6, 1) + TimeOfDay("08:30"));
        guest->SetExpires(EncodeDate(2024, 6, 2) + TimeOfDay("18:00"));
    });
    TCard* card = NewHeldCard("Guest card", "00A1B2C3D4", guest);
    TPacketTemporaryCard record;
    record.fill(0);
    MakeTemporaryCardPacketEx(controller, card, rt42Bit, 4, record);
    // The first 14 bytes follow the permanent layout, with 0x02 in the second flag byte. After
    // them come the end time (18, 0), the start date (24, 6, 1), the start time (8, 30) and two
    // pass counts of two bytes each, FF here as no counts were given.
    EXPECT_EQ(TBytes(record.begin(), record.end()),
              (TBytes{0x00, 0xA1, 0xB2, 0xC3, 0xD4, FF, FF, FF, 24, 6,  2,  4, 0x01,
                      0x02, 18,   0,    24,   6,    1,  8,  30, FF, FF, FF, FF}));
    TAccessGroup* group = nullptr;
    double start = 0, end = 0;
    // For a visitor the group comes from the default visitor access group; for a person, further
    // down, it is the holder's own access.
    GetCardActivationParameters(card, group, start, end);
    EXPECT_EQ(group, VisitorAccessGroups->GetDefaultGroup());

    // No validity: the end is day 255 of month 0, the start all zero; limited passes high byte first.
    MakeTemporaryCardPacket(card, rt42Bit, 4, 0, 0, 0x0102, 7, record);
    // Compared from byte 8 on, as code and PIN are the same as above. The counts 0x0102 and 7 end
    // the record as 01 02 00 07.
    EXPECT_EQ(TBytes(record.begin() + 8, record.end()),
              (TBytes{0, 0, 255, 4, 0x01, 0x02, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x02, 0x00, 0x07}));

    TCard* loose = nullptr;
    InTransaction([&] { loose = NewCard("Loose card", "B2002"); });
    // A card without a holder has no group to take, so the call asserts until Anna is set as its
    // holder.
    EXPECT_THROW(GetCardActivationParameters(loose, group, start, end), EAssertionFailed);
    TPerson* anna = nullptr;
    InTransaction([&] {
        anna = NewPerson("Anna");
        loose->SetCardHolder(anna);
        loose->SetIsExpiredUsed(true);
        loose->SetExpired(EncodeDate(2026, 1, 31));
    });
    GetCardActivationParameters(loose, group, start, end);
    EXPECT_EQ(group, anna->GetAccess());
    // A person's card has no start moment, which is reported as 0; its end is the card's own
    // expiry.
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, EncodeDate(2026, 1, 31));
}

TEST_F(PacketCardTest, HexTextFillsTheBufferFromItsEnd) {
    const struct {
        std::string Text;
        // Index of the last byte to fill, not a length: 2 means three bytes. Shorter text is
        // padded with FF in front, and longer text keeps its leading digits, so "1234567890" gives
        // 12 34 56.
        int32_t HighIndex;
        TBytes Expected;
    } cases[] = {
        // An odd text is read with an "F" in front: a PIN of three digits is not one of four.
        {"ABC", 2, {FF, 0xFA, 0xBC}},
        {"abc", 1, {0xFA, 0xBC}},
        {"", 2, {FF, FF, FF}},
        {"1234567890", 2, {0x12, 0x34, 0x56}},
        {"00A1B2C3D4", 4, {0x00, 0xA1, 0xB2, 0xC3, 0xD4}},
    };
    for (const auto& c : cases) {
        // Starts as zeros, so the FF padding in the results must have been written by
        // HexToByteArray itself.
        TBytes buffer(c.Expected.size(), 0);
        HexToByteArray(c.Text, buffer, c.HighIndex);
        EXPECT_EQ(buffer, c.Expected) << c.Text;
    }
    TBytes buffer(3);
    EXPECT_EQ(MessageOf([&] { HexToByteArray("12G4", buffer, 2); }), "Invalid hexadecimal digit");
    // Index 3 lies one past the end of the three-byte buffer and is caught before anything is
    // written there.
    EXPECT_THROW(HexToByteArray("12", buffer, 3), EAssertionFailed);
}

TEST_F(PacketCardTest, CardListsKeepCodeOrderReversedForTwentySixBitReadersAndCountTheirLimit) {
    TController* controller = NewTessornet();
    TPerson* anna = nullptr;
    InTransaction([&] { anna = NewPerson("Anna"); });
    // Added before the lower code on purpose: the plain list must still put 0000000102 first, and
    // the reversed one 0000000201.
    TCard* high = NewHeldCard("High", "0000000201", anna);
    TCard* low = NewHeldCard("Low", "0000000102", anna);
    TddCardList plain(nullptr, controller, false), reverse(nullptr, controller, true);
    for (TddCardList* list : {&plain, &reverse}) {
        // The cast picks the overload for a single shift; another one takes a vector of shifts.
        list->AddCard(high, rt42Bit, static_cast<TShift*>(nullptr));
        list->AddCardWithoutAccess(low, rt42Bit);
    }
    EXPECT_EQ(plain.GetCards(0)->GetCard(), low);
    // The five code bytes fill the top of the 64-bit key and the low three bytes stay zero: 00 00
    // 00 01 02, then 00 00 00.
    EXPECT_EQ(plain.GetCards(0)->GetSortKey(), 0x0000000102000000u);
    EXPECT_EQ(reverse.GetCards(0)->GetCard(), high);
    EXPECT_EQ(plain.GetCards(1)->GetRealCardCode(), (std::array<uint8_t, 8>{0, 0, 0, 2, 1, 0, 0, 0}));
    EXPECT_EQ(MessageOf([&] { plain.GetCards(2); }), "Invalid index");

    TddCardList full(nullptr, controller, false);
    full.SetMaximumCount(1);
    // An empty vector of shifts is refused even though the list still has room, and the refused
    // card does not use up the limit of one.
    EXPECT_EQ(MessageOf([&] { full.AddCard(low, rt42Bit, std::vector<TShift*>{}); }), "Cannot add ddCard");
    full.AddCardWithoutAccess(low, rt42Bit);
    // The message counts the card being added, hence 2 cards against a limit of 1.
    EXPECT_EQ(MessageOf([&] { full.AddCardWithoutAccess(high, rt42Bit); }),
              "Cannot synchronize control panel \"Tessornet_01\":\r\nConfiguration (2 permanent cards + 0 "
              "temporary cards reserve) exceeds control panel limits (1 cards)");
    // Repeated because MessageOf checks only the text, and the exception type matters as well.
    EXPECT_THROW(full.AddCardWithoutAccess(high, rt42Bit), EOMRemoteCallFailure);

    TddCard* loaded = plain.GetCards(0);
    EXPECT_EQ(loaded->GetOtherGroupShift(0), nullptr);
    InTransaction([&] { loaded->AddLoadedShifts(controller); });
    // The second call must not register the controller again; the count below stays at 1.
    InTransaction([&] { loaded->AddLoadedShifts(controller); });
    EXPECT_EQ(low->GetLoadedControllers()->GetCount(), 1);
    EXPECT_TRUE(low->GetLoadedControllers()->IsContain(controller));
}

TEST_F(PacketCardTest, TheCardsOfOneHolderFormAGroupNonVisitorsFirst) {
    TPerson *anna = nullptr, *bert = nullptr;
    TVisitor* guest = nullptr;
    InTransaction([&] {
        anna = NewPerson("Anna");
        bert = NewPerson("Bert");
        guest = TCardHolder::Create<TVisitor>(Personnel, "Guest", nullptr);
    });
    TddCardList permanent(nullptr, nullptr, false), temporary(nullptr, nullptr, false);
    for (int i = 0; i < 3; ++i)
        permanent.AddCardWithoutAccess(
            NewHeldCard("Anna " + std::to_string(i), "A10" + std::to_string(i), anna), rt42Bit);
    permanent.AddCardWithoutAccess(NewHeldCard("Bert", "A200", bert), rt42Bit);
    temporary.AddCardWithoutAccess(NewHeldCard("Guest 1", "A301", guest), rt42Bit);
    temporary.AddCardWithoutAccess(NewHeldCard("Guest 2", "A302", guest), rt42Bit);

    TddCardGroupList groups(permanent, temporary);
    // Bert has a single card and so forms no group. That leaves Anna's three cards and the guest's
    // two, which make the total of 5.
    ASSERT_EQ(groups.GetCount(), 2);
    EXPECT_EQ(groups.GetTotal(), 5);
    ASSERT_EQ(groups.GetItems(0)->GetCount(), 3);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(groups.GetItems(0)->GetCard(i)->GetCard()->GetCardHolder(), anna);
    ASSERT_EQ(groups.GetItems(1)->GetCount(), 2);
    EXPECT_EQ(groups.GetItems(1)->GetCard(0)->GetCard()->GetCardHolder(), guest);
    EXPECT_EQ(MessageOf([&] { groups.GetItems(2); }), "Invalid index");

    const TddCard& first = *groups.GetItems(1)->GetCard(0);
    // The group number goes out low byte first, 0x0102 as 02 01, the opposite of the pass counts
    // in a temporary record.
    const TPacketCardGroup record = MakeCardGroupPacket(first, 0x0102);
    // The order of cards inside a group is not fixed by this test, so the expected last code byte
    // is chosen by the card actually found.
    const bool one = first.GetCard()->GetName() == "Guest 1";
    EXPECT_EQ(TBytes(record.begin(), record.end()),
              (TBytes{FF, FF, FF, 0xA3, uint8_t(one ? 0x01 : 0x02), 0x02, 0x01}));
}

TEST_F(PacketCardTest, AnOwnerOfTheRoomOnlyTheControllersDoorSeparatesGetsTheOwnerBit) {
    TController* controller = nullptr;
    TPhysicalDoor* door = nullptr;
    TRoom* office = nullptr;
    TPerson *anna = nullptr, *bert = nullptr;
    InTransaction([&] {
        Rooms = NewCollection<TRoomSet>(true, _Room);
        auto driver = std::make_shared<TTestControllerDriver>(20, "Dravo62");
        controller = TController::Create(Devices, "Tessornet_01", driver, nullptr, 1, 1, 0x0105);
        door = NewDoor("Office door", controller, true);
        office = TModelObject::Create<TRoom>(Rooms, "Office");
        office->GetEntrances()->Add(door->GetEntrance());
        anna = NewPerson("Anna");
        bert = NewPerson("Bert");
        anna->GetOwningRooms()->Add(office);
    });
    // The room is looked up through the access point of the controller's reader, so the test stops
    // here if the door is not wired to it.
    ASSERT_EQ(controller->GetReaders(0)->GetAccessPoint(), door->GetPhysicalEntrance());
    EXPECT_EQ(GetSeparateRoom(controller), office);
    TCard* annas = NewHeldCard("Anna", "A101", anna);
    TCard* berts = NewHeldCard("Bert", "A102", bert);
    // Both cards differ only in their holder; owning the office adds 0x10 to the second flag byte,
    // at index 13.
    for (auto [card, flags2] : {std::pair{annas, 0x10}, std::pair{berts, 0x00}}) {
        TPacketCard record;
        record.fill(FF);
        MakeCardPacketEx(controller, card, rt42Bit, 0, record);
        EXPECT_EQ(record[13], flags2) << card->GetName();
    }
    // A room with a second way in is not the door's alone.
    InTransaction([&] { office->GetEntrances()->Add(NewDoor("Side door", nullptr, false)->GetEntrance()); });
    EXPECT_EQ(GetSeparateRoom(controller), nullptr);

    TAccessGroup* group = anna->GetAccess();
    EXPECT_EQ(GetLoadedElementIndex(group, controller, 0), NoShiftNumber);
    InTransaction([&] {
        // The element is stored under 1 with index 7, so a lookup with 1 gives 7 while one with 0
        // still finds nothing.
        group->GetLoadedElements()->Add(TControllerLoadedElement::Create(Storage.get(), controller, 1, 7));
    });
    EXPECT_EQ(GetLoadedElementIndex(group, controller, 1), 7);
    EXPECT_EQ(GetLoadedElementIndex(group, controller, 0), NoShiftNumber);
}

TEST_F(PacketCardTest, DumpFilesAreNamedByIdNameAndMomentAndStayInTheirFolder) {
    TController* controller = NewTessornet();
    InTransaction([&] { controller->SetSlavePhysicalId(5); });
    // Times are fractions of a day, so 9.0 / 86400 adds nine seconds.
    const double moment = EncodeDate(2024, 3, 5) + TimeOfDay("14:07") + 9.0 / 86400;
    EXPECT_EQ(MakeFileNameForDevice(controller, moment, "memory"),
              "ID05-Tessornet_01-2024-03-05-14-07-09-memory.bin");
    InTransaction([&] {
        // The id is written in lower-case hexadecimal with at least two digits: 5 becomes 05, and
        // 0x1A3 becomes 1a3.
        controller->SetSlavePhysicalId(0x1A3);
        controller->SetName("../../etc/cron.d/x\n");
    });
    const std::string name = MakeFileNameForDevice(controller, moment, "../memory");
    // Slashes and the line break turn into underscores while dots remain, in the controller's name
    // and in the suffix alike.
    EXPECT_EQ(name, "ID1a3-.._.._etc_cron.d_x_-2024-03-05-14-07-09-.._memory.bin");
    // Equal only if the name has no directory part, so joining it to a folder adds no further path
    // levels.
    EXPECT_EQ(std::filesystem::path(name).filename().string(), name);
}

TEST_F(PacketCardTest, MakingRecordsAtTheMostDetailedTraceLevelNeverTracesThePin) {
    TTracer& tracer = TTracer::GetInstance();
    tracer.SetMinimalLevel(tlDetail);
    tracer.SetDebugLevel("QhxConnectionManager", 9);
    const std::string pin = "A5C3E1";
    TPerson* anna = nullptr;
    InTransaction([&] { anna = NewPerson("Anna"); });
    TCard* card = NewHeldCard("Anna", "A101", anna);
    InTransaction([&] { card->SetPIN(pin); });
    // Shows that the PIN really went into a record; without this the search of the traces would
    // prove little.
    EXPECT_EQ(Packet(card)[5], 0xA5);
    TPacketTemporaryCard record;
    MakeTemporaryCardPacketEx(NewTessornet(), card, rt42Bit, 0, record);
    // A PIN the controller cannot take fails without quoting it.
    InTransaction([&] { card->SetPIN("A5C3Z1"); });
    const std::string failure = MessageOf([&] { Packet(card); });
    EXPECT_EQ(failure.find("A5C3"), std::string::npos) << failure;
    // A marker line: finding it proves that detail traces reach the files, so the missing PIN is
    // not just the result of an empty trace.
    Trace("Records made for Anna", tlDetail);
    const std::string traces = TraceFiles();
    EXPECT_NE(traces.find("Records made for Anna"), std::string::npos);
    EXPECT_EQ(traces.find("A5C3"), std::string::npos);
}

} // namespace
} // namespace kord::test
