#pragma once
// The card read dialog of the main window's card commands: in mode 0 ("Card search") the card read is
// selected in the object panel; in mode 1 ("Enable access for today") it is enabled until the end of
// the day; in mode 2 ("Disable access") it is disabled. A change is loaded into the controllers with the
// card activation progress. What the operator may not do to the card is said in red and the dialog
// reads on.
#include "desk/editors/frmCardReading.h"

#include <functional>

class QLabel;

namespace kord {

class TCard;

extern const char* const SNoEnrollmentDevice;         // "No enrollment device"
extern const char* const SCardIsUnknown;              // "Card is unknown. Try another card."
extern const char* const SNoRightToViewEmployeeCard;  // "You can not view employee's cards - no permissions"
extern const char* const SConfirmCardProcessing;      // "Card holder - \"%s\". Do you confirm processing ..."
extern const char* const SVisitorCardActivationError; // "Visitor card activation error"

enum TCardSearchMode {
    csmSearch,
    csmEnableForToday,
    csmDisable
};

class TfrmCardSearch : public TfrmCardReading {
public:
    // Shows the dialog modally in the mode; without any enrolling device SNoEnrollmentDevice is raised
    // and nothing is shown.
    static void Execute(TCardSearchMode mode, QWidget* parent);

    TfrmCardSearch(TCardSearchMode mode, QWidget* parent = nullptr);

    // Raises SNoEnrollmentDevice when there is nothing to read with.
    void Prepare();
    void CardRead(const std::string& code, int32_t readerType) override;
    TCardSearchMode GetMode() const { return FMode; }
    // The change of modes 1 and 2, checked again against the operator's rights, in one transaction.
    void ApplyChange(TCard* card);

    QLabel* lblPrompt = nullptr;

private:
    // The read card, out of the read handler: confirmed when matched only in reader form, changed and
    // loaded into the controllers.
    void CardChosen(TCard* card, bool exact);
    // The refusal for the operator's rights over the card in modes 1 and 2, or none.
    std::string Refusal(TCard* card) const;
    void ShowRefusal(const QString& text);

    TCardSearchMode FMode;
    // A card is being handled: later reads wait.
    bool FChosen = false;
};

} // namespace kord
