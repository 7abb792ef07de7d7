/*
 * Collects visitors' cards in a list and sends the accepted ones for deactivation. Cards come
 * through CardRead from the base dialog's enroller or through AddVisitorCard, and both end in
 * AddRow, which stores the verdict in the row. Rows hold codes and texts but no card pointers, so
 * btnDeactivateClick looks each accepted code up again before it passes the set to
 * TfrmCardCommandProgress. The model is locked only while cards and holders are examined, not
 * while a modal window is open.
 */
#include "desk/editors/frmCardDeactivation.h"

#include "core/personnel/Card.h"
#include "core/personnel/Visitor.h"
#include "desk/common/DisplayStrings.h"
#include "desk/common/ModelReadLock.h"
#include "desk/editors/frmCardCommandProgress.h"
#include "desk/editors/frmEditCardHolder.h"
#include "rtl/Exception.h"
#include "rtl/StringUtils.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

namespace kord {

const char* const SCardNotEnrolledForVisitor = "Card is not enrolled for visitor";
const char* const SCardEnrolledForVisitor = "Card enrolled for visitor \"%s\". Card will be deactivated";
const char* const SCardAlreadyInList = "Card is already in deactivation list";

namespace {

// The role on column 0 under which AddRow stores the accepted flag and IsAccepted reads it; it
// lies in the range Qt leaves to applications.
constexpr int AcceptedRole = Qt::UserRole + 1;

} // namespace

TfrmCardDeactivation::TfrmCardDeactivation(QWidget* parent) : TfrmCardReading(parent) {
    setObjectName("frmCardDeactivation");
    setWindowTitle(tr("Card deactivation"));
    // The cast relies on the base constructor having installed a QVBoxLayout, which already holds
    // the device row.
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    lvCards = new QTreeWidget(this);
    lvCards->setObjectName("lvCards");
    lvCards->setRootIsDecorated(false);
    lvCards->setHeaderLabels({tr("Card"), tr("Description")});
    lvCards->header()->resizeSection(0, 110);
    layout->addWidget(lvCards, 1);
    auto* buttons = new QHBoxLayout();
    btnDeactivate = new QPushButton(tr("Deactivate"), this);
    btnDeactivate->setObjectName("btnDeactivate");
    btnDeactivate->setDefault(true);
    // Only a program that can send the cards to the controllers offers to.
    btnDeactivate->setEnabled(TfrmCardCommandProgress::Available(ccDeactivate));
    btnCancel = new QPushButton(tr("Cancel"), this);
    btnCancel->setObjectName("btnCancel");
    buttons->addStretch(1);
    buttons->addWidget(btnDeactivate);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    QObject::connect(btnDeactivate, &QPushButton::clicked, this, [this] { btnDeactivateClick(); });
    QObject::connect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
    resize(460, 320);
}

bool TfrmCardDeactivation::IsAccepted(const QTreeWidgetItem* item) {
    return item && item->data(0, AcceptedRole).toBool();
}

// The tree owns the item once it is inserted.
void TfrmCardDeactivation::AddRow(const std::string& code, const std::string& description, bool accepted) {
    auto* item = new QTreeWidgetItem({QString::fromStdString(code), QString::fromStdString(description)});
    item->setData(0, AcceptedRole, accepted);
    lvCards->insertTopLevelItem(0, item);
    lvCards->scrollToItem(item);
    lvCards->setCurrentItem(item);
}

// The texts are copied out under the lock and the row is added after its release. A null card
// fails the same check as an employee's, and the exception leaves the list unchanged.
void TfrmCardDeactivation::AddVisitorCard(TCard* card) {
    std::string code, description;
    {
        TModelReadLock model;
        auto* visitor = card ? dynamic_cast<TVisitor*>(card->GetCardHolder()) : nullptr;
        if (!visitor) throw EInvalidOperation("Only a visitor's card can be added for deactivation");
        code = card->GetCardCode();
        description = StrFormat(SCardEnrolledForVisitor, {visitor->GetName()});
    }
    AddRow(code, description, true);
}

// The verdict starts as a refusal and changes only if the holder is a visitor and the card's code
// equals the one read under FReaderTypes. If a visitor's card gives 1234 twice, the first read
// adds an accepted row and the second a row above it saying the card is already listed, with the
// flag off.
void TfrmCardDeactivation::CardRead(const std::string& code, int32_t) {
    std::string description = SCardNotEnrolledForVisitor;
    bool accepted = false;
    {
        TModelReadLock model;
        TCard* card = Cards ? Cards->GetCardByCodeEx(code, FReaderTypes) : nullptr;
        auto* visitor = card ? dynamic_cast<TVisitor*>(card->GetCardHolder()) : nullptr;
        if (visitor && TCard::IsEqualCardCodes(card->GetCardCode(), code, FReaderTypes)) {
            description = StrFormat(SCardEnrolledForVisitor, {visitor->GetName()});
            accepted = true;
            for (int i = 0; i < lvCards->topLevelItemCount(); ++i)
                if (lvCards->topLevelItem(i)->text(0).toStdString() == code) {
                    description = SCardAlreadyInList;
                    accepted = false;
                    break;
                }
        }
    }
    AddRow(code, tr(description.c_str()).toStdString(), accepted);
    if (isVisible()) lvCards->setFocus();
}

void TfrmCardDeactivation::Execute() {
    exec();
}

void TfrmCardDeactivation::btnDeactivateClick() {
    TCardSet* cards = TCardSet::Create(nullptr, false);
    // Empties and destroys the set on every way out, including the early return and an exception.
    // It is released after the modal progress window has closed, so the set stays valid while that
    // window is open.
    struct TFree {
        TCardSet* Set;
        ~TFree() {
            Set->Clear();
            Set->Destroy();
        }
    } free{cards};
    {
        TModelReadLock model;
        for (int i = 0; i < lvCards->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* row = lvCards->topLevelItem(i);
            if (!IsAccepted(row)) continue;
            // A code that no longer leads to a card is left out, and two rows that lead to the
            // same card add it once.
            if (TCard* card =
                    Cards ? Cards->GetCardByCodeEx(row->text(0).toStdString(), FReaderTypes) : nullptr)
                if (!cards->IsContain(card)) cards->Add(card);
        }
    }
    if (cards->GetCount() == 0) {
        QMessageBox::information(this, GetProductName(), tr(SNoCardsToDeactivate));
        return;
    }
    TfrmCardCommandProgress::Run(ccDeactivate, cards, this);
}

} // namespace kord
