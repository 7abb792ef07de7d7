#pragma once
// A workstation's alert settings, kept with its desktop: whether alerts are raised, which events raise
// them, which event columns make up their text, the font of that text and how long an alert that is
// not shown stays listed.
#include "core/database/objects/OBPersistent.h"

namespace kord {

class THardwareEventFilter;
class TPersistentFont;
class TTableDescriptor;

extern int32_t _AlertConfiguration;
extern int32_t _AlertConfiguration_Timeout;
extern int32_t _AlertConfiguration_Font;
extern int32_t _AlertConfiguration_Filter;
extern int32_t _AlertConfiguration_Enabled;
extern int32_t _AlertConfiguration_TableDescriptor;

extern const char* const SAlertFilterName;     // "Alert filter"
extern const char* const SAlertDescriptorName; // "Alert descriptor"

// The bounds of the timeout, as times of day: one second and 23:59:59.
inline constexpr double MinAlertTimeout = 1.0 / 86400;
inline constexpr double MaxAlertTimeout = 86399.0 / 86400;
inline constexpr double DefaultAlertTimeout = 60.0 / 86400;
inline constexpr int32_t DefaultAlertFontSize = 24;
// The codes of the event messages that raise alerts in a new configuration, after the unknown message.
inline constexpr int32_t DefaultAlertMessageCodes[] = {72, 30, 32, 38, 42, 44, 50, 65,  67,
                                                       69, 78, 79, 81, 86, 88, 90, 112, 68};

class TAlertConfiguration : public TOBPersistent {
public:
    static void InitMetadata();
    // Alerts off, one minute, a red font of size 24, the default filter and columns; the parts are made
    // in the same storage.
    static TAlertConfiguration* Create(TOBStorage* storage);

    double GetTimeout() const { return FTimeout; }
    TPersistentFont* GetFont() const { return FFont; }
    THardwareEventFilter* GetFilter() const { return FFilter; }
    bool GetEnabled() const { return FEnabled; }
    TTableDescriptor* GetTableDescriptor() const { return FTableDescriptor; }

    // Stored within one second and 23:59:59.
    void SetTimeout(double value);
    void SetEnabled(bool value);

protected:
    void DoDestroy() override;

private:
    void CreateParts();

    double FTimeout = DefaultAlertTimeout;
    TPersistentFont* FFont = nullptr;
    THardwareEventFilter* FFilter = nullptr;
    bool FEnabled = false;
    TTableDescriptor* FTableDescriptor = nullptr;
};

// This workstation's alert settings; set by the root's initialization, after the desktops.
extern TAlertConfiguration* AlertConfiguration;

// The root initialization of the alerts: the desktops first, then this workstation's settings.
void InitializeAlerts();

} // namespace kord
