// What the controller driver base works out from the access model: the memory usage shown to the
// operator, counted even past the controller's limits without touching the model, and whether a
// controller sorts its cards in reverse.
#include "DriverAccessFixture.h"

#include "core/hardware/DeviceMemoryUsageObject.h"
#include "core/hardware/Reader.h"
#include "link/framework/CatalogueDriver.h"
#include "link/framework/DriverTable.h"
#include "rtl/StringUtils.h"

namespace kord::test {
namespace {

// The model's 577 row with limits of the test's choosing and the base's memory usage.
class TLimitedControllerDriver : public TCatalogueDriver {
public:
    using TCatalogueDriver::TCatalogueDriver;
    TControllerTableLimits GetMaximalCounts(TDevice*) override { return Limits; }
    void CalculateMemoryUsage(TDevice* device, TDeviceMemoryUsageObject* usage) override {
        TControllerDriver::CalculateMemoryUsage(device, usage);
    }
    TControllerTableLimits Limits;
};

class ControllerMemoryUsageTest : public DriverAccessFixture {
protected:
    static std::unique_ptr<TLimitedControllerDriver> NewDriver() {
        for (const TDriverTableRow& row : DriverTable())
            if (row.TypeCode == 577) return std::make_unique<TLimitedControllerDriver>(row);
        return nullptr;
    }
};

TEST_F(ControllerMemoryUsageTest, TheUsageCountsPastTheLimitsAndLeavesTheModelAsItWas) {
    TController* controller = NewTessornet();
    TPhysicalDoor* door = nullptr;
    InTransaction([&] { door = NewDoor("Front", controller, false); });
    TPerson* anna = NewHolder("Anna", door, Office());
    TPerson* ben = NewHolder("Ben", door, Night());
    std::vector<TCard*> cards;
    for (int32_t i = 0; i < 3; ++i)
        cards.push_back(NewHeldCard("Anna card " + std::to_string(i),
                                    "00A1B2" + StrPaddingLeft(std::to_string(i), 4, '0'), anna));
    cards.push_back(NewHeldCard("Ben card", "00B1B2C3D4", ben));

    auto driver = NewDriver();
    ASSERT_NE(driver, nullptr);
    driver->Limits = {255, 255, 7, 8, 1, 2, 0, 255, 255};
    // the tables themselves cannot be loaded: four cards for two places, two shifts for one
    TDriverAccessLimits loadable;
    loadable.Cards = 2;
    loadable.Shifts = 1;
    EXPECT_FALSE(FailureOf(controller, loadable).empty());

    TDeviceMemoryUsageObject* usage = nullptr;
    InTransaction([&] {
        auto* usages = NewCollection<TDeviceMemoryUsageObjectSet>(false, _DeviceMemoryUsageObject);
        usage = TModelObject::Create<TDeviceMemoryUsageObject>(usages, "Tessornet_01 memory");
        usage->SetDevice(controller);
        driver->CalculateMemoryUsage(controller, usage);
    });
    EXPECT_EQ(usage->GetCardsUsage(), MakeResourceUsageRecord(2, 4));
    EXPECT_EQ(usage->GetShiftsUsage(), MakeResourceUsageRecord(1, 2));
    EXPECT_EQ(usage->GetTempCardsUsage(), MakeResourceUsageRecord(0, 0));
    EXPECT_EQ(usage->GetTimezonesUsage().Total, 255);
    EXPECT_GT(usage->GetTimezonesUsage().Used, 0);
    EXPECT_EQ(usage->GetHolidaysUsage().Total, 255);
    EXPECT_EQ(usage->GetDaysPerWeekzoneUsage().Total, 7);
    EXPECT_EQ(usage->GetIntervalsPerDayUsage().Total, 8);
    // nothing was recorded as loaded
    for (TCard* card : cards)
        EXPECT_FALSE(card->GetLoadedControllers() && card->GetLoadedControllers()->IsContain(controller))
            << card->GetName();
    EXPECT_EQ(ElementsOf(anna->GetAccess()), std::vector<std::string>{});
    EXPECT_EQ(ElementsOf(ben->GetAccess()), std::vector<std::string>{});
}

TEST_F(ControllerMemoryUsageTest, AControllerWithANarrowReaderSortsItsCardsInReverse) {
    TController* controller = NewTessornet();
    auto driver = NewDriver();
    ASSERT_NE(driver, nullptr);
    InTransaction([&] {
        for (int32_t i = 0; i < controller->GetReadersCount(); ++i)
            controller->GetReaders(i)->SetReaderType(rt42Bit);
    });
    EXPECT_FALSE(driver->NeedReverseCardSorting(controller));
    InTransaction([&] { controller->GetReaders(2)->SetReaderType(rt26Bit); });
    EXPECT_TRUE(driver->NeedReverseCardSorting(controller));
    EXPECT_FALSE(driver->NeedReverseCardSorting(nullptr));
}

} // namespace
} // namespace kord::test
