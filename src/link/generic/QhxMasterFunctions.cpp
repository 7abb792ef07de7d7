/*
 * Chooses the native functions that fit the way a device is reached, so that a caller can follow
 * one sequence of steps without branching on the master type. Four constant tables are filled by
 * position, in the member order of TQhxMasterFunctions, and the lookup returns a reference to one
 * of them. Beside the functions stand their names as text. Several entries are null in two of the
 * tables, so a caller has to test a pointer before calling through it.
 */
#include "link/generic/QhxMasterFunctions.h"

#include "link/generic/QhxConnectionManager.h"

namespace kord {

namespace {

// Adapts a native function with two parameters to the StateGet entry, which passes only the
// command. The tables for mtNone and mtIlvan share it; the other two have functions that already
// fit the entry.
QhxHandle QhxMasterAbrinStateGet(QhxHandle command) {
    return QhxApiAbrinMcTaskStateGet_Create(command, 1);
}

} // namespace

// The tables are local statics: they are built once, on the first call, and live until the program
// ends, so a caller may keep the reference. Nothing in them changes afterwards, and the same type
// gives the same table each time.
const TQhxMasterFunctions& QhxMasterFunctions(TMasterType type) {
    // For a device reached without a master. There is no slave connection to create, and type
    // request, state setting, factory settings, reboot and memory writing are null. Reading the
    // state, setting the time and reading memory remain. The values are matched to members by
    // position alone, so a member added to the struct needs a value at the same place in all four
    // tables. Two neighbouring entries of the same type, if swapped, would still compile.
    static const TQhxMasterFunctions none{QhxApiNativeMcDevice_Create,
                                          "QhxApiNativeMcDevice_Create",
                                          nullptr,
                                          "",
                                          nullptr,
                                          "",
                                          QhxMasterAbrinStateGet,
                                          "QhxApiAbrinMcTaskStateGet_Create",
                                          QhxApiAbrinMcTaskDateTimeSet_Create,
                                          "QhxApiAbrinMcTaskDateTimeSet_Create",
                                          nullptr,
                                          nullptr,
                                          "",
                                          nullptr,
                                          "",
                                          nullptr,
                                          "",
                                          nullptr,
                                          nullptr,
                                          "",
                                          QhxApiAbrinMcTaskEepromExGetEx_Create,
                                          QhxApiAbrinMcTaskEepromExGetEx_GetResult,
                                          "QhxApiAbrinMcTaskEepromExGetEx_Create"};
    // The only table that takes all its functions from the Corra family, beginning with the device
    // itself. It has no null entry, so each operation is available. Handles made through this
    // table should be used with functions from this table, for example a MemoryWriteCreate task
    // with the MemoryWriteAppend beside it.
    static const TQhxMasterFunctions corra{QhxApiCorraMcDevice_Create,
                                           "QhxApiCorraMcDevice_Create",
                                           QhxApiCorraMcConnection_Create,
                                           "QhxApiCorraMcConnection_Create",
                                           QhxApiCorraMcTaskTypeGet_Create,
                                           "QhxApiCorraMcTaskTypeGet_Create",
                                           QhxApiCorraMcTaskStateGet_Create,
                                           "QhxApiCorraMcTaskStateGet_Create",
                                           QhxApiCorraMcTaskDateTimeSet_Create,
                                           "QhxApiCorraMcTaskDateTimeSet_Create",
                                           QhxApiCorraMcTaskStateSet_Create,
                                           QhxApiCorraMcTaskStateSet_Append,
                                           "QhxApiCorraMcTaskStateSet_Create",
                                           QhxApiCorraMcTaskFactorySettingsSet_Create,
                                           "QhxApiCorraMcTaskFactorySettingsSet_Create",
                                           QhxApiCorraMcTaskReboot_Create,
                                           "QhxApiCorraMcTaskReboot_Create",
                                           QhxApiCorraMcTaskEepromSetEx_Create,
                                           QhxApiCorraMcTaskEepromSetEx_Append,
                                           "QhxApiCorraMcTaskEepromSetEx_Create",
                                           QhxApiCorraMcTaskEepromGetEx_Create,
                                           QhxApiCorraMcTaskEepromGetEx_GetResult,
                                           "QhxApiCorraMcTaskEepromGetEx_Create"};
    // Also complete, but mixed: the device and the slave connection come from the NativeMc
    // functions and the tasks from the AbrinMc ones. Most tasks are the Ex variants, whose entries
    // take a slave connection beside the command; setting the time is the same function as in the
    // tables for mtNone and mtIlvan.
    static const TQhxMasterFunctions zorvan{QhxApiNativeMcDeviceMaster_Create,
                                            "QhxApiNativeMcDeviceMaster_Create",
                                            QhxApiNativeMcDeviceSlaveConnection_Create,
                                            "QhxApiNativeMcDeviceSlaveConnection_Create",
                                            QhxApiAbrinMcTaskTypeExGet_Create,
                                            "QhxApiAbrinMcTaskTypeExGet_Create",
                                            QhxApiAbrinMcTaskStateExGet_Create,
                                            "QhxApiAbrinMcTaskStateExGet_Create",
                                            QhxApiAbrinMcTaskDateTimeSet_Create,
                                            "QhxApiAbrinMcTaskDateTimeSet_Create",
                                            QhxApiAbrinMcTaskStateExSet_Create,
                                            QhxApiAbrinMcTaskStateExSet_Append,
                                            "QhxApiAbrinMcTaskStateExSet_Create",
                                            QhxApiAbrinMcTaskFactorySettingsExSet_Create,
                                            "QhxApiAbrinMcTaskFactorySettingsExSet_Create",
                                            QhxApiAbrinMcTaskRebootEx_Create,
                                            "QhxApiAbrinMcTaskRebootEx_Create",
                                            QhxApiAbrinMcTaskEepromExSetEx_Create,
                                            QhxApiAbrinMcTaskEepromExSetEx_Append,
                                            "QhxApiAbrinMcTaskEepromExSetEx_Create",
                                            QhxApiAbrinMcTaskEepromExGetEx_Create,
                                            QhxApiAbrinMcTaskEepromExGetEx_GetResult,
                                            "QhxApiAbrinMcTaskEepromExGetEx_Create"};
    // reads of a radio-bus slave go through a transit job: only their result function is here
    static const TQhxMasterFunctions ilvan{QhxApiNativeMcDeviceMaster_Create,
                                           "QhxApiNativeMcDeviceMaster_Create",
                                           nullptr,
                                           "",
                                           nullptr,
                                           "",
                                           QhxMasterAbrinStateGet,
                                           "QhxApiAbrinMcTaskStateGet_Create",
                                           QhxApiAbrinMcTaskDateTimeSet_Create,
                                           "QhxApiAbrinMcTaskDateTimeSet_Create",
                                           nullptr,
                                           nullptr,
                                           "",
                                           nullptr,
                                           "",
                                           nullptr,
                                           "",
                                           nullptr,
                                           nullptr,
                                           "",
                                           nullptr,
                                           QhxApiAbrinMcTaskEepromGetEx_GetResult,
                                           "QhxApiAbrinMcTaskEepromGetEx_Create"};
    // There is no default label, so a compiler that checks enum switches can point out a master
    // type added without a case. Until it gets one, such a type leaves the switch and is treated
    // like mtNone.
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
    // Reached for mtNone and for a value outside the enum, so the function returns a usable table
    // for any input.
    return none;
}

} // namespace kord
