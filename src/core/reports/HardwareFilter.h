/*
 * Holds the criteria for narrowing the hardware tree and the types that judge them. Values arrive
 * through setters, each beside a Checked flag that says whether the value counts. The parts share
 * THardwarePartFilter, whose Custom method answers for ftAll and ftNone before criteria are looked
 * at; inputs and outputs also share a template. THardwareFilter joins the parts and picks one by
 * the object's class, so an object must pass both the base test and its own part.
 */
#pragma once
// The filter of the hardware tree: the name text of the common base, then one part per kind of
// hardware object (devices, ports, inputs, outputs, readers, physical access points, physical doors),
// each with its own filter type and criteria, and the panel's room and plan choices. Criteria that no
// part evaluates are kept for the panel only.
#include "core/access/Door.h"
#include "core/hardware/Input.h"
#include "core/hardware/Output.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/reports/ModelObjectFilter.h"

#include <memory>
#include <string>

namespace kord {

class TDevice;
class TPort;
class TInput;
class TOutput;
class TReader;
class TModelObject;
class TPhysicalAccessPoint;
class TPhysicalDoor;

// TDeviceFilter::Accept reads the first pair against the device's inquired state and the second
// pair against its connected port. One value is held at a time, so a filter cannot ask for both a
// state and a port.
enum TDeviceFilterConnection : int32_t {
    dvfConnected,
    dvfDisconnected,
    dvfPlugged,
    dvfUnplugged
};
enum TDeviceFilterConflicts : int32_t {
    dvfName,
    dvfAddress,
    dvfType
};
enum TPortFilterConnection : int32_t {
    pfConnected,
    pfDisconnected
};
// Serves as the connection type of the input filter's template, as TOutputFilterConnection does
// for outputs. The plugged value comes first in both, which makes it the template's default.
enum TInputFilterConnection : int32_t {
    ifPlugged,
    ifUnplugged
};
enum TOutputFilterConnection : int32_t {
    ofPlugged,
    ofUnplugged
};
// A reader counts as plugged when it has an access point.
enum TReaderFilterConnection : int32_t {
    rfPlugged,
    rfUnplugged
};
enum TAccessPointFilterConnection : int32_t {
    afPluggedTo,
    afUnpluggedFrom
};
enum TAccessPointFilterConnectionObject : int32_t {
    afoAll,
    afoSensor,
    afoRTE,
    afoFire,
    afoBurglary,
    afoLock,
    afoReader
};
// A door counts as plugged when it has a controller.
enum TDoorFilterConnection : int32_t {
    dfPlugged,
    dfUnplugged
};

// What every part has: its filter type, ftAll after construction.
class THardwarePartFilter {
public:
    TFilterType GetFilterType() const { return FFilterType; }
    void SetFilterType(TFilterType type) { FFilterType = type; }

protected:
    // ftAll and ftNone decide alone; answers whether the criteria are to be asked.
    bool Custom(bool& verdict) const {
        // The verdict is written on each call but has meaning only when the answer is false. ftAll
        // gives verdict true and answer false, ftNone gives false and false, ftCustom gives false
        // and true, and the caller then goes on to its criteria.
        verdict = FFilterType == ftAll;
        return FFilterType == ftCustom;
    }

private:
    // Starts at ftAll, while TModelObjectFilter starts at ftCustom with an empty name text. A new
    // THardwareFilter therefore runs the name test, which passes, and then a part that passes as
    // well.
    TFilterType FFilterType = ftAll;
};

// Accept weighs the connection and the device type. Setting a value does not switch its criterion
// on: SetConnection(dvfUnplugged) changes no result until SetConnectionChecked(true) is called
// too.
class TDeviceFilter : public THardwarePartFilter {
public:
    void SetConnection(TDeviceFilterConnection value) { FConnection = value; }
    void SetConnectionChecked(bool value) { FConnectionChecked = value; }
    // Read only while the connection is checked and equals dvfPlugged; with the other values the
    // name stays stored without effect.
    void SetPluggedToPort(const std::string& name) { FPluggedToPort = name; }
    void SetDeviceType(int32_t typeCode) { FDeviceType = typeCode; }
    void SetDeviceTypeChecked(bool value) { FDeviceTypeChecked = value; }
    void SetConflicts(TDeviceFilterConflicts value) { FConflicts = value; }
    void SetConflictsChecked(bool value) { FConflictsChecked = value; }
    void SetState(int32_t value) { FState = value; }
    void SetStateChecked(bool value) { FStateChecked = value; }
    TDeviceFilterConnection GetConnection() const { return FConnection; }
    bool GetConnectionChecked() const { return FConnectionChecked; }
    const std::string& GetPluggedToPort() const { return FPluggedToPort; }
    int32_t GetDeviceType() const { return FDeviceType; }
    bool GetDeviceTypeChecked() const { return FDeviceTypeChecked; }
    TDeviceFilterConflicts GetConflicts() const { return FConflicts; }
    bool GetConflictsChecked() const { return FConflictsChecked; }
    bool GetStateChecked() const { return FStateChecked; }

    bool Accept(const TDevice& device) const;

private:
    // This default takes effect as soon as the connection is checked, even if SetConnection was
    // never called.
    TDeviceFilterConnection FConnection = dvfConnected;
    bool FConnectionChecked = false;
    std::string FPluggedToPort;
    // Compared for equality with the device's type code. Zero is not treated as "any type"; the
    // flag below is what switches the test off.
    int32_t FDeviceType = 0;
    bool FDeviceTypeChecked = false;
    TDeviceFilterConflicts FConflicts = dvfName;
    bool FConflictsChecked = false;
    int32_t FState = 0;
    bool FStateChecked = false;
};

class TPortFilter : public THardwarePartFilter {
public:
    void SetConnection(TPortFilterConnection value) { FConnection = value; }
    void SetConnectionChecked(bool value) { FConnectionChecked = value; }
    TPortFilterConnection GetConnection() const { return FConnection; }
    bool GetConnectionChecked() const { return FConnectionChecked; }

    // The answer follows from the filter type alone: ftAll and ftCustom pass, ftNone fails.
    bool Accept(const TPort& port) const;

private:
    TPortFilterConnection FConnection = pfConnected;
    bool FConnectionChecked = false;
};

// Inputs and outputs: usage, connection and state.
template <class TUsage, class TConnection>
class TElementUsageFilter : public THardwarePartFilter {
public:
    void SetUsage(TUsage value) { FUsage = value; }
    void SetUsageChecked(bool value) { FUsageChecked = value; }
    void SetConnection(TConnection value) { FConnection = value; }
    void SetConnectionChecked(bool value) { FConnectionChecked = value; }
    void SetState(int32_t value) { FState = value; }
    void SetStateChecked(bool value) { FStateChecked = value; }
    TUsage GetUsage() const { return FUsage; }
    bool GetUsageChecked() const { return FUsageChecked; }
    TConnection GetConnection() const { return FConnection; }
    bool GetConnectionChecked() const { return FConnectionChecked; }
    bool GetStateChecked() const { return FStateChecked; }

    // The usage is the only criterion that decides.
    bool AcceptUsage(TUsage usage) const {
        // Under ftCustom an unchecked usage passes any element, and a checked one passes only an
        // element of equal usage.
        bool verdict = false;
        if (!Custom(verdict)) return verdict;
        return !FUsageChecked || usage == FUsage;
    }

private:
    TUsage FUsage{};
    bool FUsageChecked = false;
    // Value-initialised to zero, which is ifPlugged for inputs and ofPlugged for outputs.
    // Reordering those enumerations would change the default.
    TConnection FConnection{};
    bool FConnectionChecked = false;
    int32_t FState = 0;
    bool FStateChecked = false;
};

// The criteria and their test live in the template; Accept only fetches the input's usage and
// passes it to AcceptUsage.
class TInputFilter : public TElementUsageFilter<TInputUsage, TInputFilterConnection> {
public:
    bool Accept(const TInput& input) const;
};

// Works as the input filter does, but is a separate type with its own usage enumeration, so an
// input usage cannot be set here by mistake.
class TOutputFilter : public TElementUsageFilter<TOutputUsage, TOutputFilterConnection> {
public:
    bool Accept(const TOutput& output) const;
};

// Without the checked flag, ftCustom passes any reader, whether or not it has an access point.
class TReaderFilter : public THardwarePartFilter {
public:
    void SetConnection(TReaderFilterConnection value) { FConnection = value; }
    void SetConnectionChecked(bool value) { FConnectionChecked = value; }
    TReaderFilterConnection GetConnection() const { return FConnection; }
    bool GetConnectionChecked() const { return FConnectionChecked; }

    bool Accept(const TReader& reader) const;

private:
    TReaderFilterConnection FConnection = rfPlugged;
    bool FConnectionChecked = false;
};

// Accept takes the common base class because two kinds of point reach it from
// THardwareFilter::Accept. Its answer depends on the filter type alone, so both kinds are treated
// alike.
class TAccessPointFilter : public THardwarePartFilter {
public:
    void SetConnection(TAccessPointFilterConnection value) { FConnection = value; }
    void SetConnectionChecked(bool value) { FConnectionChecked = value; }
    void SetConnectionObject(TAccessPointFilterConnectionObject value) { FConnectionObject = value; }
    void SetDoorTimeMin(int32_t value) { FDoorTimeMin = value; }
    void SetDoorTimeMax(int32_t value) { FDoorTimeMax = value; }
    void SetDoorTimeChecked(bool value) { FDoorTimeChecked = value; }
    void SetLockChecked(bool value) { FLockChecked = value; }
    void SetLockTimeMin(int32_t value) { FLockTimeMin = value; }
    void SetLockTimeMax(int32_t value) { FLockTimeMax = value; }
    void SetLockTimeChecked(bool value) { FLockTimeChecked = value; }
    void SetState(int32_t value) { FState = value; }
    void SetStateChecked(bool value) { FStateChecked = value; }
    TAccessPointFilterConnection GetConnection() const { return FConnection; }
    bool GetConnectionChecked() const { return FConnectionChecked; }
    TAccessPointFilterConnectionObject GetConnectionObject() const { return FConnectionObject; }
    int32_t GetDoorTimeMin() const { return FDoorTimeMin; }
    int32_t GetDoorTimeMax() const { return FDoorTimeMax; }
    bool GetDoorTimeChecked() const { return FDoorTimeChecked; }
    bool GetLockChecked() const { return FLockChecked; }
    int32_t GetLockTimeMin() const { return FLockTimeMin; }
    int32_t GetLockTimeMax() const { return FLockTimeMax; }
    bool GetLockTimeChecked() const { return FLockTimeChecked; }
    bool GetStateChecked() const { return FStateChecked; }

    // A physical access point, or a physical door's entrance or exit as the hardware tree shows it.
    bool Accept(const TModelObject& point) const;

private:
    TAccessPointFilterConnection FConnection = afPluggedTo;
    bool FConnectionChecked = false;
    // Starts at afoAll, so no single kind of connected object is chosen until the setter is
    // called.
    TAccessPointFilterConnectionObject FConnectionObject = afoAll;
    int32_t FDoorTimeMin = 0;
    int32_t FDoorTimeMax = 0;
    bool FDoorTimeChecked = false;
    bool FLockChecked = false;
    int32_t FLockTimeMin = 0;
    int32_t FLockTimeMax = 0;
    bool FLockTimeChecked = false;
    int32_t FState = 0;
    bool FStateChecked = false;
};

// Up to three criteria apply together. With dfPlugged and dtOneSided both checked, a one-sided
// door that has no controller fails on the connection before its type is compared.
class TDoorFilter : public THardwarePartFilter {
public:
    void SetConnection(TDoorFilterConnection value) { FConnection = value; }
    void SetConnectionChecked(bool value) { FConnectionChecked = value; }
    void SetDoorType(TDoorType value) { FDoorType = value; }
    void SetDoorTypeChecked(bool value) { FDoorTypeChecked = value; }
    void SetAntipassback(TAntipassbackType value) { FAntipassback = value; }
    void SetAntipassbackChecked(bool value) { FAntipassbackChecked = value; }
    TDoorFilterConnection GetConnection() const { return FConnection; }
    bool GetConnectionChecked() const { return FConnectionChecked; }
    TDoorType GetDoorType() const { return FDoorType; }
    bool GetDoorTypeChecked() const { return FDoorTypeChecked; }
    TAntipassbackType GetAntipassback() const { return FAntipassback; }
    bool GetAntipassbackChecked() const { return FAntipassbackChecked; }

    bool Accept(const TPhysicalDoor& door) const;

private:
    TDoorFilterConnection FConnection = dfPlugged;
    bool FConnectionChecked = false;
    // These defaults are real choices, not "any": checking the door type without setting it asks
    // for one-sided doors, and checking antipassback alone asks for apbNone.
    TDoorType FDoorType = dtOneSided;
    bool FDoorTypeChecked = false;
    TAntipassbackType FAntipassback = apbNone;
    bool FAntipassbackChecked = false;
};

// The rooms' and plans' choices of the panel: kept, asked by nobody.
class TSimpleFilter : public THardwarePartFilter {
public:
    // ftCustom fails here just as ftNone does, since there are no criteria that could let
    // something through.
    bool Accept() const { return GetFilterType() == ftAll; }
};

// The base's own filter type stands above the parts: ftNone there rejects everything, while ftAll
// skips the name test but still asks the part.
class THardwareFilter : public TModelObjectFilter {
public:
    // The base test, then the part of the object's class.
    bool Accept(const TOBPersistent* object) const override;

    // The parts are public and held by value, so callers set criteria on them directly and a copy
    // of the filter carries its own criteria.
    TDeviceFilter DeviceFilter;
    TPortFilter PortFilter;
    TInputFilter InputFilter;
    TOutputFilter OutputFilter;
    TReaderFilter ReaderFilter;
    TAccessPointFilter AccessPointFilter;
    TDoorFilter DoorFilter;
    // THardwareFilter::Accept does not consult this part or the next, so their settings leave its
    // answer unchanged.
    TSimpleFilter RoomFilter;
    TSimpleFilter PlanFilter;
};

} // namespace kord
