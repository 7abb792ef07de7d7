#pragma once
// The list of a cardholder's cards, edited on a working copy. Cards come in only through the card
// wizard (a new card, or one of the unused cards), which stores the card itself; the list learns of it
// through the notifier. The add button remembers, in this installation's settings, which of the two
// ways the operator chose last.
#include "desk/editors/frameEditObject.h"

#include <functional>

class QAction;
class QMenu;
class QToolButton;

namespace kord {

class TCard;
class TCardSet;

extern const char* const SAddCard;          // "Add..."
extern const char* const SAddCardHint;      // "Add card wizard"
extern const char* const SSelectCard;       // "Select..."
extern const char* const SSelectCardHint;   // "Select card from unused cards list"
extern const char* const SNever;            // "Never"
extern const char* const SCardHolderColumn; // "Card holder"
extern const char* const SDisalarmText;     // "Alarm unsetting"
// What the list shows for a card that has a PIN: never the digits.
extern const char* const SHiddenPIN; // "****"

// The ways of adding a card: the plain wizard, or the wizard choosing from the unused cards.
enum TAddCardAction : int {
    acaWizard = 0,
    acaFromList = 1
};

class TframeEditCardSet : public TframeEditObjectSet {
public:
    // The card wizard for the main window's current object in the given way; answers whether it made
    // cards. Without one, cards cannot be added from the list.
    using TCardWizard = std::function<bool(TAddCardAction action)>;
    static void SetCardWizard(TCardWizard wizard);
    static bool HasCardWizard();

    explicit TframeEditCardSet(QWidget* parent = nullptr);

    void SetShowExpires(bool value);
    void SetShowCardHolder(bool value);
    bool GetShowExpires() const { return FShowExpires; }
    bool GetShowCardHolder() const { return FShowCardHolder; }
    // Empties the set, which does not own its cards, and adds the stored card of every selected row.
    void CollectSelectedCards(TCardSet* set) const;
    // The way the add button adds now.
    TAddCardAction GetAddAction() const;

    // Adding needs the wizard.
    void UpdateButtons() override;

    // The card's status: its state, then the attributes it carries.
    static QString StatusText(const TCard& card);

    QToolButton* btnAddCardMenu = nullptr;
    QMenu* pmAddCardMenu = nullptr;
    QAction* miAddCardWizard = nullptr;
    QAction* miAddFromList = nullptr;

    // Both menu items: the add button takes the item over, remembers it and adds.
    void miAddCardWizardClick(QAction* item);

protected:
    void FillListItem(QTreeWidgetItem* item, TOBPersistent* element) override;
    TOBPersistent* CreateItem() override;
    TOBPersistent* CreateWorkingCopy() override;

private:
    void TakeOverItem(QAction* item);

    bool FShowExpires = true;
    bool FShowCardHolder = true;
};

} // namespace kord
