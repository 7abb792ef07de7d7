#pragma once
// "Card deactivation": collects visitors' cards, read with an enrolling device or given by the main
// window, one row each (the newest on top), and has the controllers forget them. A card that is not a
// visitor's, or is listed already, gets a row that says so and is not deactivated.
#include "desk/editors/frmCardReading.h"

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace kord {

class TCard;

extern const char* const SCardNotEnrolledForVisitor; // "Card is not enrolled for visitor"
extern const char* const SCardEnrolledForVisitor;    // "Card enrolled for visitor \"%s\". Card will be ..."
extern const char* const SCardAlreadyInList;         // "Card is already in deactivation list"

class TfrmCardDeactivation : public TfrmCardReading {
public:
    explicit TfrmCardDeactivation(QWidget* parent = nullptr);

    // Adds an accepted row for a visitor's card; any other card is refused with EInvalidOperation.
    void AddVisitorCard(TCard* card);
    // Shows the dialog modally.
    void Execute();
    void CardRead(const std::string& code, int32_t readerType) override;
    // Deactivates the cards of the accepted rows, in row order.
    void btnDeactivateClick();

    static bool IsAccepted(const QTreeWidgetItem* item);

    QTreeWidget* lvCards = nullptr;
    QPushButton* btnDeactivate = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    void AddRow(const std::string& code, const std::string& description, bool accepted);
};

} // namespace kord
