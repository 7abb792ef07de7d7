#pragma once
// The interfaces through which the model reaches the driver package and the card and search services,
// and the hooks that hold them. The model never talks to hardware itself: where the hardware is managed
// (the controller service) an operation calls the device's driver; elsewhere it becomes a remote call.
// Drivers and services are shared objects (std::shared_ptr), held by whoever uses them.
#include "core/database/base/ObjectId.h"
#include "core/hardware/PhysicalDoorCommand.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kord {

class TDevice;
class THandledElement;
class THost;
class TModelObject;
class TModelSet;
class TOBSet;
class TDeviceMemoryUsageObject;

enum TDeviceSearchMode : int32_t {
    dsmAutomatic,
    dsmManual
};

// The model options of a controller family (bit values).
enum TControllerDriverOption : uint8_t {
    doPairedReaders = 1,
    doSupportGroups = 2,
    doSupportCardTouchChecking = 4,
    doGroupedOnly = 8
};
using TControllerDriverOptions = uint8_t;

class IDeviceDriver {
public:
    virtual ~IDeviceDriver() = default;

    virtual std::string GetName() const = 0;
    virtual int32_t GetTypeCode() const = 0;
    virtual std::string GetTypeName() const = 0;
    // The device through which the device is reached: itself with its own connection, its master on a
    // bus.
    virtual TDevice* GetServiceDevice(TDevice* device) = 0;
    virtual void Synchronize(TDevice* device, int32_t retryCountByCrcCheck, bool generateEventIfFailed,
                             bool loadAccess) = 0;
    virtual void SpecialCommand(TDevice* device, int32_t commandCode, const std::vector<uint8_t>& data) = 0;
    // Takes the untaken state requests of the device and its elements and sends them.
    virtual void SetState(TDevice* device) = 0;
    virtual void CalculateMemoryUsage(TDevice* device, TDeviceMemoryUsageObject* usage) = 0;
    // Hands a door command to the hardware. True when the driver settles the stored call of that id
    // (none for a command given here) once the controller answered; false when it leaves it to the caller.
    virtual bool ElementCommand(TDevice* device, TModelObject* element, TPhysicalDoorCommand command,
                                TObjectId call) = 0;
};

// Element sets are bit masks indexed by the usage's value.
class IControllerDriver : public IDeviceDriver {
public:
    virtual int32_t GetReadersCount() const = 0;
    virtual int32_t GetAccessPointsCount() const = 0;
    virtual int32_t GetInputsCount() const = 0;
    virtual int32_t GetOutputsCount() const = 0;
    virtual int32_t GetFusesCount() const = 0;
    virtual uint64_t GetInputUsages() const = 0;
    virtual uint64_t GetOutputUsages() const = 0;
    virtual TControllerDriverOptions GetOptions() const = 0;
    // Empty where the model has none.
    virtual std::string GetInputCaption(int32_t index) const = 0;
    virtual std::string GetFuseCaption(int32_t index) const = 0;
    virtual std::string GetOutputCaption(int32_t index) const = 0;
    virtual std::string GetReaderCaption(int32_t index) const = 0;
    virtual int32_t GetTemporaryCardMaximalCount() const = 0;
};

using TSearchProgressEvent = std::function<void(void* sender, int32_t searchCount, int32_t foundCount)>;
using TSearchCompleteEvent = std::function<void(void* sender)>;

class IDeviceSearcher {
public:
    virtual ~IDeviceSearcher() = default;
    // False when a search is already running.
    virtual bool StartSearching(THost* host, TDeviceSearchMode mode, TSearchProgressEvent progress,
                                TSearchCompleteEvent complete) = 0;
    virtual void ApplyCheckedDevices() = 0;
    virtual void FinishSearching() = 0;
    virtual THost* SearchHost() const = 0;
};

using TCardProgressEvent = std::function<void(void* sender, int32_t totalCount, int32_t completedCount)>;
using TCardCompleteEvent = std::function<void(void* sender, bool success)>;

class ICardActivator {
public:
    virtual ~ICardActivator() = default;
    // False when an activation is already running.
    virtual bool Activate(TOBSet* cards, TCardProgressEvent progress, TCardCompleteEvent complete) = 0;
    virtual void Cancel() = 0;
    // Replaces the set's contents with the controllers the last activation failed on.
    virtual void GetFailedControllers(TOBSet* set) = 0;
};

class ICardDeactivator {
public:
    virtual ~ICardDeactivator() = default;
    virtual bool Deactivate(TOBSet* cards, TCardProgressEvent progress, TCardCompleteEvent complete) = 0;
    virtual void GetFailedControllers(TOBSet* set) = 0;
};

// The driver registered for a device type code; none when no driver is registered for it.
using TRequestDriverProcedure = std::function<std::shared_ptr<IDeviceDriver>(int32_t typeCode)>;
using TRequestSearcherProcedure = std::function<std::shared_ptr<IDeviceSearcher>(THost* host)>;

// Installed by the driver registry; empty until then.
TRequestDriverProcedure GetRequestDriverProc();
void SetRequestDriverProc(TRequestDriverProcedure procedure);
// Installed by the device-search proxy of the desktop program.
TRequestSearcherProcedure GetRequestSearcherProc();
void SetRequestSearcherProc(TRequestSearcherProcedure procedure);
// The card services of this process.
std::shared_ptr<ICardActivator> GetCardActivator();
void SetCardActivator(std::shared_ptr<ICardActivator> activator);
std::shared_ptr<ICardDeactivator> GetCardDeactivator();
void SetCardDeactivator(std::shared_ptr<ICardDeactivator> deactivator);

} // namespace kord
