#pragma once
// The stored layout of one event window: its event filter and columns (which outlive the window while
// the configuration keeps them), its verification switches, and the placement of its two verification
// panes.
#include "core/reports/DesktopConfiguration.h"

namespace kord {

class THardwareEventFilter;
class TTableDescriptor;

extern int32_t _EventWindowConfiguration;
extern int32_t _EventWindowConfiguration_HardwareEventFilter;
extern int32_t _EventWindowConfiguration_PhotoVerificationEnabled;
extern int32_t _EventWindowConfiguration_PhotoVerificationWindowConfiguration;
extern int32_t _EventWindowConfiguration_TableDescriptor;
extern int32_t _EventWindowConfiguration_VideoVerificationEnabled;
extern int32_t _EventWindowConfiguration_VideoVerificationWindowConfiguration;
extern int32_t _EventWindowConfiguration_PhotoVerificationSplitterPosition;

class TEventWindowConfiguration : public TWindowConfiguration {
public:
    static void InitMetadata();

    THardwareEventFilter* GetHardwareEventFilter() const { return FHardwareEventFilter; }
    TTableDescriptor* GetTableDescriptor() const { return FTableDescriptor; }
    bool GetPhotoVerificationEnabled() const { return FPhotoVerificationEnabled; }
    bool GetVideoVerificationEnabled() const { return FVideoVerificationEnabled; }
    int32_t GetPhotoVerificationSplitterPosition() const { return FPhotoVerificationSplitterPosition; }
    TWindowConfiguration* GetPhotoVerificationWindowConfiguration() const {
        return FPhotoVerificationWindowConfiguration;
    }
    TWindowConfiguration* GetVideoVerificationWindowConfiguration() const {
        return FVideoVerificationWindowConfiguration;
    }

    // For a configuration just made: it takes the filter's name and both references, recording no
    // change (the new object is stored whole).
    void Initialize(THardwareEventFilter* filter, TTableDescriptor* tableDescriptor);
    void SetPhotoVerificationEnabled(bool value);
    void SetPhotoVerificationSplitterPosition(int32_t value);
    void SetVideoVerificationEnabled(bool value);
    // A configuration stored without either pane's placement gets it, named like itself.
    void EnsurePanes();

protected:
    void DoCreate(TModelSet* set, const std::string& name) override;
    void DoDestroy() override;

private:
    THardwareEventFilter* FHardwareEventFilter = nullptr;
    bool FPhotoVerificationEnabled = false;
    TWindowConfiguration* FPhotoVerificationWindowConfiguration = nullptr;
    TTableDescriptor* FTableDescriptor = nullptr;
    bool FVideoVerificationEnabled = false;
    TWindowConfiguration* FVideoVerificationWindowConfiguration = nullptr;
    int32_t FPhotoVerificationSplitterPosition = 0;
};

} // namespace kord
