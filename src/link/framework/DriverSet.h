#pragma once
// The registry of driver instances, in registration order. The process has one, Drivers, which the
// driver framework's start makes; while it exists it answers the model's RequestDriverProc. Drivers are
// shared: the set and every device that took one's interface keep it alive.
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kord {

class IDeviceDriver;
class TDeviceDriver;
struct TDriverTableRow;

class TDriverSet {
public:
    // Installs RequestDriver as the model's RequestDriverProc.
    TDriverSet();
    // Clears RequestDriverProc first.
    ~TDriverSet();
    TDriverSet(const TDriverSet&) = delete;
    TDriverSet& operator=(const TDriverSet&) = delete;

    void Add(std::shared_ptr<TDeviceDriver> driver);
    int32_t GetCount() const { return static_cast<int32_t>(FDrivers.size()); }
    TDeviceDriver* GetDriver(int32_t index) const { return FDrivers.at(static_cast<size_t>(index)).get(); }
    // The first registered driver of the type code, or with exactly this type name; none when none.
    TDeviceDriver* GetDriverByType(int32_t typeCode) const;
    TDeviceDriver* GetDriverByTypeName(const std::string& typeName) const;
    // The interface of GetDriverByType's driver, or none.
    std::shared_ptr<IDeviceDriver> RequestDriver(int32_t typeCode) const;

    // The registration entries of driver classes register each class once per set: true the first time.
    bool ClaimClassRegistration(const std::string& className);
    // RegisterStaticDrivers runs once per set: true the first time.
    bool ClaimStaticRegistration();

    // The controller families stand above the driver framework, so the table's rows reach their
    // drivers through a factory that the hosting program installs (InstallFamilyDrivers); a row it
    // answers none for, or every row of a set without one, is served by its row alone.
    using TFamilyDriverFactory = std::function<TDeviceDriver*(TDriverSet&, const TDriverTableRow&)>;
    void SetFamilyDriverFactory(TFamilyDriverFactory factory) { FFamilyDriverFactory = std::move(factory); }
    TDeviceDriver* CreateFamilyDriver(const TDriverTableRow& row);

private:
    std::vector<std::shared_ptr<TDeviceDriver>> FDrivers;
    std::set<std::string> FRegisteredClasses;
    bool FStaticDriversRegistered = false;
    TFamilyDriverFactory FFamilyDriverFactory;
};

// The process's driver registry; none before the driver framework starts and after it ends.
extern TDriverSet* Drivers;

} // namespace kord
