#pragma once
// The driver of the 95 packet protocol's controllers (type 10): the access tables go as a series of
// table commands that the connection manager runs as one task block, rather than as a memory image.
#include "link/framework/CRCChecker.h"
#include "link/framework/ControllerDriver.h"
#include "link/tables/CorraTables.h"

namespace kord {

// The antipassback configuration and the access object of one synchronisation.
struct T95SetConstantsParameter {
    TAntipassbackConfiguration* Configuration = nullptr;
    TDriverAccess* Access = nullptr;
};

class T95Driver : public TControllerDriver {
public:
    using TControllerDriver::TControllerDriver;

    TOBPersistent* CreateDriverSpecific(TOBStorage* storage) override;
    // "RS 232/485" (1), "RS 485" (2) and "Ethernet" (3); the one connected to the master is "Ethernet"
    // when the controller itself is connected through a port of that name, else "RS 232/485".
    void CreatePorts(TDevice* device) override;
    TDevice* GetServiceDevice(TDevice* device) override { return device; }
    // The device on the RS-485 bus at the address.
    TDevice* GetSubDevice_2012(TDevice* device, int32_t busAddress) override;
    void SetState(TDevice* device) override;
    void StoreString(TDevice*) override {}
    // Those of every controller, and 1 reboots the controller.
    void SpecialCommand(TDevice* device, int32_t commandCode, const std::vector<uint8_t>& data) override;
    // With the system setting "global antipassback on the perimeter only".
    std::unique_ptr<TAntipassbackConfiguration> CreateAPB() override;
    TControllerTableLimits GetMaximalCounts(TDevice* device) override;
    // The base's usage, with the cards' limit less the places that temporary cards keep for themselves.
    void CalculateMemoryUsage(TDevice* device, TDeviceMemoryUsageObject* usage) override;
    std::unique_ptr<TDriverAccess> CreateDriverAccess(TDevice* device,
                                                      TAntipassbackConfiguration* configuration,
                                                      bool unlimited, bool leaveModelUnchanged) override;
    bool NeedReverseCardSorting(TDevice* device) override { return IsReverseCardSortingRequired(device); }
    void ActivateCards(TDevice* device, const TCardActivationParameter& parameter,
                       TCardOperationFinished finished, int32_t& count) override;
    bool DeactivateCard(TDevice* device, TCard* card, TCardOperationFinished finished) override;
    // Without load access nothing happens. Otherwise the whole load is one job: log emptied, constants,
    // the tables, the time rules and the clock; the checksum synchroniser (firmware 544 on, retries above
    // 0) gets the sums of the tables sent. A failure sets the controller offline and is raised again.
    void Synchronize(TDevice* device, int32_t retryCount, bool generateEventIfFailed,
                     bool loadAccess) override;

    // The reader types of the grouped controllers below the device have fewer than 40 card bits.
    static bool IsReverseCardSortingRequired(TDevice* device);

    // The table commands; sums gets the checksum of each table sent.
    void SetConstants(TDevice* device, const T95SetConstantsParameter& parameter);
    void SetIOCtl_Groups(TDevice* device, TCorraTableSums* sums);
    // Only when the access data has holidays.
    void SetHolidays(TDevice* device, TDriverAccess& access, TCorraTableSums* sums);
    void SetTimezones(TDevice* device, TDriverAccess& access, TCorraTableSums* sums);
    void SetWeekzones(TDevice* device, TDriverAccess& access, TCorraTableSums* sums);
    void SetShifts(TDevice* device, TDriverAccess& access, TCorraTableSums* sums);
    void SetCards(TDevice* device, TDriverAccess& access, TCorraTableSums* sums);
    void SetTemporaryCards(TDevice* device, TDriverAccess& access);
    void SetIOCTL_AccessForGroups(TDevice* device, TDriverAccess& access, TCorraTableSums* sums);
    void SetScheduledManagement(TDevice* device, TDriverAccess& access, TCorraTableSums* sums);
    void SetLogBlocked(TDevice*) {}

protected:
    // How the checksum synchroniser of a synchronisation queries.
    TCRCSynchronizerOptions FCRCOptions;
};

} // namespace kord
