/*
 * Shows a card set as a list whose last columns can be switched off, and leads the Add button to a
 * card wizard shared by all such lists. A tag on the Add button holds the way of adding: a menu
 * item hands over its caption, hint and tag, and CreateItem passes that tag to the wizard. Cells
 * are filled by a running column counter that has to follow the order of the header labels, so
 * switching a column also reloads the rows. Without a wizard set through SetCardWizard,
 * UpdateButtons keeps adding disabled.
 */
#include "desk/editors/frameEditCardSet.h"

#include "core/model/ModelMirrorSet.h"
#include "core/model/ModelStrings.h"
#include "core/personnel/Card.h"
#include "core/personnel/CardHolder.h"
#include "core/registry/KordRegistry.h"
#include "desk/common/MainWindowSite.h"
#include "desk/editors/EditorControls.h"
#include "rtl/Trace.h"
#include "rtl/WindowNotifier.h"

#include <QtCore/QLocale>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>

#include <algorithm>

namespace kord {

const char* const SAddCard = "Add...";
const char* const SAddCardHint = "Add card wizard";
const char* const SSelectCard = "Select...";
const char* const SSelectCardHint = "Select card from unused cards list";
const char* const SNever = "Never";
const char* const SCardHolderColumn = "Card holder";
const char* const SDisalarmText = "Alarm unsetting";
const char* const SHiddenPIN = "****";

namespace {

// As a static inside the function the wizard is built at the first call, so it can be set at any
// point of start-up. It is empty until SetCardWizard has run, which HasCardWizard reports as
// false.
TframeEditCardSet::TCardWizard& CardWizard() {
    static TframeEditCardSet::TCardWizard wizard;
    return wizard;
}

// The tag a menu item or the add button carries: the way of adding.
constexpr const char* TagProperty = "tag";

} // namespace

void TframeEditCardSet::SetCardWizard(TCardWizard wizard) {
    CardWizard() = std::move(wizard);
}

bool TframeEditCardSet::HasCardWizard() {
    return static_cast<bool>(CardWizard());
}

TframeEditCardSet::TframeEditCardSet(QWidget* parent) : TframeEditObjectSet(parent) {
    setObjectName("frameEditCardSet1");
    lvObjects->setHeaderLabels(
        {tr("Card name"), tr("Code"), tr("PIN"), tr("Status"), tr("Expires"), tr(SCardHolderColumn)});
    // The code column shows a whole card code (ten hexadecimal digits) in the list's own font.
    const int codeWidth =
        std::max(80, lvObjects->fontMetrics().horizontalAdvance(QStringLiteral("DDDDDDDDDD")) + 12);
    const int widths[] = {100, codeWidth, 52, 125, 52, 125};
    for (int i = 0; i < 6; ++i)
        lvObjects->header()->resizeSection(i, widths[i]);

    // The add button with its arrow, which offers the two ways of adding.
    btnAddCardMenu = new QToolButton(this);
    btnAddCardMenu->setObjectName("btnAddCardMenu");
    btnAddCardMenu->setArrowType(Qt::DownArrow);
    pmAddCardMenu = new QMenu(this);
    pmAddCardMenu->setObjectName("pmAddCardMenu");
    miAddCardWizard = pmAddCardMenu->addAction(tr(SAddCard));
    miAddCardWizard->setObjectName("miAddCardWizard");
    miAddCardWizard->setToolTip(tr(SAddCardHint));
    miAddCardWizard->setData(int(acaWizard));
    miAddFromList = pmAddCardMenu->addAction(tr(SSelectCard));
    miAddFromList->setObjectName("miAddFromList");
    miAddFromList->setToolTip(tr(SSelectCardHint));
    miAddFromList->setData(int(acaFromList));
    // The arrow goes directly to the right of btnAdd, in the last row of the layout that holds the
    // buttons.
    if (auto* buttons = btnAdd->parentWidget()->layout())
        if (auto* row = dynamic_cast<QHBoxLayout*>(buttons->itemAt(buttons->count() - 1)->layout()))
            row->insertWidget(row->indexOf(btnAdd) + 1, btnAddCardMenu);
    // A remembered value other than acaFromList, even an unknown one, selects the plain wizard.
    // Taking the item over here gives the button its caption and tag before the menu is first
    // used.
    const int remembered = KordRegistry().Data()->AddCardDefaultAction;
    TakeOverItem(remembered == acaFromList ? miAddFromList : miAddCardWizard);
    QObject::connect(pmAddCardMenu, &QMenu::triggered, this,
                     [this](QAction* item) { miAddCardWizardClick(item); });
    QObject::connect(btnAddCardMenu, &QToolButton::clicked, this, [this] {
        pmAddCardMenu->popup(btnAddCardMenu->mapToGlobal(QPoint(0, btnAddCardMenu->height())));
    });
    // The base constructor cannot reach this class's override, and btnAddCardMenu did not exist
    // while it ran, so the buttons get their proper state here.
    UpdateButtons();
}

TAddCardAction TframeEditCardSet::GetAddAction() const {
    // A missing or unknown tag reads as something other than acaFromList and so means the plain
    // wizard.
    return btnAdd->property(TagProperty).toInt() == acaFromList ? acaFromList : acaWizard;
}

void TframeEditCardSet::TakeOverItem(QAction* item) {
    btnAdd->setText(item->text());
    btnAdd->setToolTip(item->toolTip());
    btnAdd->setProperty(TagProperty, item->data());
}

void TframeEditCardSet::miAddCardWizardClick(QAction* item) {
    if (!item) return;
    // The tag has to change before the click below, because CreateItem learns the way of adding
    // from it through GetAddAction.
    TakeOverItem(item);
    // A choice that cannot be stored is only traced: the button keeps it for this list, and adding
    // goes on.
    if (!KordRegistry().SetAddCardDefaultAction(item->data().toInt()))
        Trace("The card list's way of adding could not be stored", 1);
    if (btnAdd->isEnabled()) btnAdd->click();
}

void TframeEditCardSet::UpdateButtons() {
    // The base goes first, so that the state set below for btnAdd is the one that stays.
    TframeEditObjectSet::UpdateButtons();
    const bool adding = isEnabled() && HasCardWizard();
    btnAdd->setEnabled(adding);
    btnAddCardMenu->setEnabled(adding);
}

void TframeEditCardSet::SetShowExpires(bool value) {
    if (value == FShowExpires) return;
    FShowExpires = value;
    // Expires stands before the card holder, so the labels are rebuilt as a whole: with both shown
    // the holder is column 5, without Expires it moves to column 4. The reload then puts the cell
    // texts under their new headings.
    QStringList labels = {tr("Card name"), tr("Code"), tr("PIN"), tr("Status")};
    if (FShowExpires) labels << tr("Expires");
    if (FShowCardHolder) labels << tr(SCardHolderColumn);
    lvObjects->setColumnCount(int(labels.size()));
    lvObjects->setHeaderLabels(labels);
    if (FShowExpires) lvObjects->header()->resizeSection(4, 52);
    Reload();
}

void TframeEditCardSet::SetShowCardHolder(bool value) {
    if (value == FShowCardHolder) return;
    FShowCardHolder = value;
    // The holder column is the last one whether or not Expires is shown, so it can be added or
    // taken off at the end without touching the other labels.
    if (FShowCardHolder) {
        lvObjects->setColumnCount(lvObjects->columnCount() + 1);
        lvObjects->headerItem()->setText(lvObjects->columnCount() - 1, tr(SCardHolderColumn));
        lvObjects->header()->resizeSection(lvObjects->columnCount() - 1, 125);
    } else {
        lvObjects->setColumnCount(lvObjects->columnCount() - 1);
    }
    Reload();
}

TOBPersistent* TframeEditCardSet::CreateWorkingCopy() {
    TModelMirrorSet* mirror = TModelMirrorSet::Create();
    // The mirror stands over the stored set in Cards; CollectSelectedCards later finds stored
    // cards again through its base set.
    mirror->SetOwnerSet(Cards);
    return mirror;
}

QString TframeEditCardSet::StatusText(const TCard& card) {
    const auto type = static_cast<size_t>(card.GetCardType());
    // A type outside the string table gives an empty state text instead of reading past the table;
    // a negative one becomes a huge size_t and fails the same test.
    QString text = type < CardTypeStrings.size() ? tr(CardTypeStrings[type]) : QString();
    const auto add = [&](bool flag, const char* attribute) {
        if (flag) text += ", " + tr(attribute);
    };
    add(card.GetDisalarm(), SDisalarmText);
    add(card.GetSecurity(), "Security");
    add(card.GetVIP(), "VIP");
    add(card.GetCanChangeDayNightForCLM(), "Allow day/night switch in CLM");
    return text;
}

void TframeEditCardSet::FillListItem(QTreeWidgetItem* item, TOBPersistent* element) {
    auto* card = dynamic_cast<TCard*>(element);
    if (!card) return;
    // The counter lets the optional cells close up: with Expires hidden the holder is written to
    // column 4 instead of 5. The order must match the labels in SetShowExpires.
    int column = 0;
    item->setText(column++, QString::fromStdString(card->GetName()));
    item->setText(column++, QString::fromStdString(card->GetCardCode()));
    item->setText(column++, card->HasPIN() ? QString(SHiddenPIN) : QString());
    item->setText(column++, StatusText(*card));
    if (FShowExpires)
        item->setText(column++,
                      card->GetIsExpiredUsed()
                          ? QLocale().toString(ModelDateToQDate(card->GetExpired()), QLocale::ShortFormat)
                          : tr(SNever));
    if (FShowCardHolder)
        item->setText(column++, QString::fromStdString(GetObjectText(card->GetCardHolder())));
}

TOBPersistent* TframeEditCardSet::CreateItem() {
    if (!HasCardWizard()) return nullptr;
    TModelObject* current = MainWindowSite() ? MainWindowSite()->GetCurrentObject() : nullptr;
    // Held while the wizard runs, since the current object's state is still asked afterwards. An
    // object that is being destroyed by then is not shown again.
    const TKeepAlive keepCurrent(current);
    CardWizard()(GetAddAction());
    // The wizard made its card current; the object the operator was on comes back.
    if (current && current->GetState() != osDestruction) WindowNotifier().Notify(nmShowOrSelect, current);
    return nullptr;
}

void TframeEditCardSet::CollectSelectedCards(TCardSet* set) const {
    if (!set) return;
    set->Clear();
    auto* mirror = dynamic_cast<TModelMirrorSet*>(GetWorkingCopy());
    for (QTreeWidgetItem* item : lvObjects->selectedItems()) {
        auto* card = dynamic_cast<TCard*>(ItemElement(item));
        // A row the operator edited holds a private copy: the stored card it stands for goes.
        if (card && !card->GetStorage() && mirror && mirror->GetBaseSet()) {
            // A private copy shares its object id with the stored card, which is how the base set
            // finds it. When the id is not there, card becomes null and the row is left out.
            const int32_t index = mirror->GetBaseSet()->IndexById(card->GetObjectId());
            card = index >= 0 ? dynamic_cast<TCard*>(mirror->GetBaseSet()->GetItems(index)) : nullptr;
        }
        if (card && card->GetStorage()) set->Add(card);
    }
}

} // namespace kord
