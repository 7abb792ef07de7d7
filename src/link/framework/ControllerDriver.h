#pragma once
// The base of every driver whose devices are access controllers or their bus modules: the model's
// hardware capacities and table limits, IControllerDriver for the model and the desktop, the decoding
// of the controllers' log records into events, the encodings of model modes for the controllers, the
// access tables of a controller built with the driver's limits, and the memory usage shown to the
// operator.
#include "core/events/EventRecordQueue.h"
#include "core/hardware/AntipassbackConfiguration.h"
#include "hwapi/QhxApi.h"
#include "link/framework/CommandParameter.h"
#include "link/framework/DeviceDriver.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kord {

class TAccessGroup;
class TCard;
class TCardHolder;
class TController;
class TDriverAccess;
class TEventBatch;
enum TCallFailType : int32_t;

// The driver's report of one card operation: the device, the card, and on failure the kind of failure
// (a time-out, a full table...). Called once for every operation the driver counted.
using TCardOperationFinished =
    std::function<void(TDevice* device, TCard* card, bool success, TCallFailType failType)>;

// Special commands every controller family takes.
inline constexpr int32_t SpecialCommandReadWholeLog = 22;

extern const char* const SCannotActivateUnusedCard;
extern const char* const SSeveralCardHolders;

// The model-to-device encodings, one table of (kind, model value, device value) rows. A value without a
// row encodes as 0 (decodes as the kind's default).
enum TControllerEncoding : uint8_t {
    ceControllerMode,       // TControllerMode -> device code
    ceControllerModeDecode, // device code -> TControllerMode (default cmOffline)
    ceAccessPointMode,      // TPhysicalAccessPointMode -> device code
    ceInputUsage,           // TInputUsage ordinal -> device code
    ceOutputUsage,          // TOutputUsage ordinal -> device code
    ceOutputWorkingMode,    // TOutputWorkingMode ordinal -> device code
    ceReaderType            // TReaderType ordinal -> device code
};

struct TControllerEncodingRow {
    TControllerEncoding Kind;
    int32_t Model;
    int32_t Device;
};

// Every row of every encoding.
const std::vector<TControllerEncodingRow>& ControllerEncodings();
// The device value of a model value; 0 without a row.
int32_t EncodeControllerValue(TControllerEncoding kind, int32_t model);

// What one log record decodes to, before it becomes an event.
struct TDecodedLogRecord {
    TDevice* Source = nullptr;
    int32_t Code = 0;
    int32_t Aux = 0;
    std::string CardCode;
    std::string Comment;
    double DateTime = 0;
};

// Events of log records whose batch could not be stored. The duplicate filter saw them, so when the
// controller offers the records again they count as new once.
class TRefusedLogEvents {
public:
    static constexpr std::size_t Capacity = 4096;
    // True, and forgotten, when the record's event was refused before.
    bool Take(const TEventRecord& record);
    void Add(const std::vector<TEventRecord>& records);

private:
    std::vector<TEventRecord> FRecords;
};

// What GetLogReply gives: the batch of events and the keys of its events in order.
struct TLogReply {
    explicit TLogReply(TEventBatch& events, TRefusedLogEvents* refused = nullptr)
        : Events(events), Refused(refused) {}
    TCommitLogParameter Commit;
    TEventBatch& Events;
    TRefusedLogEvents* Refused;
    std::vector<TEventRecord> Keys;
    // Set by the caller for a device's first records since the service started: a controller that was
    // not told its records were taken (the service stopped after storing them) sends them again, and
    // the leading records whose events the log holds already are passed over. Resumed tells that a
    // record not stored before came: the ones after it are new too.
    bool Resuming = false;
    bool Resumed = false;
    // Turns the records' times into local times of the time zone the controller was loaded with; the
    // times stay as they are without it.
    std::function<double(double deviceTime)> LocalTime;
};

// The cards of one cardholder to load as temporary cards, with the holder's access group.
class TCardActivationParameter {
public:
    // Raises EAssertionFailed without cards, for a card without holder and, unless several holders are
    // allowed, for cards of several holders.
    TCardActivationParameter(const std::vector<TCard*>& cards, bool severalHoldersAllowed);

    const std::vector<TCard*>& GetCards() const { return FCards; }
    TCardHolder* GetCardHolder() const { return FCardHolder; }
    TAccessGroup* GetAccess() const { return FAccess; }
    // The card's activation period.
    static void GetCardParameters(const TCard* card, double& start, double& end);

private:
    std::vector<TCard*> FCards;
    TCardHolder* FCardHolder = nullptr;
    TAccessGroup* FAccess = nullptr;
};

// The cards whose loaded controllers follow the result of a card (de)activation.
class TCardActivationHandlerParameter {
public:
    TCardActivationHandlerParameter(std::vector<TCard*> cards, bool deactivation)
        : FCards(std::move(cards)), FDeactivation(deactivation) {}
    // In a transaction of its own under the hooks' locks; a failure rolls back and is raised again.
    void UpdateLoadedControllers(TController* controller);

private:
    std::vector<TCard*> FCards;
    bool FDeactivation;
};

// The limits of a controller's tables.
struct TControllerTableLimits {
    int32_t TimeZones = 0;
    int32_t WeekZones = 0;
    int32_t DaysPerWeekZone = 0;
    int32_t IntervalsPerDay = 0;
    int32_t Shifts = 0;
    int32_t Cards = 0;
    int32_t TemporaryCards = 0;
    int32_t ScheduledManagements = 0;
    int32_t Holidays = 0;
};

class TControllerDriver : public TDeviceDriver {
public:
    TControllerDriver(std::string name, int32_t typeCode, std::string typeName);

    int32_t GetReadersCount() const { return FReadersCount; }
    int32_t GetAccessPointsCount() const { return FAccessPointsCount; }
    int32_t GetInputsCount() const { return FInputsCount; }
    int32_t GetOutputsCount() const { return FOutputsCount; }
    int32_t GetFusesCount() const { return static_cast<int32_t>(FFusesCount); }
    uint64_t GetInputUsages() const { return FInputUsages; }
    uint64_t GetOutputUsages() const { return FOutputUsages; }
    TControllerDriverOptions GetOptions() const { return FOptions; }
    int32_t GetNameLengthLimit() const { return FNameLengthLimit; }
    int32_t GetEventRecordSize() const { return FEventRecordSize; }
    int32_t GetTemporaryCardMaximalCount() const { return static_cast<int32_t>(FTemporaryCardMaximalCount); }

    virtual std::string GetInputCaption(int32_t) const { return {}; }
    virtual std::string GetFuseCaption(int32_t) const { return {}; }
    virtual std::string GetOutputCaption(int32_t) const { return {}; }
    virtual std::string GetReaderCaption(int32_t) const { return {}; }
    // The device at a bus address of the device; the device itself in the base.
    virtual TDevice* GetSubDevice_2012(TDevice* device, int32_t busAddress);
    // Turns the records into rows of the reply's batch (records whose code's top byte is not 1, and
    // duplicates, are left out); the record count goes to the reply's commit parameter.
    virtual void GetLogReply(const TQhxNativeMcLogRecord* records, int32_t count, TDevice* device,
                             TLogReply& reply);
    virtual std::unique_ptr<TDriverAccess> CreateDriverAccess(TDevice* device,
                                                              TAntipassbackConfiguration* configuration,
                                                              bool unlimited, bool leaveModelUnchanged);
    // The antipassback configuration the tables are built with; none in the base.
    virtual std::unique_ptr<TAntipassbackConfiguration> CreateAPB();
    virtual TControllerTableLimits GetMaximalCounts(TDevice* device) = 0;
    // Loads the parameter's cards as temporary cards; count gets the number of operations started, and
    // finished runs once for each of them.
    virtual void ActivateCards(TDevice* device, const TCardActivationParameter& parameter,
                               TCardOperationFinished finished, int32_t& count) = 0;
    // True when an operation was started; finished then runs once for it.
    virtual bool DeactivateCard(TDevice* device, TCard* card, TCardOperationFinished finished) = 0;
    // True when the controller's narrowest reader type has fewer significant bits than the widest type
    // (a controller with a 26-bit reader sorts its cards in reverse).
    virtual bool NeedReverseCardSorting(TDevice* device);
    virtual int32_t GetCorrectedScheduleEventObjNum(TDevice*, int32_t, int32_t objectNumber) {
        return objectNumber & 0xFF;
    }

    TDevice* CreateDevice(const std::string& name, TPort* port, int32_t address, int32_t logicalId,
                          int32_t version) override;
    void UpdateDeviceVersion(TDevice* device, int32_t version) override;
    // 22 reads the whole log of a device that is its own service device; 5 writes the firmware.
    void SpecialCommand(TDevice* device, int32_t commandCode, const std::vector<uint8_t>& data) override;
    // The tables built past the limits, the model untouched: (limit, size) of each.
    void CalculateMemoryUsage(TDevice* device, TDeviceMemoryUsageObject* usage) override;

    static int32_t GetUnlimitedMultiplier(bool unlimited) { return unlimited ? 3 : 1; }
    // Bus address 127 is the device itself; otherwise, among the devices on the device's port of that
    // media whose slave physical identifier is the address, the first enabled one, else the last
    // disabled one; none without.
    static TDevice* GetSubDevice(TDevice* device, uint8_t media, int32_t busAddress);
    // The controller with the serial at the device or below it; a serial elsewhere counts as unknown
    // (a device reports only for the devices behind it).
    static TDevice* FindControllerBehind(TDevice* device, const std::string& serial);
    // Decodes one record; false for a record that is no event (code's top byte not 1).
    bool DecodeLogRecord(const TQhxNativeMcLogRecord& record, TDevice* device, TDecodedLogRecord& decoded,
                         const std::function<double(double)>& localTime = {});

    static int32_t EncodeControllerMode(int32_t mode);
    static int32_t DecodeControllerMode(int32_t code);
    static int32_t EncodeAccessPointMode(int32_t mode);
    // mode apmOpened/apmClosed and the access point's flags
    static void DecodeAccessPointState(uint8_t value, int32_t& mode, uint32_t& states);
    static int32_t EncodeOutputMode(int32_t mode) { return mode == 1 ? 1 : 0; }
    static void DecodeOutputState(uint8_t nibble, int32_t& mode, uint32_t& states);
    static int32_t EncodeFuseMode(int32_t mode) { return mode; }
    static int32_t DecodeFuseMode(int32_t mode) { return mode; }
    static int32_t EncodeInputUsage(int32_t usage);
    static int32_t EncodeOutputUsage(int32_t usage);
    static int32_t EncodeOutputWorkingMode(int32_t mode);
    static int32_t EncodeReaderType(int32_t type);
    static int32_t EncodeScheduleEvent(int32_t kind, int32_t state) {
        return 126 + kind * 256 + state * 65536;
    }

    // Raises SIncorrectCall unless the device is its own service device.
    void RollbackLog(TDevice* device);

protected:
    // The card usage with the card limit less the places the temporary cards keep for themselves.
    void CorrectCardUsage(TDevice* device, TDeviceMemoryUsageObject* usage);
    // The parameter's cards handed to the connection manager as temporary cards, which reports each
    // once; count gets their number (none without an access group or cards).
    static void AddTemporaryCards(TDevice* device, const TCardActivationParameter& parameter,
                                  TCardOperationFinished finished, int32_t& count);

    IDeviceDriver& InterfaceObject() override { return FControllerInterface; }

    int32_t FReadersCount = 0;
    int32_t FAccessPointsCount = 0;
    int32_t FInputsCount = 0;
    int32_t FOutputsCount = 0;
    uint32_t FFusesCount = 0;
    uint32_t FInputUsages = 0;
    uint16_t FOutputUsages = 0;
    uint8_t FOptions = 0;
    int32_t FNameLengthLimit = 0;
    int32_t FMaxTimezones = 0;
    int32_t FMaxWeekzoneBytes = 0;
    int32_t FMaxWeekzones = 0;
    int32_t FMaxShifts = 0;
    int32_t FMaxHolidays = 0;
    int32_t FMaxCards = 0;
    int32_t FEventRecordSize = 0;
    uint32_t FTemporaryCardMaximalCount = 0;
    int32_t FMaxScheduledManagements = 0;

private:
    class TControllerInterface : public TDeviceDriverInterface<IControllerDriver> {
    public:
        using TDeviceDriverInterface<IControllerDriver>::TDeviceDriverInterface;
        int32_t GetReadersCount() const override { return Driver().GetReadersCount(); }
        int32_t GetAccessPointsCount() const override { return Driver().GetAccessPointsCount(); }
        int32_t GetInputsCount() const override { return Driver().GetInputsCount(); }
        int32_t GetOutputsCount() const override { return Driver().GetOutputsCount(); }
        int32_t GetFusesCount() const override { return Driver().GetFusesCount(); }
        uint64_t GetInputUsages() const override { return Driver().GetInputUsages(); }
        uint64_t GetOutputUsages() const override { return Driver().GetOutputUsages(); }
        TControllerDriverOptions GetOptions() const override { return Driver().GetOptions(); }
        std::string GetInputCaption(int32_t index) const override { return Driver().GetInputCaption(index); }
        std::string GetFuseCaption(int32_t index) const override { return Driver().GetFuseCaption(index); }
        std::string GetOutputCaption(int32_t index) const override {
            return Driver().GetOutputCaption(index);
        }
        std::string GetReaderCaption(int32_t index) const override {
            return Driver().GetReaderCaption(index);
        }
        int32_t GetTemporaryCardMaximalCount() const override {
            return Driver().GetTemporaryCardMaximalCount();
        }

    private:
        const TControllerDriver& Driver() const { return static_cast<const TControllerDriver&>(FDriver); }
    };

    TControllerInterface FControllerInterface{*this};
};

// The controller driver of a device; none for any other driver.
TControllerDriver* GetControllerDriver(TDevice* device);

// The end of a synchronisation: on failure the fail event when the system settings ask for it; then the
// device's synchronisation calls end and its last synchronisation is marked failed or not.
void SynchronizationFinished(TDevice* device, bool success);

} // namespace kord
