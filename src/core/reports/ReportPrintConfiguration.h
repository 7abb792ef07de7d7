#pragma once
// The report print settings dialog's margins, kept per workstation.
#include "core/reports/DesktopConfiguration.h"

namespace kord {

extern int32_t _ReportPrintConfiguration;
extern int32_t _ReportPrintConfiguration_ReportPrintSettings_rInitialized;
extern int32_t _ReportPrintConfiguration_ReportPrintSettings_rBottomMargin;
extern int32_t _ReportPrintConfiguration_ReportPrintSettings_rLeftMargin;
extern int32_t _ReportPrintConfiguration_ReportPrintSettings_rTopMargin;
extern int32_t _ReportPrintConfiguration_ReportPrintSettings_rRightMargin;
extern int32_t _ReportPrintConfiguration_ReportPrintSettings_rHeaderMargin;
extern int32_t _ReportPrintConfiguration_ReportPrintSettings_rFooterMargin;

struct TReportPrintSettingsRecord {
    bool rInitialized = false;
    int32_t rBottomMargin = 0;
    int32_t rLeftMargin = 0;
    int32_t rTopMargin = 0;
    int32_t rRightMargin = 0;
    int32_t rHeaderMargin = 0;
    int32_t rFooterMargin = 0;
    bool operator==(const TReportPrintSettingsRecord&) const = default;
};

class TReportPrintConfiguration : public TWindowConfiguration {
public:
    static void InitMetadata();

    const TReportPrintSettingsRecord& GetReportPrintSettings() const { return FReportPrintSettings; }
    // Records all seven fields and reports the configuration changed even when nothing differs: the
    // dialog's OK always counts as a change.
    void SetReportPrintSettings(const TReportPrintSettingsRecord& settings);

private:
    TReportPrintSettingsRecord FReportPrintSettings;
};

} // namespace kord
