#pragma once
// The badge print window's page layout, kept per workstation: how many badges a page takes in rows
// and columns, their sizes, the margins and the scale.
#include "core/reports/DesktopConfiguration.h"

namespace kord {

extern int32_t _BadgePrintConfiguration;
extern int32_t _BadgePrintConfiguration_BadgePrintSettings_rInitialized;
extern int32_t _BadgePrintConfiguration_BadgePrintSettings_rColWidth;
extern int32_t _BadgePrintConfiguration_BadgePrintSettings_rBottomMargin;
extern int32_t _BadgePrintConfiguration_BadgePrintSettings_rRowHeight;
extern int32_t _BadgePrintConfiguration_BadgePrintSettings_rLeftMargin;
extern int32_t _BadgePrintConfiguration_BadgePrintSettings_rTopMargin;
extern int32_t _BadgePrintConfiguration_BadgePrintSettings_rRowCount;
extern int32_t _BadgePrintConfiguration_BadgePrintSettings_rColCount;
extern int32_t _BadgePrintConfiguration_BadgePrintSettings_rRightMargin;
extern int32_t _BadgePrintConfiguration_BadgePrintSettings_rScalePercent;

struct TBadgePrintSettingsRecord {
    bool rInitialized = false;
    int32_t rColWidth = 0;
    int32_t rBottomMargin = 0;
    int32_t rRowHeight = 0;
    int32_t rLeftMargin = 0;
    int32_t rTopMargin = 0;
    int32_t rRowCount = 0;
    int32_t rColCount = 0;
    int32_t rRightMargin = 0;
    int32_t rScalePercent = 0;
    bool operator==(const TBadgePrintSettingsRecord&) const = default;
};

class TBadgePrintConfiguration : public TWindowConfiguration {
public:
    static void InitMetadata();

    const TBadgePrintSettingsRecord& GetBadgePrintSettings() const { return FBadgePrintSettings; }
    // Equal settings change nothing.
    void SetBadgePrintSettings(const TBadgePrintSettingsRecord& settings);

private:
    TBadgePrintSettingsRecord FBadgePrintSettings;
};

} // namespace kord
