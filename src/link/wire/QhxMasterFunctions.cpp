/*
 * Picks the set of native functions for a way of reaching a device and gives those functions their
 * names in the trace. A caller asks for the table of a master type, checks the entry it needs for
 * null and calls it through QhxMasterCall, which looks the pointer up in a separate list of names.
 * The two are joined only by pointer value, so a function added to a per-master table needs a row
 * in the name list too, or its calls are traced as "UNKNOWN". The tables are constant once built;
 * the only state that changes is the last lookup kept in each TQhxFunctionNames object.
 */
#include "link/wire/QhxMasterFunctions.h"

#include "link/wire/QhxConnectionManager.h"

#include <array>

namespace kord {

namespace {

// Fits the library's two-argument function into the one-argument StateGet slot by fixing the
// second argument. The tables and the name list must both use this wrapper's address: the library
// function's own address would not match in the lookup. As the trace sees only the wrapper's
// arguments, the fixed 1 does not appear there.
QhxHandle QhxMasterAbrinStateGet(QhxHandle command) {
    return QhxApiAbrinMcTaskStateGet_Create(command, 1);
}

// Function is the key, compared by address and never called through this type; whoever wants to
// call it must cast it back to its real signature first.
struct TQhxFunctionName {
    TQhxAnyFunction Function;
    const char* Name;
};

// The size is written out twice and must follow the rows: one row too many does not compile, but
// one too few leaves a last entry with a null function and a null name, which a search for null
// would then find.
const std::array<TQhxFunctionName, 29>& QhxFunctionNameTable() {
    static const std::array<TQhxFunctionName, 29> table{{
        {QhxAnyFunction(QhxApiNativeMcDevice_Create), "QhxApiNativeMcDevice_Create"},
        {QhxAnyFunction(QhxApiCorraMcDevice_Create), "QhxApiCorraMcDevice_Create"},
        {QhxAnyFunction(QhxApiNativeMcDeviceMaster_Create), "QhxApiNativeMcDeviceMaster_Create"},
        {QhxAnyFunction(QhxApiCorraMcConnection_Create), "QhxApiCorraMcConnection_Create"},
        {QhxAnyFunction(QhxApiNativeMcDeviceSlaveConnection_Create),
         "QhxApiNativeMcDeviceSlaveConnection_Create"},
        {QhxAnyFunction(QhxApiCorraMcTaskTypeGet_Create), "QhxApiCorraMcTaskTypeGet_Create"},
        {QhxAnyFunction(QhxApiAbrinMcTaskTypeExGet_Create), "QhxApiAbrinMcTaskTypeExGet_Create"},
        // the state get of devices reached directly asks with its second argument 1
        {QhxAnyFunction(QhxMasterAbrinStateGet), "QhxApiAbrinMcTaskStateGet_Create"},
        {QhxAnyFunction(QhxApiCorraMcTaskStateGet_Create), "QhxApiCorraMcTaskStateGet_Create"},
        {QhxAnyFunction(QhxApiAbrinMcTaskStateExGet_Create), "QhxApiAbrinMcTaskStateExGet_Create"},
        {QhxAnyFunction(QhxApiAbrinMcTaskDateTimeSet_Create), "QhxApiAbrinMcTaskDateTimeSet_Create"},
        {QhxAnyFunction(QhxApiCorraMcTaskDateTimeSet_Create), "QhxApiCorraMcTaskDateTimeSet_Create"},
        {QhxAnyFunction(QhxApiCorraMcTaskStateSet_Create), "QhxApiCorraMcTaskStateSet_Create"},
        {QhxAnyFunction(QhxApiCorraMcTaskStateSet_Append), "QhxApiCorraMcTaskStateSet_Append"},
        {QhxAnyFunction(QhxApiAbrinMcTaskStateExSet_Create), "QhxApiAbrinMcTaskStateExSet_Create"},
        {QhxAnyFunction(QhxApiAbrinMcTaskStateExSet_Append), "QhxApiAbrinMcTaskStateExSet_Append"},
        {QhxAnyFunction(QhxApiCorraMcTaskFactorySettingsSet_Create),
         "QhxApiCorraMcTaskFactorySettingsSet_Create"},
        {QhxAnyFunction(QhxApiAbrinMcTaskFactorySettingsExSet_Create),
         "QhxApiAbrinMcTaskFactorySettingsExSet_Create"},
        {QhxAnyFunction(QhxApiCorraMcTaskReboot_Create), "QhxApiCorraMcTaskReboot_Create"},
        {QhxAnyFunction(QhxApiAbrinMcTaskRebootEx_Create), "QhxApiAbrinMcTaskRebootEx_Create"},
        {QhxAnyFunction(QhxApiCorraMcTaskEepromSetEx_Create), "QhxApiCorraMcTaskEepromSetEx_Create"},
        {QhxAnyFunction(QhxApiCorraMcTaskEepromSetEx_Append), "QhxApiCorraMcTaskEepromSetEx_Append"},
        {QhxAnyFunction(QhxApiAbrinMcTaskEepromExSetEx_Create), "QhxApiAbrinMcTaskEepromExSetEx_Create"},
        {QhxAnyFunction(QhxApiAbrinMcTaskEepromExSetEx_Append), "QhxApiAbrinMcTaskEepromExSetEx_Append"},
        {QhxAnyFunction(QhxApiCorraMcTaskEepromGetEx_Create), "QhxApiCorraMcTaskEepromGetEx_Create"},
        {QhxAnyFunction(QhxApiCorraMcTaskEepromGetEx_GetResult), "QhxApiCorraMcTaskEepromGetEx_GetResult"},
        {QhxAnyFunction(QhxApiAbrinMcTaskEepromExGetEx_Create), "QhxApiAbrinMcTaskEepromExGetEx_Create"},
        {QhxAnyFunction(QhxApiAbrinMcTaskEepromExGetEx_GetResult),
         "QhxApiAbrinMcTaskEepromExGetEx_GetResult"},
        {QhxAnyFunction(QhxApiAbrinMcTaskEepromGetEx_GetResult), "QhxApiAbrinMcTaskEepromGetEx_GetResult"},
    }};
    return table;
}

} // namespace

const TQhxMasterFunctions& QhxMasterFunctions(TMasterType type) {
    // Fallback for a device with no master. The entries are positional, in the field order of
    // TQhxMasterFunctions, and neighbours such as FactorySettings and Reboot share a signature, so
    // swapping them still compiles. Everything that takes a slave connection is null here except
    // the memory read.
    static const TQhxMasterFunctions none{QhxApiNativeMcDevice_Create,
                                          nullptr,
                                          nullptr,
                                          QhxMasterAbrinStateGet,
                                          QhxApiAbrinMcTaskDateTimeSet_Create,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          QhxApiAbrinMcTaskEepromExGetEx_Create,
                                          QhxApiAbrinMcTaskEepromExGetEx_GetResult};
    // All thirteen entries are set, so no operation is skipped for this type.
    static const TQhxMasterFunctions corra{QhxApiCorraMcDevice_Create,
                                           QhxApiCorraMcConnection_Create,
                                           QhxApiCorraMcTaskTypeGet_Create,
                                           QhxApiCorraMcTaskStateGet_Create,
                                           QhxApiCorraMcTaskDateTimeSet_Create,
                                           QhxApiCorraMcTaskStateSet_Create,
                                           QhxApiCorraMcTaskStateSet_Append,
                                           QhxApiCorraMcTaskFactorySettingsSet_Create,
                                           QhxApiCorraMcTaskReboot_Create,
                                           QhxApiCorraMcTaskEepromSetEx_Create,
                                           QhxApiCorraMcTaskEepromSetEx_Append,
                                           QhxApiCorraMcTaskEepromGetEx_Create,
                                           QhxApiCorraMcTaskEepromGetEx_GetResult};
    // Also complete, but laid out two to a row: read it left to right, then down. It shares its
    // device creation with ilvan and its date and time set with both none and ilvan.
    static const TQhxMasterFunctions zorvan{
        QhxApiNativeMcDeviceMaster_Create,       QhxApiNativeMcDeviceSlaveConnection_Create,
        QhxApiAbrinMcTaskTypeExGet_Create,       QhxApiAbrinMcTaskStateExGet_Create,
        QhxApiAbrinMcTaskDateTimeSet_Create,     QhxApiAbrinMcTaskStateExSet_Create,
        QhxApiAbrinMcTaskStateExSet_Append,      QhxApiAbrinMcTaskFactorySettingsExSet_Create,
        QhxApiAbrinMcTaskRebootEx_Create,        QhxApiAbrinMcTaskEepromExSetEx_Create,
        QhxApiAbrinMcTaskEepromExSetEx_Append,   QhxApiAbrinMcTaskEepromExGetEx_Create,
        QhxApiAbrinMcTaskEepromExGetEx_GetResult};
    // reads of a radio-bus slave go through a transit job: only their result function is here
    static const TQhxMasterFunctions ilvan{QhxApiNativeMcDeviceMaster_Create,
                                           nullptr,
                                           nullptr,
                                           QhxMasterAbrinStateGet,
                                           QhxApiAbrinMcTaskDateTimeSet_Create,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           QhxApiAbrinMcTaskEepromGetEx_GetResult};
    // There is no default label, so a compiler that checks enum switches can point here when a
    // master type is added. A value outside the four listed leaves the switch and gets the same
    // table as mtNone.
    switch (type) {
    case mtCorra:
        return corra;
    case mtZorvan:
        return zorvan;
    case mtIlvan:
        return ilvan;
    case mtNone:
        break;
    }
    return none;
}

// Scans the list from the start and remembers a hit, so the " returns " line after a call finds
// its name without a second scan. The method is const yet writes the two cache fields without a
// lock, so one object must not be used by several threads at once.
const char* TQhxFunctionNames::Find(TQhxAnyFunction function) const {
    // The null test matters before the first hit: FLastFunction is still null then, and a null
    // argument would match it and return the null FLastName, from which the callers build a
    // std::string.
    if (function != nullptr && function == FLastFunction) return FLastName;
    for (const TQhxFunctionName& entry : QhxFunctionNameTable())
        if (entry.Function == function) {
            FLastFunction = function;
            FLastName = entry.Name;
            return entry.Name;
        }
    // A miss is not remembered, so the previous hit stays cached and an unlisted function is
    // searched for in full each time.
    return "UNKNOWN";
}

std::size_t TQhxFunctionNames::Count() {
    return QhxFunctionNameTable().size();
}

// Valid indexes run from 0 to Count() - 1, that is 0 to 28; at() throws std::out_of_range beyond
// that.
TQhxAnyFunction TQhxFunctionNames::FunctionAt(std::size_t index) {
    return QhxFunctionNameTable().at(index).Function;
}

const char* TQhxFunctionNames::NameAt(std::size_t index) {
    return QhxFunctionNameTable().at(index).Name;
}

} // namespace kord
