/*
 * Loads a controller's access data through the connection manager: Synchronize builds the data
 * from the model, then sends it as a series of table commands inside one task block. The Set
 * methods pass single tables on to the manager and collect checksums in a shared list, which a
 * synchroniser compares once the block has run. If a command throws, TTaskBlockScope closes the
 * block and an undo step requests offline mode. The order matters: the access object must exist
 * before the block opens, and the checksums must be handed over before it closes.
 */
#include "link/corra/95Driver.h"

#include "core/database/objects/OBTransaction.h"
#include "core/hardware/Controller.h"
#include "core/hardware/DeviceMemoryUsageObject.h"
#include "core/hardware/Port.h"
#include "core/hardware/Reader.h"
#include "core/model/Comment.h"
#include "core/settings/Settings.h"
#include "link/framework/CRCChecker.h"
#include "link/framework/DeviceDriverData.h"
#include "link/tables/DriverAccess.h"
#include "link/tables/WeekzoneLayout.h"
#include "link/wire/QhxConnectionManager.h"
#include "rtl/Trace.h"
#include "rtl/UndoOnFailure.h"

namespace kord {

namespace driver_95 {
namespace {

// Null when the manager is absent or of another kind. SetState and the reboot command then do
// nothing, whereas the table commands go through RequiredQhxConnectionManager, which gives a
// reference.
TQhxConnectionManager* Manager() {
    return dynamic_cast<TQhxConnectionManager*>(QhxConnectionManager());
}

// Closes the caller's task block however the synchronisation leaves.
class TTaskBlockScope {
public:
    explicit TTaskBlockScope(TQhxConnectionManager& manager) : FManager(manager) {}
    // Acts only when Begin succeeded and End was not reached, as when a table command throws in
    // between.
    ~TTaskBlockScope() {
        if (FOpen) FManager.EndTaskBlock();
    }
    TTaskBlockScope(const TTaskBlockScope&) = delete;
    TTaskBlockScope& operator=(const TTaskBlockScope&) = delete;
    void Begin(std::function<void(bool)> finished) {
        FManager.BeginTaskBlock(std::move(finished));
        // Set after the call, so a BeginTaskBlock that throws is not followed by an EndTaskBlock.
        FOpen = true;
    }
    void End() {
        // Cleared first: if EndTaskBlock throws, the destructor must not call it a second time.
        FOpen = false;
        FManager.EndTaskBlock();
    }

private:
    TQhxConnectionManager& FManager;
    bool FOpen = false;
};

} // namespace
} // namespace driver_95

TOBPersistent* T95Driver::CreateDriverSpecific(TOBStorage* storage) {
    return T95DriverSpecific::Create(storage);
}

void T95Driver::CreatePorts(TDevice* device) {
    if (!device) return;
    CreatePortsByNames(device, {"RS 232/485", "RS 485", SEthernetPortName}, {1, 2, 3});
    const TPort* own = device->GetConnectedPort();
    // A controller without a connected port counts as not on Ethernet and gets media 1.
    const uint8_t media = own && own->GetName() == SEthernetPortName ? 3 : 1;
    if (TPort* port = device->GetPortByMedia(media)) port->SetConnectedToMaster(true);
}

TDevice* T95Driver::GetSubDevice_2012(TDevice* device, int32_t busAddress) {
    return GetSubDevice(device, 2, busAddress);
}

void T95Driver::SetState(TDevice* device) {
    if (TQhxConnectionManager* manager = driver_95::Manager()) manager->Commands().SetDeviceState(device);
}

void T95Driver::SpecialCommand(TDevice* device, int32_t commandCode, const std::vector<uint8_t>& data) {
    // Code 1 ends here even when there is no manager to send it; it does not reach the base class.
    if (commandCode == 1) {
        if (TQhxConnectionManager* manager = driver_95::Manager()) manager->Commands().RebootDevice(device);
        return;
    }
    TControllerDriver::SpecialCommand(device, commandCode, data);
}

std::unique_ptr<TAntipassbackConfiguration> T95Driver::CreateAPB() {
    return std::make_unique<TAntipassbackConfiguration>(
        Settings ? Settings->GetGlobalAntipassbackPerimeterOnly() : false, nullptr);
}

TControllerTableLimits T95Driver::GetMaximalCounts(TDevice* device) {
    TControllerTableLimits limits;
    limits.TimeZones = FMaxTimezones;
    limits.WeekZones = FMaxWeekzones;
    limits.DaysPerWeekZone = 255;
    limits.IntervalsPerDay = 255;
    limits.Shifts = FMaxShifts;
    limits.Cards = FMaxCards;
    auto* controller = dynamic_cast<TController*>(device);
    // This limit belongs to the single controller, unlike the others, which come from the driver;
    // a device that is not a controller gets 0.
    limits.TemporaryCards = controller ? controller->GetMaximalTemporaryCardCount() : 0;
    limits.ScheduledManagements = FMaxScheduledManagements;
    limits.Holidays = FMaxHolidays;
    return limits;
}

std::unique_ptr<TDriverAccess> T95Driver::CreateDriverAccess(TDevice* device,
                                                             TAntipassbackConfiguration* configuration,
                                                             bool unlimited, bool leaveModelUnchanged) {
    auto* controller = dynamic_cast<TController*>(device);
    if (!controller) return nullptr;
    // One factor scales the table limits together, so a limit added to this call needs it as well.
    const int32_t m = GetUnlimitedMultiplier(unlimited);
    return std::make_unique<TDriverAccess>(controller, configuration, FMaxTimezones * m, FMaxWeekzones * m,
                                           FMaxWeekzoneBytes * m, FMaxShifts * m, FMaxCards * m,
                                           controller->GetMaximalTemporaryCardCount() * m,
                                           FMaxScheduledManagements * m, FMaxHolidays * m,
                                           NeedReverseCardSorting(device), leaveModelUnchanged, false);
}

bool T95Driver::IsReverseCardSortingRequired(TDevice* device) {
    // A union of the reader types found by both loops, so a controller met twice does no harm.
    TReaderTypes types = 0;
    for (int32_t i = 0; device && Devices && i < Devices->GetCount(); ++i) {
        auto* controller = dynamic_cast<TController*>(Devices->GetDevice(i));
        // The root collection holds devices of other parents too, hence the comparison with this
        // device.
        if (controller && controller->GetParentGroup() && controller->GetParentDevice() == device)
            types |= controller->GetConnectedReaderTypes();
    }
    // the grouped controllers sit on the device's ports, outside the root collection
    for (int32_t p = 0; device && device->GetPorts() && p < device->GetPorts()->GetCount(); ++p) {
        TDeviceSet* devices = device->GetPorts()->GetPorts(p)->GetDevices();
        for (int32_t i = 0; devices && i < devices->GetCount(); ++i) {
            auto* controller = dynamic_cast<TController*>(devices->GetDevice(i));
            if (controller && controller->GetParentGroup()) types |= controller->GetConnectedReaderTypes();
        }
    }
    const int bits = TReader::GetMinimalBitness(types);
    // Zero bits means that no width is known and leaves the normal order. With the threshold of 40
    // bits, a minimum of 26 gives true, and 40 gives false.
    return bits > 0 && bits < SignificantCardBitsForReaderType[rt42Bit];
}

void T95Driver::CalculateMemoryUsage(TDevice* device, TDeviceMemoryUsageObject* usage) {
    TControllerDriver::CalculateMemoryUsage(device, usage);
    CorrectCardUsage(device, usage);
}

void T95Driver::ActivateCards(TDevice* device, const TCardActivationParameter& parameter,
                              TCardOperationFinished finished, int32_t& count) {
    AddTemporaryCards(device, parameter, std::move(finished), count);
}

bool T95Driver::DeactivateCard(TDevice* device, TCard* card, TCardOperationFinished finished) {
    // The return value does not tell whether the card was deleted; the outcome goes to the
    // callback.
    RequiredQhxConnectionManager().Tables().DeleteTemporaryCards(device, {card}, std::move(finished));
    return true;
}

void T95Driver::SetConstants(TDevice* device, const T95SetConstantsParameter& parameter) {
    // Without an access object nothing is sent. The parameter's Configuration is not read here.
    if (parameter.Access)
        RequiredQhxConnectionManager().Tables().SetConstants(device, *parameter.Access,
                                                             NeedReverseCardSorting(device));
}

void T95Driver::SetIOCtl_Groups(TDevice* device, TCorraTableSums* sums) {
    RequiredQhxConnectionManager().Tables().SetLogicalGroupAssignGroups(device, sums);
}

void T95Driver::SetHolidays(TDevice* device, TDriverAccess& access, TCorraTableSums* sums) {
    // When there are no holidays no command goes out, and this step adds no checksum for the later
    // comparison.
    if (access.GetHolidayCount() > 0)
        RequiredQhxConnectionManager().Tables().SetHolidays(device, access, sums);
}

void T95Driver::SetTimezones(TDevice* device, TDriverAccess& access, TCorraTableSums* sums) {
    RequiredQhxConnectionManager().Tables().SetTimezones(device, access, sums);
}

void T95Driver::SetWeekzones(TDevice* device, TDriverAccess& access, TCorraTableSums* sums) {
    RequiredQhxConnectionManager().Tables().SetWeekzones(device, access, sums);
}

void T95Driver::SetShifts(TDevice* device, TDriverAccess& access, TCorraTableSums* sums) {
    RequiredQhxConnectionManager().Tables().SetShifts(device, access, sums);
}

void T95Driver::SetCards(TDevice* device, TDriverAccess& access, TCorraTableSums* sums) {
    RequiredQhxConnectionManager().Tables().SetCards(device, access, sums);
}

void T95Driver::SetTemporaryCards(TDevice* device, TDriverAccess& access) {
    RequiredQhxConnectionManager().Tables().SetTemporaryCards(device, access);
}

void T95Driver::SetIOCTL_AccessForGroups(TDevice* device, TDriverAccess& access, TCorraTableSums* sums) {
    RequiredQhxConnectionManager().Tables().SetAccessForGroups(device, access, sums);
}

void T95Driver::SetScheduledManagement(TDevice* device, TDriverAccess& access, TCorraTableSums* sums) {
    RequiredQhxConnectionManager().Tables().SetScheduledManagements(device, access, sums);
}

void T95Driver::Synchronize(TDevice* device, int32_t retryCount, bool generateEventIfFailed,
                            bool loadAccess) {
    auto* controller = dynamic_cast<TController*>(device);
    if (!loadAccess || !controller) return;
    std::shared_ptr<TCRCSynchronizer> synchronizer;
    // Otherwise the pointer stays empty and the load runs without a check: 3 retries on version
    // 543 give none, on version 544 they give one.
    if (retryCount > 0 && controller->GetVersion() >= 544)
        synchronizer = TCRCSynchronizer::Create(device, retryCount, generateEventIfFailed, FCRCOptions);
    // Tells the undo step how far the load got. A failure before it is set, such as in CreateAPB,
    // leaves the controller's mode alone and at most generates the event.
    bool built = false;
    {
        TUndoOnFailure undoOnFailure([&] {
            // the failure reaches the caller even when the mode cannot be requested
            if (built) {
                // An exception from SetMode is only traced, so the event below is still generated
                // and the first failure remains the one that is raised.
                try {
                    controller->SetMode(cmOffline);
                } catch (const std::exception& failure) {
                    Trace(std::string("Cannot set the controller offline: ") + failure.what(), tlError);
                }
            }
            if (generateEventIfFailed) TCRCSynchronizer::GenerateFailEvent(device);
        });
        TQhxConnectionManager& manager = RequiredQhxConnectionManager();
        std::unique_ptr<TAntipassbackConfiguration> configuration = CreateAPB();
        // Set before the access object is built, so a failure in building it already puts the
        // controller offline.
        built = true;
        std::unique_ptr<TDriverAccess> access = CreateDriverAccess(device, configuration.get(), false, false);
        // Done before the task block opens: if it throws, none of the commands below has been
        // issued.
        access->CheckShiftRecords();
        {
            TOBTransactionScope transaction(*device->GetStorage());
            auto* specific = dynamic_cast<T95DriverSpecific*>(device->GetDriverSpecificInfo());
            // With driver data of another kind the counts are not stored and the load goes on.
            if (TAccessSpecific* layout = specific ? specific->GetAccessSpecific() : nullptr) {
                layout->SetDaysPerWeekCount(access->GetWeekzoneList().GetDaysPerWeek());
                layout->SetIntervalsPerDayCount(access->GetWeekzoneList().GetIntervalsPerDay());
            }
            transaction.Commit();
        }
        TCorraTableSums sums;
        // The checksums are asked for once the block has run: asked while it still writes (a large card
        // table takes longer than the check's period), they differ and the controller is loaded again.
        auto check = std::make_shared<std::shared_ptr<TCRCSynchronizer>>();
        // Declared after the undo step and therefore destroyed before it: on a failure the block
        // is closed first, and the offline mode is requested outside it.
        driver_95::TTaskBlockScope block(manager);
        block.Begin([device, check](bool success) {
            SynchronizationFinished(device, success);
            if (*check) (*check)->Start();
        });
        // The log is fetched before anything is replaced, and the constants go out before the
        // controller enters loading mode; the tables follow in that mode.
        manager.Commands().GetFullLogAndSetVirgin(device);
        SetConstants(device, T95SetConstantsParameter{configuration.get(), access.get()});
        controller->SetMode(cmLoading);
        SetIOCtl_Groups(device, &sums);
        SetHolidays(device, *access, &sums);
        SetTimezones(device, *access, &sums);
        SetWeekzones(device, *access, &sums);
        SetShifts(device, *access, &sums);
        SetCards(device, *access, &sums);
        // Takes no list of checksums, so temporary cards, like the constants and the clock, stay
        // outside the later comparison.
        SetTemporaryCards(device, *access);
        SetIOCTL_AccessForGroups(device, *access, &sums);
        SetScheduledManagement(device, *access, &sums);
        manager.Tables().SetTimeStandardRules(device, &sums);
        SetDate(device);
        if (synchronizer) {
            // Each entry names its table, its index and the expected checksum, so the list must be
            // complete by now: a table sent after this loop would not be compared.
            for (const TCorraTableSum& sum : sums)
                synchronizer->GetChecker().AddConfigCRC(sum.Table, sum.Index, sum.Checksum);
            // set before the block is queued, which hands it to the manager's thread
            *check = synchronizer;
        }
        // Closed here rather than by the destructor, because the bookkeeping and the offline
        // request below belong after the block.
        block.End();
        {
            TOBTransactionScope transaction(*device->GetStorage());
            // These values describe the load that was just queued; its outcome arrives separately
            // in the block's callback. The card count is that of the access object's list, without
            // a query to the controller.
            device->SetLastSynchronizationTime(NowDateTime());
            controller->SetLoadedCardCount(access->GetCardList().GetCount());
            controller->SetLoadedTimeZone(controller->GetTimeZone());
            transaction.Commit();
        }
        controller->SetMode(cmOffline);
    }
}

} // namespace kord
