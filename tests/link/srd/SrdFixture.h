#pragma once
// A radio-bus antipassback site in a real database: the master "Tessornet_01" (Tessor RC A) with locks on
// its radio port whose doors lead from the outside into the lobby, the staff group whose access reaches
// the lobby door, and a yard gate on a controller of no zone.
#include "support/RootStorageFixture.h"

#include "core/access/DoorGroup.h"
#include "core/access/Room.h"
#include "core/hardware/Controller.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/hardware/Port.h"
#include "core/hardware/TestControllerDriver.h"
#include "core/personnel/Access.h"
#include "core/personnel/AccessGroup.h"
#include "core/personnel/Card.h"
#include "core/personnel/CardHolderApbData.h"
#include "core/personnel/Person.h"
#include "core/personnel/PersonGroup.h"
#include "core/personnel/Personnel.h"
#include "link/srd/ApbDataCalculator.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kord::test {

// A person of the group with two enabled cards, "<name> 1" and "<name> 2", whose codes are the prefix,
// the number and the card's; made in the caller's transaction.
inline TPerson* NewHolderWithTwoCards(const std::string& name, TPersonGroup* group, const std::string& prefix,
                                      int number) {
    TPerson* person = TCardHolder::Create<TPerson>(Personnel, name, group);
    for (int i = 1; i <= 2; ++i) {
        char digits[7];
        std::snprintf(digits, sizeof digits, "%04X%02X", number, i);
        TCard* card = TCard::Create(Cards, name + " " + std::to_string(i), prefix + digits);
        card->SetCardType(ctEnabled);
        card->SetCardHolder(person);
    }
    return person;
}

class SrdStorageTest : public RootStorageTest {
protected:
    void SetUp() override {
        RootStorageTest::SetUp();
        Client = std::make_unique<TClient>(ConnectionString());
        StartRoot(*Client);
    }
    void TearDown() override {
        Keep.clear();
        Root().Reset();
        Client.reset();
        RootStorageTest::TearDown();
    }
    template <class Fn>
    void InTransaction(Fn&& fn) {
        Client->InTransaction(std::forward<Fn>(fn));
    }

    // The master and, when withZone, a lock behind it whose door leads into the lobby.
    void BuildSite(bool withZone = true) {
        InTransaction([&] {
            Master = TController::Create(Devices, "Tessornet_01", MasterDriver, nullptr, 1, 1, 0x0105);
            Master->SetSerial("4B0000000101");
            TPort* radio = TPort::Create(Master, "SRD");
            Lock = TController::Create(Devices, "Tessornet_02", LockDriver, radio, 1, 2, 0x0105);
            Lock->SetSerial("4B0000000102");
            Lock->SetApbMaster(Master);
            Front = TModelObject::Create<TPhysicalDoor>(Doors, "Front");
            Lock->GetDoors()->Add(Front);
            Front->SetAntipassback(apbCommon);
            Lobby = TModelObject::Create<TRoom>(Rooms, "Lobby");
            if (withZone) Lobby->GetEntrances()->Add(Front->GetEntrance());
            Yard = TController::Create(Devices, "Tessornet_04", LockDriver, nullptr, 1, 4, 0x0105);
            Yard->SetSerial("4B0000000104");
            YardGate = TModelObject::Create<TPhysicalDoor>(Doors, "Yard gate");
            Yard->GetDoors()->Add(YardGate);
            Staff = TCardHolder::Create<TPersonGroup>(Personnel, "Staff", nullptr);
            Staff->GetAccess()->GetAccesses()->AddAccessPoint(Front->GetEntrance());
            Drivers = TCardHolder::Create<TPersonGroup>(Personnel, "Drivers", nullptr);
            Drivers->GetAccess()->GetAccesses()->AddAccessPoint(YardGate->GetEntrance());
        });
        for (TOBPersistent* object : std::initializer_list<TOBPersistent*>{Master, Lock, Yard})
            Keep.emplace_back(object);
    }
    // A person of the group with two cards, "<name> 1" and "<name> 2", codes from the number.
    TPerson* AddHolder(const std::string& name, TPersonGroup* group, int number) {
        TPerson* person = nullptr;
        InTransaction([&] { person = NewHolderWithTwoCards(name, group, "00A1", number); });
        return person;
    }
    std::vector<TCard*> AllCards() const {
        std::vector<TCard*> cards;
        for (int32_t i = 0; i < Cards->GetCount(); ++i)
            cards.push_back(Cards->GetCard(i));
        return cards;
    }
    static std::string CardIdText(std::span<const uint8_t, 5> id) {
        std::string text;
        char digits[3];
        for (uint8_t byte : id) {
            std::snprintf(digits, sizeof digits, "%02X", byte);
            text += digits;
        }
        return text;
    }
    // Card name -> user number of the calculator's records.
    static std::map<std::string, int> NumbersByCard(const TApbDataCalculator& calculator) {
        std::map<std::string, int> numbers;
        for (const TQhxAbrinMcCardEx& record : calculator.GetCardRecords()) {
            TCard* card = Cards->GetCardByCode(CardIdText(record.GetCardId()));
            numbers[card ? card->GetName() : "?" + CardIdText(record.GetCardId())] = record.GetUserId();
        }
        return numbers;
    }
    // "holder/user number" of every stored record of the master ("-" for none).
    std::multiset<std::string> StoredRecords() {
        std::multiset<std::string> records;
        InTransaction([&] {
            auto selection = TCardHolderApbData::Select(*Client->Storage, nullptr, Master);
            while (selection->MoveNext()) {
                TCardHolderApbData* data = selection->GetCurrentData();
                records.insert((data->GetCardHolder() ? data->GetCardHolder()->GetName() : "-") + "/" +
                               std::to_string(data->GetUserId()));
            }
        });
        return records;
    }

    std::unique_ptr<TClient> Client;
    std::shared_ptr<TTestControllerDriver> MasterDriver =
        std::make_shared<TTestControllerDriver>(590, "Tessor RC A");
    std::shared_ptr<TTestControllerDriver> LockDriver =
        std::make_shared<TTestControllerDriver>(73, "Tessor NX5");
    TController* Master = nullptr;
    TController* Lock = nullptr;
    TController* Yard = nullptr;
    TPhysicalDoor* Front = nullptr;
    TPhysicalDoor* YardGate = nullptr;
    TRoom* Lobby = nullptr;
    TPersonGroup* Staff = nullptr;
    TPersonGroup* Drivers = nullptr;
    std::vector<TKeepAlive> Keep;
};

} // namespace kord::test
