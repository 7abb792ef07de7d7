#pragma once
// The event deletion dialog: deletes the stored events of a period that pass an event filter, or all of
// them. Around the deletion it switches off what reads or adds events (the alert manager, the device
// inquiry of the controller service, the event windows) and switches them on again afterwards, also
// when the deletion fails. The filter is the dialog's own: stored with it, destroyed with it.
//
// The work runs on the main thread, which owns the storage's connection and the filter's objects; the
// wait for the controller service runs a local event loop, so the program keeps painting and taking
// events while the dialog stays disabled and cannot be closed.
#include "core/model/Interval.h"

#include <QtWidgets/QDialog>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QDateTimeEdit;
class QProgressBar;
class QPushButton;

namespace kord {

class TEventEnumerator;
class THardwareEventFilter;
class TfrmAlertManager;

extern const char* const SDeleteEventsCaption;        // "Delete events"
extern const char* const SDeletedEventsFilter;        // "Deleted events filter"
extern const char* const SConfirmDeleteEventsCaption; // "Confirm delete events"
extern const char* const SDeleteSpecifiedEvents;      // "Delete specified events?"
extern const char* const SCannotDeleteEvents;         // "Cannot delete events, try again later"
extern const char* const SEventDeletionError;         // "Event deletion error"
extern const char* const SDeleteEventsInquiryError;   // "Delete events error at device inquiry control"
extern const char* const SInquryDevices;              // "Inqury devices", as the controller service reads it
extern const char* const SNoRightToDeleteEvents;      // "You have no right to delete events"
extern const char* const SDeletePeriodEmpty;          // "The period must start before it finishes"

class TfrmDeleteEvents : public QDialog {
public:
    // How the selected events are deleted; answers their number. Tests put a failing one in.
    using TDeleteProcedure = std::function<int64_t(TEventEnumerator& events)>;

    // Creates the dialog's filter (and removes one that an earlier run left behind) in one transaction;
    // raises, showing nothing, when that fails or the operator is no administrator. The alert manager
    // may be none.
    TfrmDeleteEvents(QWidget* parent, TfrmAlertManager* alertManager);
    ~TfrmDeleteEvents() override;

    // Shows the dialog modally; its filter is destroyed when it closes.
    static void Execute(QWidget* parent, TfrmAlertManager* alertManager);

    // The proposal: the whole days of "Last day", from midnight of its first day to 3 ms before
    // midnight after its last.
    static TInterval ProposedPeriod(double now);
    TInterval GetPeriod() const;
    void SetPeriod(const TInterval& period);

    THardwareEventFilter* GetFilter() const { return FFilter; }
    // The filter editor with its General page.
    void EditFilter();
    // OK and "DELETE  ALL  EVENTS" as their buttons do it, raising what the operator would see.
    void DeleteSpecified();
    void DeleteAll();
    // Deletes the events of the interval that the filter selects, with the event flow switched off.
    void DeleteEvents(const TInterval& interval);
    bool GetBusy() const { return FBusy; }

    // The wait after device inquiry was switched off (2 s), for the controller service to stop.
    void SetInquiryStopDelay(std::chrono::milliseconds delay) { FInquiryStopDelay = delay; }
    void SetDeleteProcedure(TDeleteProcedure procedure) { FDeleteProcedure = std::move(procedure); }
    // Removes the filter from the storage; raises on failure. The destructor does it otherwise.
    void DestroyFilter();

    QDateTimeEdit* dtpStart = nullptr;
    QDateTimeEdit* dtpFinish = nullptr;
    QPushButton* btnEventFilter = nullptr;
    QPushButton* btnDeleteAllEvents = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;
    QProgressBar* ProgressBar1 = nullptr;

public:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateControls();
    void CreateFilter();
    bool Confirmed();
    void CheckRight() const;
    void SetBusy(bool value);
    // Posts a stored call that switches the controller service's device inquiry.
    void SwitchInquiry(bool on);
    void WaitForInquiryStop();
    // The filter's choice as the history keeps it.
    std::string SelectionText() const;

    TfrmAlertManager* FAlertManager;
    THardwareEventFilter* FFilter = nullptr;
    std::chrono::milliseconds FInquiryStopDelay{2000};
    TDeleteProcedure FDeleteProcedure;
    bool FBusy = false;
    QWidget* FControls = nullptr;
};

} // namespace kord
