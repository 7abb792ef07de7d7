#pragma once
// The attendance data export window: the calculation method, the persons to export and the event
// messages that count as passes (those that grant one, at first).
#include "core/reports/DesktopConfiguration.h"

namespace kord {

class TCardHolderSet;
class TEventMessageSet;

extern int32_t _ADEWindowConfiguration;
extern int32_t _ADEWindowConfiguration_AttendanceCalculationMethod;
extern int32_t _ADEWindowConfiguration_CardHolders;
extern int32_t _ADEWindowConfiguration_EventMessages;

class TADEWindowConfiguration : public TWindowConfiguration {
public:
    static void InitMetadata();

    int32_t GetAttendanceCalculationMethod() const { return FAttendanceCalculationMethod; }
    // Recorded, but not announced to the windows: only the export window itself reads it.
    void SetAttendanceCalculationMethod(int32_t method);
    TCardHolderSet* GetCardHolders() const { return FCardHolders; }
    TEventMessageSet* GetEventMessages() const { return FEventMessages; }

protected:
    void DoCreate(TModelSet* set, const std::string& name) override;
    void DoDestroy() override;

private:
    int32_t FAttendanceCalculationMethod = 0;
    TCardHolderSet* FCardHolders = nullptr;
    TEventMessageSet* FEventMessages = nullptr;
};

} // namespace kord
