#pragma once
// The alert manager: a hidden window, made at start-up, that hears of every new hardware event (also
// those stored by the controller service and other workstations), turns those the workstation's alert
// configuration selects into alerts and opens a window for each. A confirmed alert stays listed for the
// configured timeout so that a repeat of the same cardholder at the same sender only refreshes it.
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kord {

class TAlert;
class THardwareEvent;
class TfrmAlertWindow;

extern const char* const SAlertManagerError;                   // "Alert manager error"
extern const char* const SAlertColumnsReconfigurationRequired; // "Alert columns reconfiguration required"
extern const char* const SEditAlertFontError;                  // "Edit alert font error"
extern const char* const SCannotDeactivateAlertManager;
// "Cannot deactivate alert manager - some alerts is not confirmed"

class TfrmAlertManager : public QWidget {
public:
    // The time the timeout is compared with, as a stored date-time.
    using TClock = std::function<double()>;

    // Follows the workstation's alert configuration (AlertConfiguration).
    explicit TfrmAlertManager(QWidget* parent = nullptr);
    ~TfrmAlertManager() override;

    bool GetActive() const { return FActive; }
    // Off only while no alert is shown (raises otherwise, changing nothing); off empties the list.
    void SetActive(bool value);
    void SetClock(TClock clock) { FClock = std::move(clock); }

    // The font dialog on the alert font; OK stores the chosen font (its colour kept) at once. A failed
    // save is traced, rolled back and raised.
    void EditAlertFont();
    // The event filter editor on the alert filter, its General page shown; whether changes were applied.
    bool EditAlertEventFilter();

    // A new event, as the window notifier hands it over; never raises.
    void NewEvent(THardwareEvent* event);

    int GetAlertCount() const { return static_cast<int>(FAlerts.size()); }
    TAlert* GetAlert(int index) const { return FAlerts[static_cast<size_t>(index)].get(); }
    // The open alert windows, oldest first.
    std::vector<TfrmAlertWindow*> GetAlertWindows() const;

protected:
    bool event(QEvent* event) override;

private:
    void ProcessEvent(THardwareEvent* event);
    std::string AlertText() const;
    void AddAlert(std::unique_ptr<TAlert> alert);
    std::vector<std::unique_ptr<TAlert>> FAlerts;
    bool FActive = true;
    TClock FClock;
};

} // namespace kord
