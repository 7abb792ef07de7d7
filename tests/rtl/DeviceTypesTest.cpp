#include "rtl/DeviceTypes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace kord;

namespace {

struct TModelRow {
    uint32_t Code;
    std::string TypeName;
    int Readers, AccessPoints, Inputs, Outputs, Fuses;
};

// The controller models of the memory-map, packet and enrolment-reader families and the host, as their
// drivers define them.
const TModelRow ModelRows[] = {
    {20, "Dravo62", 2, 2, 8, 4, 0},          {23, "Kelm-F6", 2, 2, 8, 4, 0},
    {27, "Kelm-F6 + PSU", 2, 2, 8, 4, 4},    {30, "Kelm-F8", 2, 2, 8, 4, 0},
    {11, "Dravo62 Lite", 2, 2, 8, 4, 0},     {577, "Tessor NX1/NX3", 2, 2, 3, 1, 0},
    {584, "Tessor NX3", 2, 2, 3, 1, 0},      {582, "Galvor-Net-Combo", 2, 2, 3, 1, 0},
    {578, "Galvor-Net-Pro", 2, 2, 8, 4, 0},  {588, "Galvor-Net10 mod.2", 2, 2, 8, 4, 0},
    {600, "Galvor-Net-Base", 2, 2, 8, 4, 0}, {581, "Kelm F8 IP", 2, 2, 8, 4, 0},
    {585, "Tessor NX4", 2, 2, 8, 4, 0},      {601, "Tessor NX4", 2, 2, 8, 4, 0},
    {10, "Kelm-B5", 0, 0, 0, 0, 0},          {255, "Host", 0, 0, 0, 0, 0},
};

} // namespace

TEST(DeviceTypes, EveryModelRowCarriesItsElementCountsAndPlacementFlags) {
    for (const TModelRow& row : ModelRows) {
        SCOPED_TRACE(row.Code);
        const TDeviceTypeInfo* info = FindDeviceType(row.Code);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->TypeName, row.TypeName);
        EXPECT_EQ(info->Readers, row.Readers);
        EXPECT_EQ(info->AccessPoints, row.AccessPoints);
        EXPECT_EQ(info->Inputs, row.Inputs);
        EXPECT_EQ(info->Outputs, row.Outputs);
        EXPECT_EQ(info->Fuses, row.Fuses);
    }

    // A Corra controller's bus takes the serial memory-map controllers but the one with a power unit.
    const std::set<uint32_t> corraBusSlaves = {11, 20, 23, 30};
    // Controllers with an Ethernet port alone go under the host's Ethernet port; those with a serial
    // port as well (and the serial families) may take any port of the host.
    const std::set<uint32_t> onlyIP = {577, 582, 584, 585, 601};
    const std::set<uint32_t> serialToo = {2, 10, 11, 20, 23, 27, 30, 578, 581, 588, 600};
    for (const TDeviceTypeInfo& info : DeviceTypes()) {
        SCOPED_TRACE(info.TypeCode);
        EXPECT_EQ(IsDeviceTypeCorraBusSlave(info.TypeCode), corraBusSlaves.count(info.TypeCode) == 1);
        if (onlyIP.count(info.TypeCode)) {
            EXPECT_TRUE(IsDeviceTypeOnlyIP(info.TypeCode));
        }
        if (serialToo.count(info.TypeCode)) {
            EXPECT_FALSE(IsDeviceTypeOnlyIP(info.TypeCode));
        }
    }
    // The host answers no device predicate; an unknown code has no row.
    EXPECT_FALSE(IsDeviceTypeEthernet(255) || IsDeviceTypeOnlyIP(255) || IsDeviceTypeSrdMaster(255));
    EXPECT_EQ(FindDeviceType(9999), nullptr);
    EXPECT_FALSE(IsDeviceTypeCorraBusSlave(9999));
}

TEST(DeviceTypes, VexaWordsAndPointersAreLittleEndianAndRefuseWhatDoesNotFit) {
    struct TCase {
        uint32_t Value;
        TVexaPointer Pointer;
    };
    for (const TCase& c : {TCase{0, {0, 0, 0}}, TCase{0x1234, {0x34, 0x12, 0}},
                           TCase{0xABCDEF, {0xEF, 0xCD, 0xAB}}, TCase{0xFFFFFF, {0xFF, 0xFF, 0xFF}}}) {
        SCOPED_TRACE(c.Value);
        EXPECT_EQ(IntToVexaPointer(c.Value), c.Pointer);
        EXPECT_EQ(VexaPointerToInt(c.Pointer.data()), c.Value);
        if (c.Value <= 0xFFFF) {
            const TVexaWord word = IntToVexaWord(c.Value);
            EXPECT_EQ(word[0], c.Pointer[0]);
            EXPECT_EQ(word[1], c.Pointer[1]);
            EXPECT_EQ(VexaWordToInt(word.data()), c.Value);
        }
    }
    EXPECT_THROW(IntToVexaWord(0x10000), std::out_of_range);
    EXPECT_THROW(IntToVexaPointer(0x1000000), std::out_of_range);
}

TEST(DeviceTypes, TheMemoryImagePredicatesFollowTheFamilies) {
    const std::set<uint32_t> fullMap = {20, 23, 27, 30, 598};
    for (const TDeviceTypeInfo& info : DeviceTypes()) {
        SCOPED_TRACE(info.TypeCode);
        EXPECT_EQ(IsDeviceTypeVexaFullMap(info.TypeCode), fullMap.count(info.TypeCode) == 1);
        EXPECT_EQ(IsDeviceTypeVexaMap(info.TypeCode),
                  fullMap.count(info.TypeCode) == 1 || info.TypeCode == 11);
    }
    EXPECT_TRUE(IsDeviceTypeUnlimitedSectorSize(598));
    EXPECT_FALSE(IsDeviceTypeUnlimitedSectorSize(11) || IsDeviceTypeUnlimitedSectorSize(20));
}

// The controller editor hides the indication page and the temporary-card row by these two.
TEST(DeviceTypes, FixedIndicationAndIndependentTemporaryCardsMarkTheLocksAndTheReaderlessDevices) {
    const std::set<uint32_t> locks = {73, 77, 89};
    const std::set<uint32_t> readerless = {74, 75, 76, 90, 91, 92, 590, 592};
    for (const TDeviceTypeInfo& info : DeviceTypes()) {
        SCOPED_TRACE(info.TypeCode);
        EXPECT_EQ(IsDeviceTypeHasIndependentTempCards(info.TypeCode), locks.count(info.TypeCode) == 1);
        EXPECT_EQ(IsDeviceTypeFixedReaderIndication(info.TypeCode),
                  locks.count(info.TypeCode) == 1 || readerless.count(info.TypeCode) == 1);
    }
    EXPECT_FALSE(IsDeviceTypeFixedReaderIndication(9999));
}

// The door editor offers an impulse-controlled turnstile on the models whose eight inputs and four
// outputs the turnstile wiring takes; the Arvelt subordinates and the locks drive none.
TEST(DeviceTypes, ImpulseControlledTurnstilesNeedTheTurnstileWiring) {
    const std::set<uint32_t> turnstiles = {11, 20, 23, 27, 30, 578, 581, 585, 588, 600, 601};
    for (const TDeviceTypeInfo& info : DeviceTypes()) {
        SCOPED_TRACE(info.TypeCode);
        EXPECT_EQ(IsDeviceTypeSupportImpulseControlledTurnstile(info.TypeCode),
                  turnstiles.count(info.TypeCode) == 1);
        if (turnstiles.count(info.TypeCode)) {
            EXPECT_GE(info.Inputs, 8);
            EXPECT_GE(info.Outputs, 4);
            EXPECT_EQ(info.AccessPoints, 2);
        }
    }
    EXPECT_FALSE(IsDeviceTypeSupportImpulseControlledTurnstile(9999));
}
