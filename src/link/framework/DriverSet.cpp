/*
 * Keeps the drivers in the order they were added and finds them by type code or type name with a
 * linear search. The constructor hooks the set into the model's driver requests, which end in
 * RequestDriver, and the destructor unhooks it.
 */
#include "link/framework/DriverSet.h"

#include "link/framework/DeviceDriver.h"

#include <algorithm>
#include <utility>

namespace kord {

TDriverSet* Drivers = nullptr;

TDriverSet::TDriverSet() {
    SetRequestDriverProc([this](int32_t typeCode) { return RequestDriver(typeCode); });
}

TDriverSet::~TDriverSet() {
    // The installed function captures this set, so it must go before the members are destroyed.
    SetRequestDriverProc(nullptr);
}

void TDriverSet::Add(std::shared_ptr<TDeviceDriver> driver) {
    if (driver) FDrivers.push_back(std::move(driver));
}

TDeviceDriver* TDriverSet::GetDriverByType(int32_t typeCode) const {
    auto it = std::find_if(FDrivers.begin(), FDrivers.end(),
                           [typeCode](const auto& driver) { return driver->GetTypeCode() == typeCode; });
    return it == FDrivers.end() ? nullptr : it->get();
}

TDeviceDriver* TDriverSet::GetDriverByTypeName(const std::string& typeName) const {
    // Type names can repeat: the table rows 585 and 601 share one, so the earlier registration
    // wins.
    auto it = std::find_if(FDrivers.begin(), FDrivers.end(),
                           [&typeName](const auto& driver) { return driver->GetTypeName() == typeName; });
    return it == FDrivers.end() ? nullptr : it->get();
}

std::shared_ptr<IDeviceDriver> TDriverSet::RequestDriver(int32_t typeCode) const {
    TDeviceDriver* driver = GetDriverByType(typeCode);
    return driver ? driver->GetInterface() : nullptr;
}

bool TDriverSet::ClaimClassRegistration(const std::string& className) {
    return FRegisteredClasses.insert(className).second;
}

bool TDriverSet::ClaimStaticRegistration() {
    // The exchange sets the flag and returns its old value, false only once.
    return !std::exchange(FStaticDriversRegistered, true);
}

TDeviceDriver* TDriverSet::CreateFamilyDriver(const TDriverTableRow& row) {
    return FFamilyDriverFactory ? FFamilyDriverFactory(*this, row) : nullptr;
}

} // namespace kord
