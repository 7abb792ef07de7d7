/*
 * Stores a record of print settings as seven separately registered fields of a window
 * configuration, yet replaces it as one unit. InitMetadata gives each member of the record a field
 * id of its own, and SetReportPrintSettings goes through the same ids before it overwrites the
 * record. The record, the registrations and the list of ids in the setter therefore have to stay
 * in step.
 */
#include "core/reports/ReportPrintConfiguration.h"

#include "core/reports/RecordPartAccessor.h"

#include <array>

namespace kord {

// These ids hold -1 until InitMetadata has registered the class and its parts; the setter needs
// them filled.
int32_t _ReportPrintConfiguration = -1;
int32_t _ReportPrintConfiguration_ReportPrintSettings_rInitialized = -1;
int32_t _ReportPrintConfiguration_ReportPrintSettings_rBottomMargin = -1;
int32_t _ReportPrintConfiguration_ReportPrintSettings_rLeftMargin = -1;
int32_t _ReportPrintConfiguration_ReportPrintSettings_rTopMargin = -1;
int32_t _ReportPrintConfiguration_ReportPrintSettings_rRightMargin = -1;
int32_t _ReportPrintConfiguration_ReportPrintSettings_rHeaderMargin = -1;
int32_t _ReportPrintConfiguration_ReportPrintSettings_rFooterMargin = -1;

static TAutoInitMetadata<TReportPrintConfiguration> ReportPrintConfigurationMetadata;

void TReportPrintConfiguration::InitMetadata() {
    auto registration = RegisterModelClass<TReportPrintConfiguration, TWindowConfiguration>(
        _ReportPrintConfiguration, "TReportPrintConfiguration");
    // A repeated call finds the class registered and returns here, so the parts are not registered
    // again.
    if (!registration.IsNew()) return;
    const int32_t id = registration.ClassId();
    using C = TReportPrintConfiguration;
    // A pointer to member cannot name a field inside a nested record, so each part is reached
    // through a function that returns a reference to it. The lambdas may use the private record
    // because they stand inside a member function.
    RegisterRecordPart<C, bool>(id, _ReportPrintConfiguration_ReportPrintSettings_rInitialized,
                                "FReportPrintSettings.rInitialized",
                                [](C& c) -> bool& { return c.FReportPrintSettings.rInitialized; });
    RegisterRecordPart<C, int32_t>(id, _ReportPrintConfiguration_ReportPrintSettings_rBottomMargin,
                                   "FReportPrintSettings.rBottomMargin",
                                   [](C& c) -> int32_t& { return c.FReportPrintSettings.rBottomMargin; });
    RegisterRecordPart<C, int32_t>(id, _ReportPrintConfiguration_ReportPrintSettings_rLeftMargin,
                                   "FReportPrintSettings.rLeftMargin",
                                   [](C& c) -> int32_t& { return c.FReportPrintSettings.rLeftMargin; });
    RegisterRecordPart<C, int32_t>(id, _ReportPrintConfiguration_ReportPrintSettings_rTopMargin,
                                   "FReportPrintSettings.rTopMargin",
                                   [](C& c) -> int32_t& { return c.FReportPrintSettings.rTopMargin; });
    RegisterRecordPart<C, int32_t>(id, _ReportPrintConfiguration_ReportPrintSettings_rRightMargin,
                                   "FReportPrintSettings.rRightMargin",
                                   [](C& c) -> int32_t& { return c.FReportPrintSettings.rRightMargin; });
    RegisterRecordPart<C, int32_t>(id, _ReportPrintConfiguration_ReportPrintSettings_rHeaderMargin,
                                   "FReportPrintSettings.rHeaderMargin",
                                   [](C& c) -> int32_t& { return c.FReportPrintSettings.rHeaderMargin; });
    RegisterRecordPart<C, int32_t>(id, _ReportPrintConfiguration_ReportPrintSettings_rFooterMargin,
                                   "FReportPrintSettings.rFooterMargin",
                                   [](C& c) -> int32_t& { return c.FReportPrintSettings.rFooterMargin; });
}

void TReportPrintConfiguration::SetReportPrintSettings(const TReportPrintSettingsRecord& settings) {
    // BeforeChange has to run for each field while the old values are still in place, since the
    // assignment below replaces them all at once. A field added to the record needs its id here as
    // well, or it would change without that call.
    for (int32_t field : std::array{_ReportPrintConfiguration_ReportPrintSettings_rInitialized,
                                    _ReportPrintConfiguration_ReportPrintSettings_rBottomMargin,
                                    _ReportPrintConfiguration_ReportPrintSettings_rLeftMargin,
                                    _ReportPrintConfiguration_ReportPrintSettings_rTopMargin,
                                    _ReportPrintConfiguration_ReportPrintSettings_rRightMargin,
                                    _ReportPrintConfiguration_ReportPrintSettings_rHeaderMargin,
                                    _ReportPrintConfiguration_ReportPrintSettings_rFooterMargin})
        BeforeChange(field);
    FReportPrintSettings = settings;
    // One notification covers all seven fields and comes after the assignment, so whoever reacts
    // to it reads the new values.
    DoChange(nmChanged);
}

} // namespace kord
