// Alarm loops bound to controller inputs, as stored: no two loops on one input, also when two
// workstations bind at the same moment; what one saves, another reads.
#include "support/ModelFixture.h"
#include "support/RootStorageFixture.h"

#include "core/drawings/Loop.h"
#include "core/graphics/PersistentBitmap.h"
#include "core/hardware/Controller.h"
#include "core/hardware/Input.h"
#include "core/hardware/TestControllerDriver.h"

#include <gmock/gmock.h>

#include <memory>

using namespace kord;
using namespace kord::test;

namespace {

class LoopStorageTest : public RootStorageTest {
protected:
    void TearDown() override {
        RootStorageTest::TearDown();
        Devices = nullptr;
    }
    // A controller with three inputs and the loops "North fence", "South fence" and "Gate", in one save.
    static TController* Building(TClient& client) {
        StartRoot(client);
        auto driver = std::make_shared<TTestControllerDriver>(20, "Tessornet_01 type 20");
        driver->InputCaptions = {"IN1", "IN2", "IN3"};
        TController* controller = nullptr;
        client.InTransaction([&] {
            controller = TController::Create(Devices, "Tessornet_01", driver, nullptr, 1, 1, 0x0105);
            for (const char* name : {"North fence", "South fence", "Gate"})
                TModelObject::Create<TLoop>(Loops, name);
            TModelObject::Create<TLoopIndicationType>(LoopIndicationTypes, "Blinking");
        });
        return controller;
    }
    static TLoop* Loop(const char* name) { return static_cast<TLoop*>(Loops->GetItemByName(name)); }
};

} // namespace

TEST_F(LoopStorageTest, ALoopTakesAFreeInputOnlyAndAnotherWorkstationReadsTheBinding) {
    TClient a(ConnectionString());
    TController* controller = Building(a);
    TKeepAlive keep(controller);
    TInput* first = controller->GetInputs(0);
    TInput* second = controller->GetInputs(1);
    TLoop* north = Loop("North fence");
    TLoop* south = Loop("South fence");
    TLoop* gate = Loop("Gate");
    a.InTransaction([&] {
        north->SetInput(first);
        south->SetInput(second);
        north->SetIndicationType(LoopIndicationTypes->GetLoopIndicationType(0));
    });
    EXPECT_EQ(north->GetController(), controller);
    EXPECT_EQ(gate->GetController(), nullptr);
    EXPECT_EQ(Loops->GetLoopByInput(second), south);
    EXPECT_EQ(Loops->GetLoopByInput(nullptr), gate);
    EXPECT_EQ(Loops->GetLoopByInput(controller->GetInputs(2)), nullptr);

    // Each setter reports a change of its loop, and nothing when the value stays.
    int32_t changes = 0;
    Loops->SetOnItemChanged([&](TObject*) { ++changes; });
    const struct {
        TLoop* Loop;
        TInput* Input;
        const char* Message;
        TInput* Kept;
        int32_t Changes;
    } cases[] = {
        {north, first, "(nothing raised)", first, 0},
        {south, first, "Loop \"North fence\" already connected to this Input", second, 0},
        {gate, first, "Loop \"North fence\" already connected to this Input", nullptr, 0},
        {gate, controller->GetInputs(2), "(nothing raised)", controller->GetInputs(2), 1},
        {gate, nullptr, "(nothing raised)", nullptr, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Loop->GetName());
        changes = 0;
        EXPECT_EQ(MessageOf([&] { a.InTransaction([&] { c.Loop->SetInput(c.Input); }); }), c.Message);
        EXPECT_EQ(c.Loop->GetInput(), c.Kept);
        EXPECT_EQ(changes, c.Changes);
    }
    changes = 0;
    a.InTransaction([&] { gate->SetIndicationType(north->GetIndicationType()); });
    EXPECT_EQ(changes, 1);
    Loops->SetOnItemChanged(nullptr);
    // None unbinds, and the input is free for another loop.
    a.InTransaction([&] {
        north->SetInput(nullptr);
        gate->SetInput(first);
    });

    TClient b(ConnectionString());
    StartRoot(b);
    const TLoop* storedNorth = Loop("North fence");
    const TLoop* storedGate = Loop("Gate");
    ASSERT_NE(storedGate->GetInput(), nullptr);
    EXPECT_EQ(storedGate->GetInput()->GetObjectId(), first->GetObjectId());
    EXPECT_EQ(storedGate->GetController()->GetName(), "Tessornet_01");
    EXPECT_EQ(storedNorth->GetInput(), nullptr);
    ASSERT_NE(storedNorth->GetIndicationType(), nullptr);
    EXPECT_EQ(storedNorth->GetIndicationType()->GetName(), "Blinking");
    EXPECT_EQ(Loop("South fence")->GetInput()->GetObjectId(), second->GetObjectId());
}

// Two workstations bind two loops to one input, each before it knows of the other's: the second save
// fails with the message and keeps nothing, and a third finds one loop on the input.
TEST_F(LoopStorageTest, TwoWorkstationsCannotBothBindOneInput) {
    TClient a(ConnectionString());
    TController* controller = Building(a);
    TKeepAlive keep(controller);
    TLoop* north = Loop("North fence");
    TInput* input = controller->GetInputs(2);

    TClient b(ConnectionString());
    StartRoot(b);
    TLoop* south = Loop("South fence");
    TInput* sameInput = b.LoadIn(input);
    ASSERT_NE(sameInput, nullptr);

    TOBTransaction& second = b.Storage->GetTransaction();
    second.Start();
    south->SetInput(sameInput);
    // The first workstation saves while the second is still editing.
    a.InTransaction([&] { north->SetInput(input); });
    EXPECT_EQ(MessageOf([&] { second.Commit(); }), "Loop \"North fence\" already connected to this Input");
    second.Rollback();
    EXPECT_EQ(south->GetInput(), nullptr);

    TClient c(ConnectionString());
    StartRoot(c);
    TInput* stored = c.LoadIn(input);
    int32_t bound = 0;
    for (int32_t i = 0; i < Loops->GetCount(); ++i)
        bound += Loops->GetLoop(i)->GetInput() == stored;
    EXPECT_EQ(bound, 1);
    EXPECT_EQ(Loops->GetLoopByInput(stored)->GetName(), "North fence");
}

// A new indication type comes with its three state looks; what one workstation changes in them, a
// second reads; deleting the type leaves its loops without type and takes the states and icons along.
TEST_F(LoopStorageTest, IndicationTypeStatesAreStoredAndGoWithTheirType) {
    TClient a(ConnectionString());
    TController* controller = Building(a);
    TKeepAlive keep(controller);
    TLoopIndicationType* type = LoopIndicationTypes->GetLoopIndicationType(0);
    TLoop* north = Loop("North fence");
    TLoop* gate = Loop("Gate");
    std::vector<uint8_t> icon(30, 7);
    icon[0] = 'B';
    icon[1] = 'M';

    const struct {
        TInputMode Mode;
        const char* Name;
        TColor Color;
        bool Blinking;
    } defaults[] = {
        {imNormal, "Normal", 56320, false},
        {imShorten, "Shorted", 52479, true},
        {imBroken, "Broken", 255, true},
    };
    for (const auto& d : defaults) {
        SCOPED_TRACE(d.Name);
        const TLoopStateIndicationType* state = type->GetStateIndicationType(d.Mode);
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->GetName(), d.Name);
        EXPECT_EQ(state->GetColor(), d.Color);
        EXPECT_EQ(state->GetIsBlinking(), d.Blinking);
        EXPECT_FALSE(state->GetIsPolyline());
        ASSERT_NE(state->GetIcon(), nullptr);
        EXPECT_FALSE(state->GetIcon()->GetIsAssigned());
    }
    EXPECT_EQ(type->GetStateIndicationType(static_cast<TInputMode>(3)), nullptr);

    TLoopStateIndicationType* broken = type->GetStateIndicationType(imBroken);
    const TObjectId brokenId = broken->GetObjectId();
    const TObjectId iconId = broken->GetIcon()->GetObjectId();
    a.InTransaction([&] {
        broken->SetColor(0x00FF00FF);
        broken->SetIsBlinking(false);
        broken->SetIsPolyline(true);
    });
    // The icon's new picture is announced as a change of its state.
    TAnnouncements announcements;
    a.InTransaction([&] { broken->GetIcon()->SetData(icon); });
    EXPECT_THAT(announcements.Of(broken), testing::Contains(nmChanged));
    a.InTransaction([&] {
        // Assign takes the name too: the copy is renamed back.
        type->GetStateIndicationType(imShorten)->Assign(broken);
        EXPECT_EQ(type->GetStateIndicationType(imShorten)->GetName(), "Broken");
        type->GetStateIndicationType(imShorten)->SetName("Shorted");
        north->SetIndicationType(type);
        gate->SetIndicationType(type);
        north->SetInput(controller->GetInputs(0));
    });

    {
        TClient b(ConnectionString());
        StartRoot(b);
        const TLoopIndicationType* stored = Loop("North fence")->GetIndicationType();
        ASSERT_NE(stored, nullptr);
        for (TInputMode mode : {imShorten, imBroken}) {
            const TLoopStateIndicationType* state = stored->GetStateIndicationType(mode);
            ASSERT_NE(state, nullptr);
            EXPECT_EQ(state->GetColor(), 0x00FF00FF);
            EXPECT_FALSE(state->GetIsBlinking());
            EXPECT_TRUE(state->GetIsPolyline());
            ASSERT_NE(state->GetIcon(), nullptr);
            EXPECT_EQ(state->GetIcon()->GetData(), icon);
        }
        EXPECT_EQ(stored->GetStateIndicationType(imShorten)->GetName(), "Shorted");
        EXPECT_EQ(stored->GetStateIndicationType(imNormal)->GetColor(), 56320);
        EXPECT_EQ(Loop("North fence")->GetMode(), imNormal);
        // Deleting the type from this workstation: its loops keep their place, without type.
        b.InTransaction([&] { LoopIndicationTypes->Delete(0); });
    }

    TClient c(ConnectionString());
    StartRoot(c);
    EXPECT_EQ(LoopIndicationTypes->GetCount(), 0);
    ASSERT_NE(Loop("North fence"), nullptr);
    EXPECT_EQ(Loop("North fence")->GetIndicationType(), nullptr);
    EXPECT_EQ(Loop("Gate")->GetIndicationType(), nullptr);
    EXPECT_NE(Loop("North fence")->GetInput(), nullptr);
    // The states and their icons are deleted from the database with the type.
    for (const TObjectId id : {brokenId, iconId})
        EXPECT_EQ(MessageOf([&] { c.Storage->GetObject(id); }),
                  "Object (" + std::to_string(id.Value) + ", 0) is not found");
}
