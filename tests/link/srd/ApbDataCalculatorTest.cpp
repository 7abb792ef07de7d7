#include "SrdFixture.h"

#include "core/hardware/OMRemoteCall.h"

#include <gtest/gtest.h>

namespace kord::test {
namespace {

using TNumbers = std::map<std::string, int>;
using TRecords = std::multiset<std::string>;

class ApbDataCalculatorTest : public SrdStorageTest {
protected:
    // One calculation over the cards, committed.
    TNumbers Calculate(const std::vector<TCard*>& cards) {
        TNumbers numbers;
        InTransaction([&] {
            TApbDataCalculator calculator(Master);
            calculator.Calculate(cards);
            numbers = NumbersByCard(calculator);
        });
        return numbers;
    }
};

// A calculator with room for few holders and cards.
class TSmallCalculator : public TApbDataCalculator {
public:
    TSmallCalculator(TController* master, int32_t userSlots, int32_t capacityLimit)
        : TApbDataCalculator(master, userSlots, capacityLimit) {}
};

TEST_F(ApbDataCalculatorTest, HoldersKeepTheirNumbersAndAFreedNumberGoesToTheNextNewHolder) {
    BuildSite();
    TPerson* anna = AddHolder("Anna", Staff, 1);
    AddHolder("Ben", Staff, 2);
    AddHolder("Carl", Staff, 3);
    AddHolder("Dan", Drivers, 4);
    EXPECT_EQ(
        Calculate(AllCards()),
        (TNumbers{{"Anna 1", 0}, {"Anna 2", 0}, {"Ben 1", 1}, {"Ben 2", 1}, {"Carl 1", 2}, {"Carl 2", 2}}));
    EXPECT_EQ(StoredRecords(), (TRecords{"Anna/0", "Ben/1", "Carl/2"}));

    // Anna leaves; Dora is new and comes first in the cards, Carl before Ben: the known holders keep
    // their numbers and Dora takes Anna's.
    InTransaction([&] { anna->SetParent(PersonnelTrash); });
    AddHolder("Dora", Staff, 5);
    std::vector<TCard*> cards;
    for (const char* name : {"Dora 1", "Dora 2", "Carl 1", "Carl 2", "Ben 1", "Ben 2", "Anna 1", "Anna 2"})
        cards.push_back(dynamic_cast<TCard*>(Cards->GetItemByName(name)));
    EXPECT_EQ(
        Calculate(cards),
        (TNumbers{{"Ben 1", 1}, {"Ben 2", 1}, {"Carl 1", 2}, {"Carl 2", 2}, {"Dora 1", 0}, {"Dora 2", 0}}));
    EXPECT_EQ(StoredRecords(), (TRecords{"Dora/0", "Ben/1", "Carl/2"}));

    // A holder whose group stops reaching the zone frees the number too; disabled and defective cards
    // keep the number without a record.
    InTransaction([&] {
        dynamic_cast<TCard*>(Cards->GetItemByName("Ben 1"))->SetCardType(ctDisabled);
        dynamic_cast<TCard*>(Cards->GetItemByName("Ben 2"))->SetCardType(ctDefective);
        Staff->GetAccess()->GetAccesses()->RemoveAccessPoint(Front->GetEntrance());
        auto* wing = TModelObject::Create<TDoorGroup>(DoorGroups, "Wing");
        Front->SetParentGroup(wing);
        Staff->GetAccess()->GetAccesses()->AddAccessPoint(wing->GetEntrance());
        dynamic_cast<TPerson*>(Personnel->GetItemByName("Carl"))->SetParent(Drivers);
    });
    EXPECT_EQ(Calculate(AllCards()), (TNumbers{{"Dora 1", 0}, {"Dora 2", 0}}));
    EXPECT_EQ(StoredRecords(), (TRecords{"Dora/0", "Ben/1", "-/2"}));
}

TEST_F(ApbDataCalculatorTest, AHoldersCardsApartInTheListShareTheNumberItWasGiven) {
    BuildSite();
    AddHolder("Anna", Staff, 1);
    AddHolder("Ben", Staff, 2);
    AddHolder("Carl", Staff, 3);
    std::vector<TCard*> cards;
    for (const char* name : {"Anna 1", "Ben 1", "Carl 1", "Anna 2", "Ben 2", "Carl 2"})
        cards.push_back(dynamic_cast<TCard*>(Cards->GetItemByName(name)));
    // Ben's cards are disabled apart from the second: he takes his number there, after Carl's.
    InTransaction([&] { cards[1]->SetCardType(ctDisabled); });
    EXPECT_EQ(Calculate(cards),
              (TNumbers{{"Anna 1", 0}, {"Anna 2", 0}, {"Ben 2", 2}, {"Carl 1", 1}, {"Carl 2", 1}}));
    EXPECT_EQ(StoredRecords(), (TRecords{"Anna/0", "Carl/1", "Ben/2"}));
}

TEST_F(ApbDataCalculatorTest, OfTwoStoredRecordsOfOneHolderTheSecondLosesIt) {
    BuildSite();
    TPerson* anna = AddHolder("Anna", Staff, 1);
    AddHolder("Ben", Staff, 2);
    InTransaction([&] {
        for (int32_t userId : {5, 0, 40000}) {
            TCardHolderApbData* data = TCardHolderApbData::Create(Client->Storage);
            data->SetCardHolder(anna);
            data->SetController(Master);
            data->SetUserId(userId);
        }
    });
    // The first record read keeps Anna (the order is the database's), the other one is freed; a number out of
    // range is left alone. Ben takes the lowest number free.
    const TNumbers numbers = Calculate(AllCards());
    const TRecords stored = StoredRecords();
    ASSERT_EQ(numbers.size(), 4u);
    const int annas = numbers.at("Anna 1");
    EXPECT_EQ(numbers.at("Anna 2"), annas);
    if (annas == 5) {
        EXPECT_EQ(numbers.at("Ben 1"), 0);
        EXPECT_EQ(stored, (TRecords{"Anna/5", "Ben/0", "Anna/40000"}));
    } else {
        EXPECT_EQ(annas, 0);
        EXPECT_EQ(numbers.at("Ben 1"), 1);
        EXPECT_EQ(stored, (TRecords{"Anna/0", "-/5", "Ben/1", "Anna/40000"}));
    }
}

TEST_F(ApbDataCalculatorTest, ADeletedRecordHoldsNoNumber) {
    BuildSite();
    TPerson* anna = AddHolder("Anna", Staff, 1);
    InTransaction([&] {
        TCardHolderApbData* data = TCardHolderApbData::Create(Client->Storage);
        data->SetCardHolder(anna);
        data->SetController(Master);
        data->SetUserId(3);
    });
    InTransaction([&] {
        auto selection = TCardHolderApbData::Select(*Client->Storage, anna, Master);
        ASSERT_TRUE(selection->MoveNext());
        selection->GetCurrentData()->Destroy();
    });
    // The deleted record's row stays, flagged: Anna is a new holder and takes the lowest number.
    EXPECT_EQ(Calculate(AllCards()), (TNumbers{{"Anna 1", 0}, {"Anna 2", 0}}));
    EXPECT_EQ(StoredRecords(), (TRecords{"Anna/0"}));
}

TEST_F(ApbDataCalculatorTest, WithoutAMinihostNothingIsCalculated) {
    BuildSite(false);
    AddHolder("Anna", Staff, 1);
    InTransaction([&] {
        TApbDataCalculator calculator(Master);
        calculator.Calculate(AllCards());
        EXPECT_EQ(calculator.GetCount(), 0);
        EXPECT_EQ(calculator.GetCapacity(), 0);
        EXPECT_TRUE(calculator.GetZoneControllers().empty());
    });
    EXPECT_EQ(StoredRecords(), TRecords{});
}

TEST_F(ApbDataCalculatorTest, TheCapacityFollowsTheZoneCount) {
    BuildSite();
    EXPECT_EQ(TApbDataCalculator::CapacityForZones(0), 24576); // 0x16000 cut to 16 bits
    EXPECT_EQ(TApbDataCalculator::CapacityForZones(2), 60074);
    EXPECT_EQ(TApbDataCalculator::CapacityForZones(255), 5060);
    InTransaction([&] {
        TApbDataCalculator calculator(Master);
        calculator.Calculate({});
        EXPECT_EQ(calculator.GetCapacity(), 60074); // the outside and the lobby
        EXPECT_EQ(calculator.GetZoneControllers(), std::vector<TController*>{Lock});
    });
}

TEST_F(ApbDataCalculatorTest, TooManyCardsOrHoldersFailAndKeepTheStoredNumbers) {
    BuildSite();
    AddHolder("Anna", Staff, 1);
    AddHolder("Ben", Staff, 2);
    const TRecords before = StoredRecords();
    struct TCase {
        int32_t Slots, Capacity;
        const char* Message;
    };
    for (const TCase& c : {TCase{8, 3, "Cannot load more than 3 cards"},
                           TCase{1, 10, "Cannot load more than 1 card holders"}}) {
        SCOPED_TRACE(c.Message);
        try {
            InTransaction([&] {
                TSmallCalculator calculator(Master, c.Slots, c.Capacity);
                calculator.Calculate(AllCards());
            });
            ADD_FAILURE() << "no failure";
        } catch (const EOMRemoteCallFailure& e) {
            EXPECT_EQ(e.Message(), c.Message);
        }
        EXPECT_EQ(StoredRecords(), before);
    }
    // Within the limits the same calculator takes them.
    InTransaction([&] {
        TSmallCalculator calculator(Master, 2, 4);
        calculator.Calculate(AllCards());
        EXPECT_EQ(calculator.GetCount(), 4);
    });
    EXPECT_EQ(StoredRecords(), (TRecords{"Anna/0", "Ben/1"}));
}

} // namespace
} // namespace kord::test
