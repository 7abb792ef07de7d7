/*
 * Registers each field of the page layout record as a stored field of its own and replaces the
 * record as a whole. The ids filled in by InitMetadata are the ones SetBadgePrintSettings passes
 * to BeforeChange, so registration has to come before the first change. The record's fields, the
 * ids, the registrations and the list in the setter must stay in step.
 */
#include "core/reports/BadgePrintConfiguration.h"

#include "core/reports/RecordPartAccessor.h"

#include <array>

namespace kord {

// One id for the class and one for each of the ten fields of TBadgePrintSettingsRecord; the record
// as a whole has no id.
int32_t _BadgePrintConfiguration = -1;
int32_t _BadgePrintConfiguration_BadgePrintSettings_rInitialized = -1;
int32_t _BadgePrintConfiguration_BadgePrintSettings_rColWidth = -1;
int32_t _BadgePrintConfiguration_BadgePrintSettings_rBottomMargin = -1;
int32_t _BadgePrintConfiguration_BadgePrintSettings_rRowHeight = -1;
int32_t _BadgePrintConfiguration_BadgePrintSettings_rLeftMargin = -1;
int32_t _BadgePrintConfiguration_BadgePrintSettings_rTopMargin = -1;
int32_t _BadgePrintConfiguration_BadgePrintSettings_rRowCount = -1;
int32_t _BadgePrintConfiguration_BadgePrintSettings_rColCount = -1;
int32_t _BadgePrintConfiguration_BadgePrintSettings_rRightMargin = -1;
int32_t _BadgePrintConfiguration_BadgePrintSettings_rScalePercent = -1;

static TAutoInitMetadata<TBadgePrintConfiguration> BadgePrintConfigurationMetadata;

void TBadgePrintConfiguration::InitMetadata() {
    auto registration = RegisterModelClass<TBadgePrintConfiguration, TWindowConfiguration>(
        _BadgePrintConfiguration, "TBadgePrintConfiguration");
    // When the class is already registered, the parts are not registered a second time.
    if (!registration.IsNew()) return;
    // The record parts are attached to the class by this id, so the class registration has to come
    // first.
    const int32_t id = registration.ClassId();
    using C = TBadgePrintConfiguration;
    // A C++ pointer to member cannot name a field inside a nested record, so each part is given a
    // function that returns a reference to it. The reference lets the same function serve for
    // reading and for writing. The text carries the record's name as well, which ties the part to
    // its place in the object.
    RegisterRecordPart<C, bool>(id, _BadgePrintConfiguration_BadgePrintSettings_rInitialized,
                                "FBadgePrintSettings.rInitialized",
                                [](C& c) -> bool& { return c.FBadgePrintSettings.rInitialized; });
    // The template argument must match the type of the record's field, since the function returns
    // a reference to the field itself: int32_t for the nine numbers, bool for rInitialized alone.
    RegisterRecordPart<C, int32_t>(id, _BadgePrintConfiguration_BadgePrintSettings_rColWidth,
                                   "FBadgePrintSettings.rColWidth",
                                   [](C& c) -> int32_t& { return c.FBadgePrintSettings.rColWidth; });
    RegisterRecordPart<C, int32_t>(id, _BadgePrintConfiguration_BadgePrintSettings_rBottomMargin,
                                   "FBadgePrintSettings.rBottomMargin",
                                   [](C& c) -> int32_t& { return c.FBadgePrintSettings.rBottomMargin; });
    RegisterRecordPart<C, int32_t>(id, _BadgePrintConfiguration_BadgePrintSettings_rRowHeight,
                                   "FBadgePrintSettings.rRowHeight",
                                   [](C& c) -> int32_t& { return c.FBadgePrintSettings.rRowHeight; });
    RegisterRecordPart<C, int32_t>(id, _BadgePrintConfiguration_BadgePrintSettings_rLeftMargin,
                                   "FBadgePrintSettings.rLeftMargin",
                                   [](C& c) -> int32_t& { return c.FBadgePrintSettings.rLeftMargin; });
    RegisterRecordPart<C, int32_t>(id, _BadgePrintConfiguration_BadgePrintSettings_rTopMargin,
                                   "FBadgePrintSettings.rTopMargin",
                                   [](C& c) -> int32_t& { return c.FBadgePrintSettings.rTopMargin; });
    RegisterRecordPart<C, int32_t>(id, _BadgePrintConfiguration_BadgePrintSettings_rRowCount,
                                   "FBadgePrintSettings.rRowCount",
                                   [](C& c) -> int32_t& { return c.FBadgePrintSettings.rRowCount; });
    RegisterRecordPart<C, int32_t>(id, _BadgePrintConfiguration_BadgePrintSettings_rColCount,
                                   "FBadgePrintSettings.rColCount",
                                   [](C& c) -> int32_t& { return c.FBadgePrintSettings.rColCount; });
    RegisterRecordPart<C, int32_t>(id, _BadgePrintConfiguration_BadgePrintSettings_rRightMargin,
                                   "FBadgePrintSettings.rRightMargin",
                                   [](C& c) -> int32_t& { return c.FBadgePrintSettings.rRightMargin; });
    // A field added to the record needs a registration like this one, with an id of its own.
    RegisterRecordPart<C, int32_t>(id, _BadgePrintConfiguration_BadgePrintSettings_rScalePercent,
                                   "FBadgePrintSettings.rScalePercent",
                                   [](C& c) -> int32_t& { return c.FBadgePrintSettings.rScalePercent; });
}

void TBadgePrintConfiguration::SetBadgePrintSettings(const TBadgePrintSettingsRecord& settings) {
    // The comparison covers all ten fields, rInitialized included, so a change of that flag alone
    // still goes through.
    if (settings == FBadgePrintSettings) return;
    // Every field is announced, not just those that differ: changing rScalePercent from 100 to 90
    // and nothing else still makes ten BeforeChange calls. A field missing from this list would be
    // assigned below without having been announced.
    for (int32_t field : std::array{_BadgePrintConfiguration_BadgePrintSettings_rInitialized,
                                    _BadgePrintConfiguration_BadgePrintSettings_rColWidth,
                                    _BadgePrintConfiguration_BadgePrintSettings_rBottomMargin,
                                    _BadgePrintConfiguration_BadgePrintSettings_rRowHeight,
                                    _BadgePrintConfiguration_BadgePrintSettings_rLeftMargin,
                                    _BadgePrintConfiguration_BadgePrintSettings_rTopMargin,
                                    _BadgePrintConfiguration_BadgePrintSettings_rRowCount,
                                    _BadgePrintConfiguration_BadgePrintSettings_rColCount,
                                    _BadgePrintConfiguration_BadgePrintSettings_rRightMargin,
                                    _BadgePrintConfiguration_BadgePrintSettings_rScalePercent})
        BeforeChange(field);
    // Assigned only after all the BeforeChange calls, so that each of them still finds the old
    // values in the object.
    FBadgePrintSettings = settings;
    // One notification for the whole record, sent when the new values are in place, so a listener
    // does not meet a half-changed layout.
    DoChange(nmChanged);
}

} // namespace kord
