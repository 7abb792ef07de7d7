/*
 * Keeps door wiring templates as stored objects, makes the built-in ones and applies a template to
 * a door and a controller. InitializeTemplates turns the table rows for a type code into stored
 * templates, using the search by name to leave out those already there. Connect then compares the
 * entrance and exit numbers of a template to decide whether a contact belongs to one side or is
 * shared. It sets the door type and the controller before it assigns inputs and outputs, and
 * records the template on the door last, because that record makes a repeated call return at once.
 */
#include "core/hardware/DoorConnectionTemplate.h"

#include "core/hardware/Controller.h"
#include "core/hardware/DeviceDriver.h"
#include "core/hardware/Output.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/hardware/Reader.h"
#include "core/model/ObjectEnumerator.h"

#include <algorithm>
#include <array>
#include <vector>

namespace kord {

// The ids are constants at start-up, so -1 is in place before any dynamic initialiser, such as
// that of the metadata object below, can run.
int32_t _DoorConnectionTemplate = -1;
int32_t _DoorConnectionTemplate_DeviceType = -1;
int32_t _DoorConnectionTemplate_DoorType = -1;
int32_t _DoorConnectionTemplate_EntranceSensor = -1;
int32_t _DoorConnectionTemplate_EntranceButton = -1;
int32_t _DoorConnectionTemplate_EntranceBlocking = -1;
int32_t _DoorConnectionTemplate_EntranceFreePass = -1;
int32_t _DoorConnectionTemplate_EntranceLock = -1;
int32_t _DoorConnectionTemplate_ExitSensor = -1;
int32_t _DoorConnectionTemplate_ExitButton = -1;
int32_t _DoorConnectionTemplate_ExitBlocking = -1;
int32_t _DoorConnectionTemplate_ExitFreePass = -1;
int32_t _DoorConnectionTemplate_ExitLock = -1;
int32_t _DoorConnectionTemplate_DoorForcedAlarmDisabled = -1;
int32_t _DoorConnectionTemplate_DoorLeftOpenAlarmDisabled = -1;
int32_t _DoorConnectionTemplate_DoorOpenTime = -1;
int32_t _DoorConnectionTemplate_LockWorkingMode = -1;
int32_t _DoorConnectionTemplate_LockTime = -1;
int32_t _DoorConnectionTemplate_UnknownCardsAlarm = -1;
int32_t _DoorConnectionTemplate_PINTime = -1;
int32_t _DoorConnectionTemplate_InvertedDirection = -1;

static TAutoInitMetadata<TDoorConnectionTemplate> DoorConnectionTemplateMetadata;

namespace {

// The stored templates matching one condition.
class TTemplateEnumerator : public TObjectEnumerator {
public:
    TTemplateEnumerator(TOBStorage& storage, TSqlCondition condition)
        : TObjectEnumerator(storage, _DoorConnectionTemplate), FCondition(std::move(condition)) {}

    // The condition is kept as a member because each reset has to add it again, after the base
    // class has reset the query.
    void Reset() override {
        TObjectEnumerator::Reset();
        Where(FCondition);
    }

private:
    TSqlCondition FCondition;
};

TDoorConnectionTemplate* FirstOf(TOBStorage& storage, TSqlCondition condition) {
    TTemplateEnumerator templates(storage, std::move(condition));
    templates.SetSuppressUse(true);
    // MoveNext runs once, so of several matches only the first is read. No order is asked for
    // here: with duplicate names a caller must not count on a particular one.
    return templates.MoveNext() ? templates.GetCurrentAs<TDoorConnectionTemplate>() : nullptr;
}

// A built-in template: the numbers of one side are sensor, button, blocking, free pass, lock.
struct TBuiltInTemplate {
    // One row can serve several type codes that are wired alike.
    std::vector<int32_t> typeCodes;
    const char* text;
    TDoorType doorType;
    std::array<int32_t, 5> entrance;
    std::array<int32_t, 5> exit;
    TOutputWorkingMode lockMode;
    int32_t lockTime;
};

const std::vector<TBuiltInTemplate>& BuiltInTemplates() {
    // Built once, on the first call. An exit given as {} becomes five zeros, so no exit contact is
    // wired. The double-sided door shares sensor 1, blocking 3, free pass 4 and lock 1 between its
    // sides and differs only in the buttons, 2 and 6; the turnstile shares nothing.
    static const std::vector<TBuiltInTemplate> templates = {
        {{581, 601}, "Double-sided door", dtTwoSided, {1, 2, 3, 4, 1}, {1, 6, 3, 4, 1}, owmStartStop, 1},
        {{581, 601}, "First single-sided door", dtOneSided, {1, 2, 3, 4, 1}, {}, owmStartStop, 1},
        {{581, 601}, "Second single-sided door", dtOneSided, {5, 6, 7, 8, 2}, {}, owmStartStop, 1},
        {{581, 601}, "Turnstile", dtTwoSided, {1, 2, 3, 4, 1}, {5, 6, 7, 8, 2}, owmImpulse, 1},
        {{73}, "First single-sided door", dtOneSided, {1, 0, 0, 0, 0}, {}, owmStartStop, 1},
        {{77}, "First single-sided door", dtOneSided, {1, 2, 0, 0, 1}, {}, owmStartStop, 0},
    };
    return templates;
}

constexpr int32_t BuiltInDoorOpenTime = 10;

} // namespace

void TDoorConnectionTemplate::InitMetadata() {
    using T = TDoorConnectionTemplate;
    // A field added here also needs a line in Assign, or copies would keep their old value for it.
    RegisterModelClass<T, TModelObject>(_DoorConnectionTemplate, "TDoorConnectionTemplate")
        .Integer(_DoorConnectionTemplate_DeviceType, &T::FDeviceType, "FDeviceType")
        .Cardinal(_DoorConnectionTemplate_DoorType, &T::FDoorType, "FDoorType")
        .Integer(_DoorConnectionTemplate_EntranceSensor, &T::FEntranceSensor, "FEntranceSensor")
        .Integer(_DoorConnectionTemplate_EntranceButton, &T::FEntranceButton, "FEntranceButton")
        .Integer(_DoorConnectionTemplate_EntranceBlocking, &T::FEntranceBlocking, "FEntranceBlocking")
        .Integer(_DoorConnectionTemplate_EntranceFreePass, &T::FEntranceFreePass, "FEntranceFreePass")
        .Integer(_DoorConnectionTemplate_EntranceLock, &T::FEntranceLock, "FEntranceLock")
        .Integer(_DoorConnectionTemplate_ExitSensor, &T::FExitSensor, "FExitSensor")
        .Integer(_DoorConnectionTemplate_ExitButton, &T::FExitButton, "FExitButton")
        .Integer(_DoorConnectionTemplate_ExitBlocking, &T::FExitBlocking, "FExitBlocking")
        .Integer(_DoorConnectionTemplate_ExitFreePass, &T::FExitFreePass, "FExitFreePass")
        .Integer(_DoorConnectionTemplate_ExitLock, &T::FExitLock, "FExitLock")
        .Boolean(_DoorConnectionTemplate_DoorForcedAlarmDisabled, &T::FDoorForcedAlarmDisabled,
                 "FDoorForcedAlarmDisabled")
        .Boolean(_DoorConnectionTemplate_DoorLeftOpenAlarmDisabled, &T::FDoorLeftOpenAlarmDisabled,
                 "FDoorLeftOpenAlarmDisabled")
        .Integer(_DoorConnectionTemplate_DoorOpenTime, &T::FDoorOpenTime, "FDoorOpenTime")
        .Cardinal(_DoorConnectionTemplate_LockWorkingMode, &T::FLockWorkingMode, "FLockWorkingMode")
        .Integer(_DoorConnectionTemplate_LockTime, &T::FLockTime, "FLockTime")
        .Integer(_DoorConnectionTemplate_UnknownCardsAlarm, &T::FUnknownCardsAlarm, "FUnknownCardsAlarm")
        .Integer(_DoorConnectionTemplate_PINTime, &T::FPINTime, "FPINTime")
        .Boolean(_DoorConnectionTemplate_InvertedDirection, &T::FInvertedDirection, "FInvertedDirection");
}

std::unique_ptr<TObjectEnumerator> TDoorConnectionTemplate::Enumerate(TOBStorage& storage) {
    auto templates = std::make_unique<TObjectEnumerator>(storage, _DoorConnectionTemplate);
    templates->SetSuppressUse(true);
    return templates;
}

TDoorConnectionTemplate* TDoorConnectionTemplate::Find(TOBStorage& storage, const std::string& name) {
    // The name is a bound value, so a quote in it is just a character.
    return FirstOf(storage, TSqlCondition::Field(_ModelObject_Name, soEqual, TSqlValue(name)));
}

TDoorConnectionTemplate* TDoorConnectionTemplate::Find(TOBStorage& storage, TObjectId id) {
    return FirstOf(storage, TSqlCondition::ObjectId(soEqual, TSqlValue(id.Value)));
}

void TDoorConnectionTemplate::InitializeTemplates(TOBStorage& storage, int32_t typeCode) {
    const TRequestDriverProcedure requestDriver = GetRequestDriverProc();
    if (!requestDriver) return;
    const std::shared_ptr<IDeviceDriver> driver = requestDriver(typeCode);
    // Without a driver for the code the type name is empty, and a name then starts with the
    // separator, as in ". Turnstile".
    const std::string typeName = driver ? driver->GetTypeName() : std::string();
    for (const TBuiltInTemplate& builtIn : BuiltInTemplates()) {
        // Code 581 passes for four rows, code 77 for one; a code in no row makes nothing.
        if (std::find(builtIn.typeCodes.begin(), builtIn.typeCodes.end(), typeCode) ==
            builtIn.typeCodes.end())
            continue;
        const std::string name = typeName + ". " + builtIn.text;
        // The name is the key: a stored template of this name is left as it is, whatever its
        // values, while a renamed one no longer counts and the built-in is made again.
        if (Find(storage, name)) continue;
        auto* made = TModelObject::CreateInStorage<TDoorConnectionTemplate>(&storage, name);
        made->SetDeviceType(typeCode);
        made->SetDoorType(builtIn.doorType);
        made->SetEntranceSensor(builtIn.entrance[0]);
        made->SetEntranceButton(builtIn.entrance[1]);
        made->SetEntranceBlocking(builtIn.entrance[2]);
        made->SetEntranceFreePass(builtIn.entrance[3]);
        made->SetEntranceLock(builtIn.entrance[4]);
        made->SetExitSensor(builtIn.exit[0]);
        made->SetExitButton(builtIn.exit[1]);
        made->SetExitBlocking(builtIn.exit[2]);
        made->SetExitFreePass(builtIn.exit[3]);
        made->SetExitLock(builtIn.exit[4]);
        // A row says nothing of the alarm flags, the unknown card count, the PIN time or the
        // direction, so these keep the defaults of the class: both alarms enabled, 0, 0 and not
        // inverted.
        made->SetDoorOpenTime(BuiltInDoorOpenTime);
        made->SetLockWorkingMode(builtIn.lockMode);
        made->SetLockTime(builtIn.lockTime);
    }
}

void TDoorConnectionTemplate::Connect(TPhysicalDoor* door, TController* controller) {
    // The last test looks at the template alone, not at its values or at the controller. A
    // template edited after it was applied is therefore not applied again to a door that still
    // records it.
    if (!door || !controller || controller->GetTypeCode() != FDeviceType ||
        door->GetConnectionTemplate() == this)
        return;
    door->SetDoorType(FDoorType);
    // These settings belong to the controller, not the door, so the template applied last decides
    // for all its doors. A value of 3 turns the check on with a count of 3; 0 turns it off and
    // leaves the controller's count untouched.
    controller->SetIsCardTouchCheck(FUnknownCardsAlarm > 0);
    if (FUnknownCardsAlarm > 0) controller->SetCardTouchToAlarm(FUnknownCardsAlarm);
    // Going through null makes the next call a real change of controller even when the door is
    // already attached to this one.
    door->SetController(nullptr);
    door->SetController(controller);
    door->SetPinEnterTime(FPINTime);

    // Fetched after the door type and the controller are set, so that the wiring below uses the
    // access points of the door as it now stands.
    TPhysicalAccessPoint* entrance = door->GetPhysicalEntrance();
    TPhysicalAccessPoint* exit = door->GetPhysicalExit();
    // Number 1 is element 0 and number 8 is element 7. Zero would become index -1, so each call
    // below first tests that its number is above 0.
    auto input = [&](int32_t number, TInputUsage usage, TModelObject* object) {
        controller->SetInputUsage(controller->GetInputs(number - 1), usage, object);
    };
    // Outputs are counted separately from inputs: sensor 1 and lock 1 of one template are
    // different contacts.
    auto output = [&](int32_t number, TOutputUsage usage, TModelObject* object) {
        controller->SetOutputUsage(controller->GetOutputs(number - 1), usage, object);
    };
    // A sensor number used by both sides goes to the door as a whole. Otherwise it goes to the
    // entrance, and when the button has the same number the one input takes the combined usage.
    if (FEntranceSensor > 0) {
        if (FEntranceSensor == FExitSensor)
            input(FEntranceSensor, iuSensor, door);
        else
            input(FEntranceSensor, FEntranceSensor == FEntranceButton ? iuSensorAndRTE : iuSensor, entrance);
    }
    // A button on the sensor's input is left out here, since iuRTE would replace the usage just
    // assigned.
    if (FEntranceButton > 0 && FEntranceButton != FEntranceSensor) input(FEntranceButton, iuRTE, entrance);
    // Shared blocking goes to the controller, unlike a shared sensor, which goes to the door. With
    // 3 on both sides the object is the controller; with 3 and 7, as in the turnstile, input 3
    // goes to the entrance. The cast gives both branches one pointer type.
    if (FEntranceBlocking > 0)
        input(FEntranceBlocking, iuBurglary,
              FEntranceBlocking == FExitBlocking ? static_cast<TModelObject*>(controller) : entrance);
    if (FEntranceFreePass > 0)
        input(FEntranceFreePass, iuFire,
              FEntranceFreePass == FExitFreePass ? static_cast<TModelObject*>(controller) : entrance);
    // A shared lock is assigned to the door: 1 and 1 give the door output 1, while 1 and 2 give
    // the entrance output 1 and the exit output 2.
    if (FEntranceLock > 0)
        output(FEntranceLock, ouLock,
               FEntranceLock == FExitLock ? static_cast<TModelObject*>(door)
                                          : static_cast<TModelObject*>(entrance));
    // The exit side skips numbers equal to those of the entrance, because they were assigned above
    // and would otherwise be taken over by the exit alone. For the built-in double-sided door only
    // button 6 is left to assign; for the turnstile all five numbers are.
    if (FExitSensor > 0 && FExitSensor != FEntranceSensor)
        input(FExitSensor, FExitSensor == FExitButton ? iuSensorAndRTE : iuSensor, exit);
    if (FExitButton > 0 && FExitButton != FExitSensor) input(FExitButton, iuRTE, exit);
    if (FExitBlocking > 0 && FExitBlocking != FEntranceBlocking) input(FExitBlocking, iuBurglary, exit);
    if (FExitFreePass > 0 && FExitFreePass != FEntranceFreePass) input(FExitFreePass, iuFire, exit);
    if (FExitLock > 0 && FExitLock != FEntranceLock) output(FExitLock, ouLock, exit);

    // On a door that is not two-sided the exit is replaced by null and passed over, so its times
    // and alarms stay as they were.
    for (TPhysicalAccessPoint* point : {entrance, door->GetDoorType() == dtTwoSided ? exit : nullptr}) {
        if (!point) continue;
        point->SetOpenTime(FDoorOpenTime);
        point->SetTooLongAlarmDisabled(FDoorLeftOpenAlarmDisabled);
        point->SetForcedOpenedAlarmDisabled(FDoorForcedAlarmDisabled);
        // The lock is looked up after the outputs were assigned, as it depends on that wiring. A
        // point without one still gets the open time and alarm settings above.
        if (TOutput* lock = point->GetLockOut()) {
            lock->SetWorkingMode(FLockWorkingMode);
            lock->SetImpulseDuration(FLockTime);
        }
    }
    // A reader that cannot serve the access point (another pair) keeps its own.
    if (controller->GetReadersCount() > 0) {
        TReader* reader = controller->GetReaders(0);
        // Inversion moves only the reader to the exit; the inputs, outputs and locks stay on the
        // sides the template gives them. Only the first reader is considered, and further ones are
        // not touched.
        TPhysicalAccessPoint* served = FInvertedDirection ? exit : entrance;
        if (reader->ValidateAccessPoint(served)) reader->SetAccessPoint(served);
    }
    // Recorded last, so that an exception on the way does not leave the door marked as connected
    // and a later call can start over.
    door->SetConnectionTemplate(this);
}

void TDoorConnectionTemplate::Assign(TModelObject* source) {
    // Holds the notifications while up to twenty setters may each announce a change; the hold ends
    // with the scope, also on the early return.
    TNotificationLock hold(*this);
    TModelObject::Assign(source);
    const auto* other = dynamic_cast<const TDoorConnectionTemplate*>(source);
    // A source of another class has given its base part by now, and the wiring here stays
    // unchanged.
    if (!other) return;
    // Copying through the setters rather than the members keeps change tracking and the checks on
    // open time and lock time in force.
    SetDeviceType(other->FDeviceType);
    SetDoorType(other->FDoorType);
    SetEntranceSensor(other->FEntranceSensor);
    SetEntranceButton(other->FEntranceButton);
    SetEntranceBlocking(other->FEntranceBlocking);
    SetEntranceFreePass(other->FEntranceFreePass);
    SetEntranceLock(other->FEntranceLock);
    SetExitSensor(other->FExitSensor);
    SetExitButton(other->FExitButton);
    SetExitBlocking(other->FExitBlocking);
    SetExitFreePass(other->FExitFreePass);
    SetExitLock(other->FExitLock);
    SetDoorForcedAlarmDisabled(other->FDoorForcedAlarmDisabled);
    SetDoorLeftOpenAlarmDisabled(other->FDoorLeftOpenAlarmDisabled);
    SetDoorOpenTime(other->FDoorOpenTime);
    SetLockWorkingMode(other->FLockWorkingMode);
    SetLockTime(other->FLockTime);
    SetUnknownCardsAlarm(other->FUnknownCardsAlarm);
    SetPINTime(other->FPINTime);
    SetInvertedDirection(other->FInvertedDirection);
}

void TDoorConnectionTemplate::SetDeviceType(int32_t value) {
    Set(_DoorConnectionTemplate_DeviceType, FDeviceType, value);
}
void TDoorConnectionTemplate::SetDoorType(TDoorType value) {
    Set(_DoorConnectionTemplate_DoorType, FDoorType, value);
}
// The numbers are stored without being compared with each other; Connect does that, so the sides
// can be set in any order.
void TDoorConnectionTemplate::SetEntranceSensor(int32_t value) {
    Set(_DoorConnectionTemplate_EntranceSensor, FEntranceSensor, value);
}
void TDoorConnectionTemplate::SetEntranceButton(int32_t value) {
    Set(_DoorConnectionTemplate_EntranceButton, FEntranceButton, value);
}
void TDoorConnectionTemplate::SetEntranceBlocking(int32_t value) {
    Set(_DoorConnectionTemplate_EntranceBlocking, FEntranceBlocking, value);
}
void TDoorConnectionTemplate::SetEntranceFreePass(int32_t value) {
    Set(_DoorConnectionTemplate_EntranceFreePass, FEntranceFreePass, value);
}
void TDoorConnectionTemplate::SetEntranceLock(int32_t value) {
    Set(_DoorConnectionTemplate_EntranceLock, FEntranceLock, value);
}
void TDoorConnectionTemplate::SetExitSensor(int32_t value) {
    Set(_DoorConnectionTemplate_ExitSensor, FExitSensor, value);
}
void TDoorConnectionTemplate::SetExitButton(int32_t value) {
    Set(_DoorConnectionTemplate_ExitButton, FExitButton, value);
}
void TDoorConnectionTemplate::SetExitBlocking(int32_t value) {
    Set(_DoorConnectionTemplate_ExitBlocking, FExitBlocking, value);
}
void TDoorConnectionTemplate::SetExitFreePass(int32_t value) {
    Set(_DoorConnectionTemplate_ExitFreePass, FExitFreePass, value);
}
void TDoorConnectionTemplate::SetExitLock(int32_t value) {
    Set(_DoorConnectionTemplate_ExitLock, FExitLock, value);
}
void TDoorConnectionTemplate::SetDoorForcedAlarmDisabled(bool value) {
    Set(_DoorConnectionTemplate_DoorForcedAlarmDisabled, FDoorForcedAlarmDisabled, value);
}
void TDoorConnectionTemplate::SetDoorLeftOpenAlarmDisabled(bool value) {
    Set(_DoorConnectionTemplate_DoorLeftOpenAlarmDisabled, FDoorLeftOpenAlarmDisabled, value);
}
void TDoorConnectionTemplate::SetDoorOpenTime(int32_t value) {
    // Checked before storing, so a value refused by an exception leaves the field as it was.
    // Copies and built-in templates pass through here too.
    CheckOpenTime(value);
    Set(_DoorConnectionTemplate_DoorOpenTime, FDoorOpenTime, value);
}
void TDoorConnectionTemplate::SetLockWorkingMode(TOutputWorkingMode value) {
    Set(_DoorConnectionTemplate_LockWorkingMode, FLockWorkingMode, value);
}
void TDoorConnectionTemplate::SetLockTime(int32_t value) {
    // The same order as for the open time; the lock time 0 of the row for code 77 is also checked
    // here.
    CheckImpulseDuration(value);
    Set(_DoorConnectionTemplate_LockTime, FLockTime, value);
}
// Connect takes any value above 0 as the count, and 0 or less as the check being off.
void TDoorConnectionTemplate::SetUnknownCardsAlarm(int32_t value) {
    Set(_DoorConnectionTemplate_UnknownCardsAlarm, FUnknownCardsAlarm, value);
}
void TDoorConnectionTemplate::SetPINTime(int32_t value) {
    Set(_DoorConnectionTemplate_PINTime, FPINTime, value);
}
void TDoorConnectionTemplate::SetInvertedDirection(bool value) {
    Set(_DoorConnectionTemplate_InvertedDirection, FInvertedDirection, value);
}

} // namespace kord
