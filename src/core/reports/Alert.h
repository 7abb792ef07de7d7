#pragma once
// One alert: the notice the operator program shows for an event of a watched kind. It lives in memory
// only and holds its event for as long as it lives.
#include <string>

namespace kord {

class TCardHolder;
class THardwareEvent;
class TModelObject;

extern const char* const SAlertDateTimeFormat;    // "dd.mm.yy HH:nn:ss"
extern const char* const SAlertCaptionSeparator;  // " / "
extern const char* const SAlertConfirmedFmt;      // "Alert is confirmed by user %s - %s"
extern const char* const SAlertConfirmationError; // "Alert confirmation error"

class TAlert {
public:
    // Takes the event's time, cardholder and sender (the device when the event has none); an empty
    // caption becomes the default text.
    TAlert(THardwareEvent* event, const std::string& caption);
    ~TAlert();
    TAlert(const TAlert&) = delete;
    TAlert& operator=(const TAlert&) = delete;

    // The event's time, then the names of its message, cardholder and sender, joined with " / "; an
    // absent name adds nothing.
    static std::string GetAlertCaption(THardwareEvent* event);

    // Writes who confirmed the alert, and when, on a line of its own below the event's comment (software
    // events carry their text there). Runs in the caller's transaction; nothing without an event.
    void Confirm();
    // Same cardholder and same sender; the event, time and text play no part.
    bool IsEqual(const TAlert& other) const;

    THardwareEvent* GetEvent() const { return FEvent; }
    double GetDateTime() const { return FDateTime; }
    TCardHolder* GetCardHolder() const { return FCardHolder; }
    TModelObject* GetSender() const { return FSender; }
    const std::string& GetCaption() const { return FCaption; }
    bool GetVisible() const { return FVisible; }

    void SetDateTime(double value) { FDateTime = value; }
    void SetCardHolder(TCardHolder* value) { FCardHolder = value; }
    void SetSender(TModelObject* value) { FSender = value; }
    void SetCaption(const std::string& value) { FCaption = value; }
    void SetVisible(bool value) { FVisible = value; }

private:
    THardwareEvent* FEvent = nullptr;
    double FDateTime = 0;
    TCardHolder* FCardHolder = nullptr;
    TModelObject* FSender = nullptr;
    std::string FCaption;
    bool FVisible = false;
};

} // namespace kord
