// Alarm loops bound to controller inputs, as stored: no two loops on one input, also when two
// workstations bind at the same moment; what one saves, another reads.
#include "support/ModelFixture.h"
#include "support/RootStorageFixture.h"

#include "core/drawings/Loop.h"
#include "core/hardware/Controller.h"
#include "core/hardware/Input.h"
#include "core/hardware/TestControllerDriver.h"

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
