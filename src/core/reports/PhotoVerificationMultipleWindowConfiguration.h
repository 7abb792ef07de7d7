#pragma once
// The multiple photo verification window: the event filters of its frames, whether it pops up on an
// event, whether it shows video, and the video panel width of each frame.
#include "core/reports/DesktopConfiguration.h"

#include <vector>

namespace kord {

extern int32_t _PhotoVerificationMultipleWindowConfiguration;
extern int32_t _PhotoVerificationMultipleWindowConfiguration_HardwareEventFilters;
extern int32_t _PhotoVerificationMultipleWindowConfiguration_PopupMode;
extern int32_t _PhotoVerificationMultipleWindowConfiguration_VideoEnabled;
extern int32_t _PhotoVerificationMultipleWindowConfiguration_SplitterPositions;

class TPhotoVerificationMultipleWindowConfiguration : public TWindowConfiguration {
public:
    static void InitMetadata();

    // Takes the set of filters into the configuration's storage; the set held before goes.
    void Initialize(TModelSet* filters);
    TModelSet* GetHardwareEventFilters() const { return FHardwareEventFilters; }
    bool GetPopupMode() const { return FPopupMode; }
    bool GetVideoEnabled() const { return FVideoEnabled; }
    void SetPopupMode(bool value);
    void SetVideoEnabled(bool value);
    // In frame order.
    void SetSplitterPositions(const std::vector<int32_t>& positions);
    void GetSplitterPositions(std::vector<int32_t>& positions) const { positions = FSplitterPositions; }

protected:
    void DoDestroy() override;

private:
    TModelSet* FHardwareEventFilters = nullptr;
    bool FPopupMode = false;
    bool FVideoEnabled = false;
    std::vector<int32_t> FSplitterPositions;
};

} // namespace kord
