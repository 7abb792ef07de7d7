#pragma once
// What the creation wizards' pages share during one run: every page reads it when it is entered and
// writes it when it is left, and the wizard acts on it once the operator finishes. The objects held
// here are kept alive for the run, so one deleted by another workstation meanwhile is still safe to
// look at (its state tells).
#include "core/hardware/ReaderType.h"
#include "core/model/ModelSet.h"

#include <memory>
#include <string>
#include <vector>

namespace kord {

class TCard;
class TCardEnroller;
class TCardHolder;
class TDeviceSet;
class THost;

class TCreationData_ModelObject {
public:
    virtual ~TCreationData_ModelObject() = default;
    // Not empty once blanks are trimmed at both ends.
    virtual bool IsNameValid(const std::string& name) const;

    std::string Name;
};

// The ways cards are made.
enum TCardCreationMethod : uint8_t {
    ccmEnroll = 0,
    ccmChooseUnused = 1,
    ccmManual = 2,
    ccmBatch = 3
};

class TCreationData_Card : public TCreationData_ModelObject {
public:
    // The cards are for the holder; none: cards without a holder.
    explicit TCreationData_Card(TCardHolder* holder);
    ~TCreationData_Card() override;
    TCreationData_Card(const TCreationData_Card&) = delete;
    TCreationData_Card& operator=(const TCreationData_Card&) = delete;

    // Also no card of Cards has the name.
    bool IsNameValid(const std::string& name) const override;

    void AddObject(TOBPersistent* object);
    int32_t ObjectCount() const { return static_cast<int32_t>(FObjects.size()); }
    TOBPersistent* Objects(int32_t index) const { return FObjects.at(static_cast<size_t>(index)).Get(); }
    std::vector<TOBPersistent*> GetObjects() const;

    void AddEnrolled(const std::string& name, const std::string& code);
    void ClearEnrolled();

    // A valid code that no card has for the reader types in use.
    bool IsCodeAcceptable(const std::string& code) const;
    // Every method but choosing unused cards, which needs a holder and a card without one.
    bool CanUseMethod(int32_t method) const;

    // "100,200" or "100/200" (facility 0..255, number 0..65535) as facility * 65536 + number, or a plain
    // number 0..16777215; -1 for anything else. A separator with nothing after it is ignored.
    static int64_t ParseBatchCode(const std::string& text);

    TCardHolder* GetHolder() const;

    std::unique_ptr<TCardEnroller> Enroller;
    bool Security = false;
    bool Disalarm = false;
    bool VIP = false;
    std::string Code;
    std::string PIN;
    uint8_t Method = ccmEnroll;
    int32_t Status = 1; // TCardType: enabled
    bool ExpiredUsed = false;
    double Expired = 0; // now, when made
    std::vector<std::string> EnrolledCodes;
    bool UseDefaultEnrollmentDevice = true;
    bool UseDefaultCardAttributes = true;
    std::vector<std::string> EnrolledNames;
    bool AllowDayNightSwitch = false;
    bool StartAtList = false;
    bool AntipassbackDisabled = false;
    int32_t BatchCount = 10;
    std::string BatchFirstCode;

private:
    TKeepAlive FHolder;
    std::vector<TKeepAlive> FObjects;
};

class TCreationData_Device {
public:
    TCreationData_Device();
    ~TCreationData_Device();
    TCreationData_Device(const TCreationData_Device&) = delete;
    TCreationData_Device& operator=(const TCreationData_Device&) = delete;

    bool Manual = true;
    // 0 not started, 1 searching, 2 applying, 3 checking, 4 finished.
    uint8_t State = 0;
    // The checking page was shown.
    bool Checked = false;
    THost* Host = nullptr;
    // The existing devices already given to found devices in this run.
    TDeviceSet* Devices = nullptr;
};

} // namespace kord
