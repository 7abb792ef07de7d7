/*
 * Checks the parts of a controller: how modes and flags are packed into a hardware state, which
 * defaults new parts get, which values setters refuse, and how readers share access points. Apart
 * from the static conversions, each test builds controllers from a test driver whose counts and
 * options decide what parts exist and whether readers are paired. Reader devices and Arvelt
 * reactions are covered too.
 */
#include "DoorFixture.h"

#include "core/hardware/ArveltReaction.h"
#include "core/hardware/Fuse.h"
#include "core/hardware/Reader.h"
#include "core/hardware/ReaderDevice.h"
#include "core/settings/Settings.h"

using namespace kord;
using namespace kord::test;

namespace {

class ElementTest : public DoorModelTest {};

TEST(ElementStateTest, TheModeIsTheLowByteAndOnlyTheClassesFlagsAreCarried) {
    TInputMode inputMode{};
    TInputStates inputStates{};
    // 0x0102 splits into low byte 2, the mode imBroken, and next byte 1, the flag isMasked.
    TInput::HardwareStateToState(0x0102, inputMode, inputStates);
    EXPECT_EQ(inputMode, imBroken);
    EXPECT_EQ(inputStates, isMasked);
    // Of the eight flag bits passed in, only the masked one is kept: 0x0100 plus mode 1 gives
    // 0x0101.
    EXPECT_EQ(TInput::StateToHardwareState(imShorten, 0xFF), 0x0101);

    TPhysicalAccessPointMode pointMode{};
    TPhysicalAccessPointStates pointStates{};
    // Low byte 1 is apmOpened; 0x0A in the next byte is 8 plus 2, the flags apsFire and
    // apsPinEnabled together.
    TPhysicalAccessPoint::HardwareStateToState(0x0A01, pointMode, pointStates);
    EXPECT_EQ(pointMode, apmOpened);
    EXPECT_EQ(pointStates, apsFire | apsPinEnabled);
    // The two named flags make 0x11 and apmClosed is 0; 0x20 is no flag of an access point and is
    // dropped.
    EXPECT_EQ(TPhysicalAccessPoint::StateToHardwareState(apmClosed, apsBurglary | apsPinDisabled | 0x20),
              0x1100);

    EXPECT_EQ(TOutput::DecodeMode(0x0101), omOn);
    EXPECT_EQ(TOutput::DecodeStates(0x0301), osTrouble);
    EXPECT_EQ(TReader::DecodeStates(0x0300), rsMasked);
    EXPECT_EQ(TReader::StateToHardwareState(rsMasked), 0x0100);
    EXPECT_EQ(TFuse::DecodeMode(0x0101), fmBreaked);
    EXPECT_EQ(TFuse::StateToHardwareState(fmBreaked), 1);
}

TEST_F(ElementTest, AnInquiredStateIsCodedByTheElementsClass) {
    TController* controller = AddController("Tessornet_01", Driver(DravoType));
    TPhysicalAccessPoint* point = controller->GetAccessPoints(0);
    TInput* input = controller->GetInputs(0);
    InTransaction([&] {
        point->UpdateState(apmOpened, apsAlarm, sufInquired);
        input->UpdateState(imShorten, isMasked, sufInquired);
    });
    // Both went through UpdateState, but each class packs its own flags: apsAlarm is 4, so the
    // point gets 0x0400 plus 1 for apmOpened; isMasked is 1, so the input gets 0x0101.
    EXPECT_EQ(point->GetHardwareState(), 0x0401);
    EXPECT_EQ(point->GetMode(), apmOpened);
    EXPECT_EQ(point->GetStates(), apsAlarm);
    EXPECT_EQ(input->GetHardwareState(), 0x0101);
    EXPECT_EQ(input->GetStates(), isMasked);
}

TEST_F(ElementTest, AccessPointsAreNamedByIndexAndGetTheirModelsTimes) {
    auto driver = Driver(DravoType, 3, 0);
    TController* controller = AddController("Tessornet_01", driver);
    TPhysicalAccessPoint* third = controller->GetAccessPoints(2);
    InTransaction([&] {
        third->SetOpenTime(5);
        third->SetName("Somewhere");
        third->ClearParameters();
    });
    // The name comes from the index, so 2 gives "C", and the name set by hand is lost.
    EXPECT_EQ(third->GetName(), "C");
    EXPECT_EQ(third->GetOpenTime(), 20);
    EXPECT_EQ(third->GetClosingTime(), 10);
    EXPECT_TRUE(third->GetIsControlOpenTime());
    TController* arvelt = AddController("Tessornet_Arvelt", Driver(ArveltSlaveType, 2, 0));
    // This model's times are ten times those above, and they are there from creation, without a
    // call to ClearParameters.
    EXPECT_EQ(arvelt->GetAccessPoints(0)->GetOpenTime(), 200);
    EXPECT_EQ(arvelt->GetAccessPoints(0)->GetClosingTime(), 100);
}

TEST_F(ElementTest, DoorTimesNoControllerHoldsAreRefusedAndTheOldOnesKept) {
    TController* controller = AddController("Tessornet_01", Driver(DravoType));
    TPhysicalAccessPoint* point = controller->GetAccessPoints(0);
    TOutput* output = controller->GetOutputs(0);
    InTransaction([&] {
        // The upper limit itself is accepted, and it is the old value that must survive the
        // refusals below.
        point->SetOpenTime(255);
        output->SetImpulseDuration(255);
    });
    for (const int32_t value : {256, 300, -1}) {
        EXPECT_EQ(MessageOf([&] { InTransaction([&] { point->SetOpenTime(value); }); }),
                  "Open time must lie between 0 and 255")
            << value;
        EXPECT_EQ(MessageOf([&] { InTransaction([&] { output->SetImpulseDuration(value); }); }),
                  "Impulse duration must lie between 0 and 255")
            << value;
    }
    EXPECT_EQ(point->GetOpenTime(), 255);
    EXPECT_EQ(output->GetImpulseDuration(), 255);
}

TEST_F(ElementTest, ReadersSwapAccessPointsWithinTheirOwnControllerAndPair) {
    // Readers are paired by default here, so with four access points readers 0 and 1 share points
    // 0 and 1, and point 2 lies in the next pair.
    TController* controller = AddController("Tessornet_01", Driver(DravoType, 4));
    TController* other = AddController("Tessornet_02", Driver(DravoType, 2));
    TReader* first = controller->GetReaders(0);
    TReader* second = controller->GetReaders(1);
    TPhysicalAccessPoint* a = controller->GetAccessPoints(0);
    TPhysicalAccessPoint* b = controller->GetAccessPoints(1);
    // One call moves both readers: the second takes the point the first gives up, and the points'
    // links back to their readers follow.
    InTransaction([&] { first->SetAccessPoint(b); });
    EXPECT_EQ(first->GetAccessPoint(), b);
    EXPECT_EQ(second->GetAccessPoint(), a);
    EXPECT_EQ(a->GetReader(), second);
    EXPECT_EQ(b->GetReader(), first);

    // A point of the next pair, a point of another controller, and no point at all. The cast is
    // there because the list needs one element type.
    for (TPhysicalAccessPoint* refused : {controller->GetAccessPoints(2), other->GetAccessPoints(0),
                                          static_cast<TPhysicalAccessPoint*>(nullptr)}) {
        EXPECT_FALSE(first->ValidateAccessPoint(refused));
        EXPECT_EQ(MessageOf([&] { InTransaction([&] { first->SetAccessPoint(refused); }); }),
                  "Cannot set access point to reader \"Reader #1\"");
        EXPECT_EQ(first->GetAccessPoint(), b);
    }
}

TEST_F(ElementTest, AReaderWithoutAccessPointTakesOneAndTheReaderThatHadItIsLeftWithout) {
    // Four readers, two access points: readers 2 and 3 serve none.
    auto driver = Driver(DravoType, 2, 0);
    driver->Readers = 4;
    TController* controller = AddController("Tessornet_01", driver);
    TReader* spare = controller->GetReaders(2);
    ASSERT_EQ(spare->GetAccessPoint(), nullptr);
    // The spare reader has no point to give in exchange, so reader 0 ends with none instead of
    // swapping as a pair does.
    InTransaction([&] { spare->SetAccessPoint(controller->GetAccessPoints(0)); });
    EXPECT_EQ(spare->GetAccessPoint(), controller->GetAccessPoints(0));
    EXPECT_EQ(controller->GetAccessPoints(0)->GetReader(), spare);
    EXPECT_EQ(controller->GetReaders(0)->GetAccessPoint(), nullptr);
}

TEST_F(ElementTest, NewReadersTakeTheInstallationsDefaultReaderType) {
    InTransaction([&] {
        // The settings must exist before the controllers, because readers take the default type
        // when they are created.
        Settings = TModelObject::CreateInStorage<TSettings>(Storage.get(), "Settings");
        Settings->SetDefaultReaderType(rt26Bit);
    });
    TController* controller = AddController("Tessornet_01", Driver(DravoType));
    TController* kessa = AddController("Tessornet_Kessa", Driver(KessaType, 2, 0));
    // Cleared before the checks, so the types read below are those the readers hold themselves,
    // and the global does not reach the next test.
    Settings = nullptr;
    EXPECT_EQ(controller->GetReaders(1)->GetReaderType(), rt26Bit);
    EXPECT_EQ(kessa->GetReaders(0)->GetReaderType(), rt42Bit) << "a 42-bit-only model";
}

TEST_F(ElementTest, ARegisteredCardIsTakenOnce) {
    TController* controller = AddController("Tessornet_01", Driver(DravoType));
    TReader* reader = controller->GetReaders(0);
    InTransaction([&] { reader->UpdateCardState("0012345678"); });
    // Reading the card also clears it, so the second read gets an empty text. The number keeps its
    // leading zeros.
    EXPECT_EQ(reader->GetRegisteredCard(), "0012345678");
    EXPECT_EQ(reader->GetRegisteredCard(), "");
}

TEST_F(ElementTest, ReaderDevicesOwnOneReaderWhoseTypeCountsAmongTheAvailableOnes) {
    TController* controller = AddController("Tessornet_01", Driver(DravoType));
    TLocalReader* desk = nullptr;
    TPrintReader* printer = nullptr;
    InTransaction([&] {
        desk = TLocalReader::Create(Devices, "Desktop reader", nullptr, nullptr, 0, 0, 0);
        printer = TPrintReader::Create(Devices, "Print reader", nullptr, nullptr, 0, 0, 0);
        printer->SetPrinterName("Tessornet_Printer");
        desk->GetReader()->SetReaderType(rt26Bit);
    });
    for (TDevice* device : std::initializer_list<TDevice*>{desk, printer}) {
        TReader* reader = device == desk ? desk->GetReader() : printer->GetReader();
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->GetName(), "Reader");
        EXPECT_EQ(reader->GetDevice(), device);
        EXPECT_EQ(reader->GetDeviceIndex(), 0);
        EXPECT_EQ(reader->GetStorage(), device->GetStorage()) << "saved with its device";
    }
    // The desk reader adds the 26-bit type to the mask; the print reader adds no bit beyond these
    // two.
    EXPECT_EQ(TReader::GetAvailableReaderTypes(),
              ReaderTypeBit(controller->GetReaders(0)->GetReaderType()) | ReaderTypeBit(rt26Bit));

    TPrintReaderMode mode{};
    TPrintReaderStates states{};
    TPrintReader::HardwareStateToState(0x0103, mode, states);
    EXPECT_EQ(mode, prmNoJobForCard);
    EXPECT_EQ(states, prsPrinterHasJob);
    EXPECT_EQ(TLocalReader::StateToHardwareState(lrmEnrollment), 1);

    TReader* reader = desk->GetReader();
    // Keeps the reader object alive after its device is destroyed, so that its state can still be
    // read.
    TKeepAlive keep(reader);
    InTransaction([&] { desk->Destroy(); });
    EXPECT_EQ(reader->GetState(), osDestruction);
}

TEST_F(ElementTest, AnArveltReactionTakesEveryRuleValue) {
    TController* arvelt = AddController("Tessornet_Arvelt", Driver(ArveltSlaveType));
    TArveltReaction* first = nullptr;
    TArveltReaction* copy = nullptr;
    InTransaction([&] {
        first =
            TModelObject::Create<TArveltReaction>(static_cast<TModelSet*>(arvelt->GetReactions()), "Alarm");
        first->SetController(arvelt);
        // The numbers all differ, so two fields mixed up in the copy would show.
        first->SetEventIndex(3);
        first->SetActionIndex(2);
        first->SetOutputIndex(1);
        first->SetTime(15);
        first->SetCommand("ON");
        // The copy starts with a name of its own and is given no values here, so the "Alarm" read
        // back below comes from Assign.
        copy = TModelObject::Create<TArveltReaction>(static_cast<TModelSet*>(arvelt->GetReactions()), "Copy");
        copy->Assign(first);
    });
    EXPECT_EQ(copy->GetName(), "Alarm");
    EXPECT_EQ(copy->GetController(), arvelt);
    EXPECT_EQ(copy->GetEventIndex(), 3);
    EXPECT_EQ(copy->GetActionIndex(), 2);
    EXPECT_EQ(copy->GetOutputIndex(), 1);
    EXPECT_EQ(copy->GetTime(), 15);
    EXPECT_EQ(copy->GetCommand(), "ON");
}

} // namespace
