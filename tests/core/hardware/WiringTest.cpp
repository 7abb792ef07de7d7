/*
 * Checks how a controller's inputs and outputs may be tied to doors, access points and the
 * controller itself. Two questions are asked of the model: what the setters accept or refuse, and
 * which objects it offers for a given contact and usage. The remaining tests look at what follows
 * from the wiring, such as shunting, the contacts an access point finds and outputs wired by
 * adding a door. Changes run inside InTransaction and are read back after it. Steps within a test
 * build on the wiring left by earlier ones, so their order matters.
 */
#include "DoorFixture.h"

#include "core/hardware/Reader.h"

using namespace kord;
using namespace kord::test;

namespace {

constexpr int32_t ZorvanType = 577;
constexpr int32_t JorvelType = 73;
constexpr int32_t ApbMasterType = 590;

using TStrings = std::vector<std::string>;

// Sets up one controller for each rule set under test, each with its own driver type. Panel and
// OtherPanel are of the same type and have a door each, so that mixing their parts shows the
// ownership checks. The members are plain pointers to model objects, and nothing here frees them.
class WiringTest : public DoorModelTest {
protected:
    void SetUp() override {
        DoorModelTest::SetUp();
        Panel = AddController("Tessornet_01", Driver(DravoType, 2, 0));
        Door = AddDoor("Main door", dtOneSided, Panel);
        OtherPanel = AddController("Tessornet_02", Driver(DravoType, 2, 0));
        OtherDoor = AddDoor("Back door", dtOneSided, OtherPanel);
        auto kessa = Driver(KessaType, 2, 0);
        // The third caption gives this controller an output 2, which has rules of its own. It is
        // added before AddController, so that the model finds three outputs when it is created.
        kessa->OutputCaptions = {"Relay1", "Relay2", "Relay3"};
        Kessa = AddController("Tessornet_Kessa", kessa);
        Zorvan = AddController("Tessornet_Zorvan", Driver(ZorvanType, 2, 0));
        Arvelt = AddController("Tessornet_Arvelt", Driver(ArveltSlaveType, 2, 0));
        Turnstile = AddController("Tessornet_Turnstile", Driver(DravoType, 2, 0));
        TurnstileDoor = AddDoor("Turnstile", dtTwoSided, Turnstile);
        // The turnstile rules depend on this flag and not on the door's name. The door is already
        // on its controller when the flag is set.
        InTransaction([&] { TurnstileDoor->SetIsTurnstile(true); });
    }

    // The names of what the set holds.
    static TStrings Listed(const TModelSet& set) { return Names(set); }

    // Creates the result set on first use and returns the same one afterwards. The helpers below
    // call it from inside their own transaction, so the first call opens a transaction within a
    // transaction.
    TModelSet* Possible() {
        if (!Result) InTransaction([&] { Result = NewCollection<TModelSet>(false, _ModelObject); });
        return Result;
    }
    // Fills the shared set and returns the names in it. As the set is reused, the expectations
    // also rely on each query replacing what the previous one left. The names are compared as
    // vectors, so their order counts as well.
    TStrings PossibleForInput(TController* controller, int32_t index, TInputUsage usage) {
        InTransaction([&] {
            controller->GetPossibleConnectedObjectsForInput(controller->GetInputs(index), usage, *Possible());
        });
        return Listed(*Possible());
    }
    TStrings PossibleForOutput(TController* controller, int32_t index, TOutputUsage usage) {
        InTransaction([&] {
            controller->GetPossibleConnectedObjectsForOutput(controller->GetOutputs(index), usage,
                                                             *Possible());
        });
        return Listed(*Possible());
    }

    TController* Panel = nullptr;
    TPhysicalDoor* Door = nullptr;
    TController* OtherPanel = nullptr;
    TPhysicalDoor* OtherDoor = nullptr;
    TController* Kessa = nullptr;
    TController* Zorvan = nullptr;
    TController* Arvelt = nullptr;
    TController* Turnstile = nullptr;
    TPhysicalDoor* TurnstileDoor = nullptr;
    TModelSet* Result = nullptr;
};

// Runs a table of wiring attempts through SetInputUsage. An accepted row must store both usage and
// object, while a refused one must raise its exact message and leave both as they were. Rows share
// inputs, so an accepted row becomes the starting point of the next ones: after iuSensorAndRTE on
// the entrance is accepted, the refused iuSensor on OtherDoor must still find iuSensorAndRTE on
// the entrance.
TEST_F(WiringTest, InputUsageRulesRefuseWithTheirMessagesAndChangeNothing) {
    struct TCase {
        TController* controller;
        TInput* input;
        TInputUsage usage;
        TModelObject* object;
        const char* message; // empty: accepted
    };
    TInput* own = Panel->GetInputs(0);
    TPhysicalAccessPoint* entrance = Door->GetPhysicalEntrance();
    const char* specified = "Specified object cannot be connected to control panel input";
    const char* turnstile = "If the turnstile is connected, the input can not be used in such a way";
    // The same usage can pass or fail depending on the object and the contact. iuAccPower is
    // refused on Panel but accepted on Zorvan's input 0, and iuSensor on a controller is refused
    // because it needs an access point or door. Panel's own access point 1 is refused with the
    // same message as an access point of OtherPanel. On the turnstile controller, input 1 takes
    // iuTurnstileSensors and input 0 takes iuPower, while both refuse iuSensor.
    const TCase cases[] = {
        {Panel, OtherPanel->GetInputs(0), iuPower, Panel, "Control panel can handle only it's own inputs"},
        {Zorvan, Zorvan->GetInputs(2), iuFire, Zorvan, specified},
        {Zorvan, Zorvan->GetInputs(2), iuRTE, Zorvan,
         "Sensor and RTE cannot be connected to control panel input without access point specification"},
        {Kessa, Kessa->GetInputs(1), iuFire, Kessa, specified},
        {Kessa, Kessa->GetInputs(0), iuFire, Kessa, specified},
        {Kessa, Kessa->GetInputs(0), iuUnused, Kessa, ""},
        {Arvelt, Arvelt->GetInputs(2), iuUnused, Arvelt, specified},
        {Arvelt, Arvelt->GetInputs(2), iuSoftMonitored, Arvelt, ""},
        {Turnstile, Turnstile->GetInputs(1), iuSensor, TurnstileDoor, turnstile},
        {Turnstile, Turnstile->GetInputs(1), iuTurnstileSensors, TurnstileDoor, ""},
        {Turnstile, Turnstile->GetInputs(0), iuSensor, Turnstile, turnstile},
        {Turnstile, Turnstile->GetInputs(0), iuPower, Turnstile, ""},
        {Panel, own, iuSensor, OtherDoor->GetPhysicalEntrance(),
         "Access point and input must be connected to the same control panel"},
        {Panel, own, iuSensor, Panel->GetAccessPoints(1),
         "Access point and input must be connected to the same control panel"},
        {Panel, own, iuPower, entrance,
         "Only access point Sensor, RTE, Free pass or Blocking can be connected to control panel input"},
        {Panel, own, iuSensorAndRTE, entrance, ""},
        {Panel, own, iuSensor, OtherDoor, "Door and input must be connected to the same control panel"},
        {Panel, own, iuRTE, Door, "Only door sensor can be connected to control panel input"},
        {Panel, own, iuHallSensor, Door, ""},
        {Panel, own, iuPower, OtherPanel, specified},
        {Panel, own, iuAccPower, Panel, specified},
        {Zorvan, Zorvan->GetInputs(0), iuAccPower, Zorvan, ""},
        {Panel, own, iuSensor, Panel,
         "Sensor and RTE cannot be connected to control panel input without access point specification"},
        {Panel, own, iuTurnstileLEDs, Panel,
         "Sensor and RTE cannot be connected to control panel input without access point specification"},
        {Panel, own, iuTamper, Panel, ""},
    };
    for (const TCase& c : cases) {
        // One set of checks serves the whole table, so a failure would not tell which row it came
        // from without this text.
        SCOPED_TRACE(std::string(c.controller->GetName()) + " " + c.input->GetName() + " usage " +
                     std::to_string(c.usage) + " on " + c.object->GetName());
        // Read anew for every row, because accepted rows change the input that later rows use.
        const TInputUsage usageBefore = c.input->GetStoredUsage();
        TModelObject* objectBefore = c.input->GetConnectedObject();
        // The transaction sits inside MessageOf, so a refusal leaves the transaction as an
        // exception before its text is captured. The checks below therefore see the state after
        // the transaction has ended.
        EXPECT_EQ(MessageOf([&] {
                      InTransaction([&] { c.controller->SetInputUsage(c.input, c.usage, c.object); });
                  }),
                  *c.message ? c.message : "(nothing raised)");
        EXPECT_EQ(c.input->GetStoredUsage(), *c.message ? usageBefore : c.usage);
        EXPECT_EQ(c.input->GetConnectedObject(), *c.message ? objectBefore : c.object);
    }
}

// The same scheme for outputs. Panel's output 0 carries its wiring from row to row: the card
// collector accepted on the entrance must survive the refused ouLock on OtherDoor and ouBell on
// Door, until ouLock on Door replaces it.
TEST_F(WiringTest, OutputUsageRulesRefuseWithTheirMessagesAndChangeNothing) {
    struct TCase {
        TController* controller;
        TOutput* output;
        TOutputUsage usage;
        TModelObject* object;
        const char* message;
    };
    TOutput* own = Panel->GetOutputs(0);
    TPhysicalAccessPoint* entrance = Door->GetPhysicalEntrance();
    // Kessa's output 2 refuses ouSoftControl and takes ouAlarm. On the turnstile controller even
    // ouUnused is refused for output 1, while a lock on the exit is accepted.
    const TCase cases[] = {
        {Panel, OtherPanel->GetOutputs(0), ouBell, Panel, "Control panel can handle only it's own outputs"},
        {Kessa, Kessa->GetOutputs(2), ouSoftControl, Kessa,
         "Specified object cannot be connected to control panel output"},
        {Kessa, Kessa->GetOutputs(2), ouAlarm, Kessa, ""},
        {Panel, own, ouLock, OtherDoor->GetPhysicalEntrance(),
         "Access point and output must be connected to the same control panel"},
        {Panel, own, ouBell, entrance, "Only access point lock can be connected to control panel output"},
        {Panel, own, ouCardCollectorGetCard, entrance, ""},
        {Panel, own, ouLock, OtherDoor, "Door and output must be connected to the same control panel"},
        {Panel, own, ouBell, Door, "Only door lock can be connected to control panel output"},
        {Panel, own, ouLock, Door, ""},
        {Panel, own, ouBell, OtherPanel, "Specified object cannot be connected to control panel output"},
        {Panel, own, ouCardCollectorPass, Panel,
         "Lock cannot be connected to control panel output without door specification"},
        {Panel, own, ouTourniquet, Panel, ""},
        {Turnstile, Turnstile->GetOutputs(1), ouUnused, Turnstile,
         "If the turnstile is connected, the output can not be used in such a way"},
        {Turnstile, Turnstile->GetOutputs(1), ouLock, TurnstileDoor->GetPhysicalExit(), ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.controller->GetName()) + " " + c.output->GetName() + " usage " +
                     std::to_string(c.usage) + " on " + c.object->GetName());
        const TOutputUsage usageBefore = c.output->GetUsage();
        TModelObject* objectBefore = c.output->GetConnectedObject();
        EXPECT_EQ(MessageOf([&] {
                      InTransaction([&] { c.controller->SetOutputUsage(c.output, c.usage, c.object); });
                  }),
                  *c.message ? c.message : "(nothing raised)");
        EXPECT_EQ(c.output->GetUsage(), *c.message ? usageBefore : c.usage);
        EXPECT_EQ(c.output->GetConnectedObject(), *c.message ? objectBefore : c.object);
    }
}

// Asks which objects are offered for an input, given what the other inputs already hold. The offer
// can be narrower than what SetInputUsage accepts: a hall sensor on a door of a Dravo controller
// is accepted by the setter but not offered here. A change to one side therefore does not carry
// over to the other.
TEST_F(WiringTest, PossibleObjectsOfAnInput) {
    TController* panel = AddController("Tessornet_03", Driver(DravoType, 2, 0));
    TPhysicalDoor* hall = AddDoor("Hall", dtTwoSided, panel);
    const std::string in = hall->GetEntrance()->GetName();
    const std::string out = hall->GetExit()->GetName();
    // The starting point for the next two queries: input 0 holds the entrance's free pass.
    InTransaction([&] { panel->SetInputUsage(panel->GetInputs(0), iuFire, hall->GetPhysicalEntrance()); });
    // A free-pass contact per access point (and one for the controller).
    EXPECT_EQ(PossibleForInput(panel, 1, iuFire), (TStrings{"Tessornet_03", out}));
    // An input's own connection does not count against it. Asked for input 1, the entrance is
    // missing because input 0 has it; asked for input 0 itself, the entrance is offered again.
    EXPECT_EQ(PossibleForInput(panel, 0, iuFire), (TStrings{in, "Tessornet_03", out}));
    // Soft-monitored contacts of the controller come in any number.
    InTransaction([&] { panel->SetInputUsage(panel->GetInputs(0), iuSoftMonitored, panel); });
    EXPECT_EQ(PossibleForInput(panel, 1, iuSoftMonitored), (TStrings{"Tessornet_03"}));
    EXPECT_EQ(PossibleForInput(panel, 1, iuPower), (TStrings{"Tessornet_03"}));
    // A door sensor serves the door or, on a two-sided door, one access point.
    EXPECT_EQ(PossibleForInput(panel, 1, iuSensor), (TStrings{"Hall", in, out}));
    // A one-sided door is offered as a whole, without its access point.
    EXPECT_EQ(PossibleForInput(Panel, 1, iuSensor), (TStrings{"Main door"}));
    // RTE is offered for the two sides and not for the door, in line with the setter, which
    // refuses iuRTE on a door.
    EXPECT_EQ(PossibleForInput(panel, 1, iuRTE), (TStrings{in, out}));
    // A sensor on the door as a whole uses up the door and both of its sides. iuSensorAndRTE goes
    // with it, since it would bring a second sensor.
    InTransaction([&] { panel->SetInputUsage(panel->GetInputs(0), iuSensor, hall); });
    EXPECT_EQ(PossibleForInput(panel, 1, iuSensor), TStrings{}) << "the door has its sensor";
    EXPECT_EQ(PossibleForInput(panel, 1, iuSensorAndRTE), TStrings{});
    // No hall sensors on this model.
    EXPECT_EQ(PossibleForInput(panel, 1, iuHallSensor), TStrings{});
    // The tamper contact is Kessa's input 2 only; Kessa's input 0 is for sensors.
    EXPECT_EQ(PossibleForInput(Kessa, 2, iuTamper), (TStrings{"Tessornet_Kessa"}));
    EXPECT_EQ(PossibleForInput(Panel, 2, iuTamper), TStrings{});
    EXPECT_EQ(PossibleForInput(Kessa, 0, iuPower), TStrings{});
    // Jorvel contacts serve no access point.
    TController* jorvel = AddController("Tessornet_Jorvel", Driver(JorvelType, 2, 0));
    AddDoor("Jorvel door", dtTwoSided, jorvel);
    EXPECT_EQ(PossibleForInput(jorvel, 1, iuRTE), TStrings{});
    // The hall sensor goes to the door here, whereas the same query on the Dravo controller above
    // gives nothing.
    EXPECT_EQ(PossibleForInput(jorvel, 1, iuHallSensor), (TStrings{"Jorvel door"}));
    // Arvelt slaves offer nothing beyond the current wiring.
    EXPECT_EQ(PossibleForInput(Arvelt, 0, iuSoftMonitored), (TStrings{"Tessornet_Arvelt"}));
    // Nothing is offered for input 2, although SetInputUsage accepts this same usage on it.
    EXPECT_EQ(PossibleForInput(Arvelt, 2, iuSoftMonitored), TStrings{});
}

// The offers must agree with the turnstile rows of the two refusal tables: input 1 is for the
// turnstile's sensors, input 0 can serve the controller's power, and an ordinary sensor has no
// place on either.
TEST_F(WiringTest, OnATurnstileControllerTheFirstInputsServeTheTurnstileOnly) {
    EXPECT_EQ(PossibleForInput(Turnstile, 1, iuTurnstileSensors), (TStrings{"Turnstile"}));
    EXPECT_EQ(PossibleForInput(Turnstile, 1, iuSensor), TStrings{});
    EXPECT_EQ(PossibleForInput(Turnstile, 0, iuPower), (TStrings{"Tessornet_Turnstile"}));
    EXPECT_EQ(PossibleForInput(Turnstile, 0, iuSensor), TStrings{});
    // Output 0 is offered the entrance alone, not the turnstile door or its exit. The refusal
    // table locks the exit through output 1.
    EXPECT_EQ(PossibleForOutput(Turnstile, 0, ouLock), (TStrings{TurnstileDoor->GetEntrance()->GetName()}));
    EXPECT_EQ(PossibleForOutput(Turnstile, 1, ouBell), TStrings{});
}

// Asks which objects are offered for an output. What is already wired elsewhere on the controller
// narrows the answer, including, for the tourniquet usage, the wiring of an input.
TEST_F(WiringTest, PossibleObjectsOfAnOutput) {
    TController* panel = AddController("Tessornet_03", Driver(DravoType, 3, 0));
    AddDoor("Side door", dtOneSided, panel);
    TPhysicalDoor* hall = AddDoor("Hall", dtTwoSided, panel);
    const std::string in = hall->GetEntrance()->GetName();
    const std::string out = hall->GetExit()->GetName();
    // A card collector serves one-sided doors and the access points of two-sided ones.
    EXPECT_EQ(PossibleForOutput(panel, 0, ouCardCollectorPass), (TStrings{"Side door", in, out}));
    // A plain lock adds the two-sided door as a whole to the list, which the card collector query
    // above leaves out.
    EXPECT_EQ(PossibleForOutput(panel, 0, ouLock), (TStrings{"Side door", "Hall", in, out}));
    EXPECT_EQ(PossibleForOutput(panel, 0, ouBell), (TStrings{"Tessornet_03"}));
    InTransaction([&] { panel->SetOutputUsage(panel->GetOutputs(0), ouLock, hall->GetPhysicalEntrance()); });
    // Locking the entrance removes both the entrance and "Hall" itself from the offer, since a
    // lock for the whole door would cover the entrance twice. The exit is still free.
    EXPECT_EQ(PossibleForOutput(panel, 1, ouLock), (TStrings{"Side door", out}))
        << "one lock per door and side";
    // Rewiring output 0 gives up the entrance's lock and takes the controller's bell, so a second
    // bell is no longer offered. ouUnused still is, with the controller as its object.
    InTransaction([&] { panel->SetOutputUsage(panel->GetOutputs(0), ouBell, panel); });
    EXPECT_EQ(PossibleForOutput(panel, 1, ouBell), TStrings{});
    EXPECT_EQ(PossibleForOutput(panel, 1, ouUnused), (TStrings{"Tessornet_03"}));
    // A free pass on an access point leaves the tourniquet output to the doors.
    InTransaction([&] { panel->SetInputUsage(panel->GetInputs(0), iuFire, hall->GetPhysicalEntrance()); });
    EXPECT_EQ(PossibleForOutput(panel, 1, ouTourniquet), TStrings{});
    // Kessa's output 2 is a bell or alarm of the controller.
    EXPECT_EQ(PossibleForOutput(Kessa, 2, ouAlarm), (TStrings{"Tessornet_Kessa"}));
    EXPECT_EQ(PossibleForOutput(Kessa, 2, ouSoftControl), TStrings{});
}

// Switching shunting on raises nothing when the usage does not allow it; the getter then simply
// reports false. The object alone does not decide: on the same entrance iuRTE keeps the setting
// and iuSensorAndRTE does not.
TEST_F(WiringTest, ShuntingIsKeptOnlyForContactsThatServeADoor) {
    struct TCase {
        TInputUsage usage;
        TModelObject* object;
        bool stored;
    };
    TPhysicalAccessPoint* entrance = Door->GetPhysicalEntrance();
    const TCase cases[] = {
        {iuRTE, entrance, true}, {iuFire, entrance, true}, {iuBurglary, Panel, false},
        {iuSensor, Door, false}, {iuPower, Panel, false},  {iuSensorAndRTE, entrance, false},
    };
    TInput* input = Panel->GetInputs(0);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.usage);
        // Shunting is switched off first because the rows share one input: without that, the true
        // left by iuFire could be mistaken for the result of iuBurglary. It is switched on last so
        // that it is judged against the row's new wiring.
        InTransaction([&] {
            input->SetShuntingEnabled(false);
            Panel->SetInputUsage(input, c.usage, c.object);
            input->SetShuntingEnabled(true);
        });
        EXPECT_EQ(input->GetShuntingEnabled(), c.stored);
    }
    // A controller whose first door is two-sided allows it on its own contacts too.
    TController* panel = AddController("Tessornet_03", Driver(DravoType, 2, 0));
    AddDoor("Hall", dtTwoSided, panel);
    InTransaction([&] {
        panel->SetInputUsage(panel->GetInputs(0), iuBurglary, panel);
        panel->GetInputs(0)->SetShuntingEnabled(true);
    });
    EXPECT_TRUE(panel->GetInputs(0)->GetShuntingEnabled());
}

// An access point looks for a contact on itself and on its door. The door-level hall sensor, free
// pass and lock are all found through the entrance, and a usage with no contact gives null, as
// GetBurglary shows.
TEST_F(WiringTest, AccessPointsFindTheirWiringOnThemselvesOrTheirDoor) {
    TPhysicalAccessPoint* entrance = Door->GetPhysicalEntrance();
    EXPECT_EQ(entrance->GetSensor(), nullptr);
    InTransaction([&] {
        Panel->SetInputUsage(Panel->GetInputs(0), iuHallSensor, Door);
        Panel->SetInputUsage(Panel->GetInputs(1), iuRTE, entrance);
        // A free pass of the whole door comes only from a connection template.
        Panel->GetInputs(2)->Wire(iuFire, Door);
        Panel->SetOutputUsage(Panel->GetOutputs(0), ouLock, Door);
    });
    EXPECT_EQ(entrance->GetSensor(), Panel->GetInputs(0));
    EXPECT_EQ(entrance->GetRTE(), Panel->GetInputs(1));
    EXPECT_EQ(entrance->GetFire(), Panel->GetInputs(2));
    EXPECT_EQ(entrance->GetBurglary(), nullptr);
    EXPECT_EQ(entrance->GetLockOut(), Panel->GetOutputs(0));
    // Input 2 changes from the door's free pass to a combined contact on the entrance, so two
    // inputs can now act as its sensor: input 0 through the door and input 2 directly.
    InTransaction([&] { Panel->SetInputUsage(Panel->GetInputs(2), iuSensorAndRTE, entrance); });
    EXPECT_EQ(entrance->GetSensor(), Panel->GetInputs(2)) << "the access point's own contact first";
    // Both input 1 and the combined input 2 now carry an RTE for the entrance, and the answer
    // stays with input 1.
    EXPECT_EQ(entrance->GetRTE(), Panel->GetInputs(1));
}

// On this controller type the door's own changes drive the outputs: the test never calls
// SetOutputUsage. Adding the door, making it two-sided and taking it off the controller must each
// leave the outputs wired to match.
TEST_F(WiringTest, AnArveltSlaveWiresTheOutputOfTheReaderThatServesADoor) {
    InTransaction([&] { Arvelt->GetOutputs(1)->SetRelayTimeout(7); });
    EXPECT_EQ(Arvelt->GetOutputs(0)->GetRelayTimeout(), 7) << "one relay timeout for all outputs";
    EXPECT_EQ(Arvelt->GetAccessPoints(1)->GetOpenTime(), 200);
    EXPECT_EQ(Arvelt->GetAccessPoints(1)->GetClosingTime(), 100);
    // AddDoor alone is enough for output 0 to become the door's lock, in impulse mode.
    TPhysicalDoor* door = AddDoor("Arvelt door", dtOneSided, Arvelt);
    EXPECT_EQ(Arvelt->GetOutputs(0)->GetUsage(), ouLock);
    EXPECT_EQ(Arvelt->GetOutputs(0)->GetConnectedObject(), door);
    EXPECT_EQ(Arvelt->GetOutputs(0)->GetWorkingMode(), owmImpulse);
    // With a second side, output 1 goes to the exit.
    InTransaction([&] { door->SetDoorType(dtTwoSided); });
    EXPECT_EQ(Arvelt->GetOutputs(1)->GetConnectedObject(), door->GetPhysicalExit());
    // A freed output is not left without an object: its usage returns to ouUnused and its
    // connected object to the controller.
    InTransaction([&] { door->SetController(nullptr); });
    EXPECT_EQ(Arvelt->GetOutputs(0)->GetUsage(), ouUnused);
    EXPECT_EQ(Arvelt->GetOutputs(0)->GetConnectedObject(), Arvelt);
    // Panel has had a door since SetUp, yet its output 0 was never wired.
    EXPECT_EQ(Panel->GetOutputs(0)->GetUsage(), ouUnused) << "other models keep their outputs";
}

// Two conditions must hold together: a master is assigned and a door of the controller has
// antipassback. The steps give the master alone (false), both (true), and then antipassback
// without a master (false).
TEST_F(WiringTest, TheApbMasterIsUsedOnceADoorHasAntipassback) {
    TController* master = AddController("Tessornet_Master", Driver(ApbMasterType, 0, 0));
    TPhysicalDoor* door = AddDoor("Kessa door", dtOneSided, Kessa);
    InTransaction([&] { Kessa->SetApbMaster(master); });
    EXPECT_FALSE(Kessa->GetIsApbMasterUsed());
    InTransaction([&] { door->SetAntipassback(apbSoft); });
    EXPECT_TRUE(Kessa->GetIsApbMasterUsed());
    InTransaction([&] { Kessa->SetApbMaster(nullptr); });
    EXPECT_FALSE(Kessa->GetIsApbMasterUsed());
}

} // namespace
