/*
 * Reads a card and, depending on the mode, has it selected in the main window or changes its
 * access and sends it to the controllers. CardRead looks the code up and checks the rights; after
 * a refusal the reading goes on. In search mode it notifies and closes at once, otherwise it
 * queues CardChosen, which closes the dialog, asks for confirmation if the match was not exact,
 * calls ApplyChange and runs the activation progress. ApplyChange has returned by then, so its
 * locks are not held while the progress window is open.
 */
#include "desk/editors/frmCardSearch.h"

#include "core/database/OBClient.h"
#include "core/database/objects/OBTransaction.h"
#include "core/model/Comment.h"
#include "core/model/ModelSet.h"
#include "core/personnel/Card.h"
#include "core/personnel/Visitor.h"
#include "core/time/DateTime.h"
#include "desk/common/GUIUtilities.h"
#include "desk/common/ModelReadLock.h"
#include "desk/common/OperatorRights.h"
#include "desk/controls/CustomModelObjectBox.h"
#include "desk/editors/frmCardCommandProgress.h"
#include "rtl/Exception.h"
#include "rtl/StringUtils.h"
#include "rtl/Trace.h"
#include "rtl/WindowNotifier.h"

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace kord {

const char* const SNoEnrollmentDevice = "No enrollment device";
const char* const SCardIsUnknown = "Card is unknown. Try another card.";
const char* const SNoRightToViewEmployeeCard = "You can not view employee's cards - no permissions";
const char* const SConfirmCardProcessing = "Card holder - \"%s\". Do you confirm processing of this card?";
const char* const SVisitorCardActivationError = "Visitor card activation error";

namespace {

struct TModeTexts {
    const char* Caption;
    const char* Prompt;
    const char* Unused;
    const char* EmployeeRight;
    const char* VisitorRight;
};

// Indexed by TCardSearchMode, so the rows must keep the order of its enumerators. The texts are
// translated where they are shown. An empty refusal means "allowed", and the search row has no
// refusals because CardRead checks that mode separately.
const TModeTexts ModeTexts[] = {
    {"Card search", "Pass card to reader - card will be selected on the Object Panel.", "", "", ""},
    {"Enable access for today", "Pass card to reader - card will be enabled for today.",
     "You cannot enable unused card", "You can not enable employee's card - no permissions",
     "You can not enable visitor's card - no permissions"},
    {"Disable access", "Pass card to reader - card will be disabled.", "You cannot disable unused card",
     "You cannot disable employee's card - no permissions",
     "You cannot disable visitor's card - no permissions"},
};

bool HasRight(TUserPermission permission) {
    return OperatorRights().HasPermission(permission);
}

} // namespace

void TfrmCardSearch::Execute(TCardSearchMode mode, QWidget* parent) {
    TfrmCardSearch form(mode, parent);
    form.Prepare();
    form.exec();
}

TfrmCardSearch::TfrmCardSearch(TCardSearchMode mode, QWidget* parent) : TfrmCardReading(parent), FMode(mode) {
    setObjectName("frmCardSearch");
    const TModeTexts& texts = ModeTexts[mode];
    setWindowTitle(tr(texts.Caption));
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    lblPrompt = new QLabel(tr(texts.Prompt), this);
    lblPrompt->setObjectName("lblPrompt");
    lblPrompt->setWordWrap(true);
    lblPrompt->setMinimumHeight(40);
    layout->addWidget(lblPrompt, 1);
    auto* buttons = new QHBoxLayout();
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName("btnCancel");
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    resize(400, 150);
}

// HasEntries is asked rather than count(), because the box is filled when it is shown and this
// runs before exec.
void TfrmCardSearch::Prepare() {
    TModelReadLock model;
    if (!cbEnrollmentDevice->HasEntries()) throw Exception(tr(SNoEnrollmentDevice).toStdString());
}

void TfrmCardSearch::ShowRefusal(const QString& text) {
    lblPrompt->setText(text);
    lblPrompt->setStyleSheet("color: red");
}

// The holder decides which right counts: upVisitors for a visitor, upAccess for anyone else; a
// card without a holder is refused before any right is looked at. In csmDisable an operator with
// upVisitors but not upAccess gets an empty string for a visitor's card and the employee text for
// an employee's.
std::string TfrmCardSearch::Refusal(TCard* card) const {
    const TModeTexts& texts = ModeTexts[FMode];
    const TCardHolder* holder = card->GetCardHolder();
    if (!holder) return texts.Unused;
    if (dynamic_cast<const TVisitor*>(holder))
        return HasRight(upVisitors) ? std::string() : texts.VisitorRight;
    return HasRight(upAccess) ? std::string() : texts.EmployeeRight;
}

void TfrmCardSearch::CardRead(const std::string& code, int32_t) {
    if (FChosen) return;
    TCard* card = nullptr;
    bool exact = false;
    std::string refusal;
    {
        TModelReadLock model;
        card = Cards ? Cards->GetCardByCodeEx(code, FReaderTypes) : nullptr;
        if (card && !TCard::IsEqualCardCodes(card->GetCardCode(), code, FReaderTypes)) card = nullptr;
        if (!card) {
            ShowRefusal(tr(SCardIsUnknown));
            return;
        }
        // True only if the stored code is the same string as the one read. A card matched merely
        // under FReaderTypes leaves it false, and CardChosen then asks the operator first.
        exact = card->GetCardCode() == code;
        if (FMode == csmSearch) {
            const TCardHolder* holder = card->GetCardHolder();
            // This holds back an operator who has upVisitors but neither upPersonnel nor upAccess,
            // and only from a card whose holder is not a visitor. A card without a holder can
            // still be selected.
            if (HasRight(upVisitors) && !HasRight(upPersonnel) && !HasRight(upAccess) && holder &&
                !dynamic_cast<const TVisitor*>(holder))
                refusal = SNoRightToViewEmployeeCard;
        } else {
            refusal = Refusal(card);
        }
    }
    if (!refusal.empty()) {
        ShowRefusal(tr(refusal.c_str()));
        return;
    }
    if (FMode == csmSearch) {
        WindowNotifier().Notify(nmShowOrSelect, card);
        accept();
        return;
    }
    // Handled after the read handler has returned: the confirmation and the progress are modal.
    FChosen = true;
    // The lambda carries keep, so it lasts until CardChosen has returned. With this as the timer's
    // context, the call is dropped if the dialog is destroyed first.
    auto keep = std::make_shared<TKeepAlive>(card);
    QTimer::singleShot(0, this, [this, card, exact, keep] { CardChosen(card, exact); });
}

// Execute's modal loop returns only after this handler does, so the form on its stack stays alive
// throughout. The later windows take the parent as owner because this dialog is already hidden.
void TfrmCardSearch::CardChosen(TCard* card, bool exact) {
    StopReading();
    hide();
    accept();
    QWidget* owner = parentWidget();
    if (!exact) {
        std::string holder;
        {
            TModelReadLock model;
            if (card->GetCardHolder()) holder = card->GetCardHolder()->GetName();
        }
        // The text marks its place with %s, which QString::arg does not know, hence the replace.
        const QString text = tr(SConfirmCardProcessing).replace("%s", QString::fromStdString(holder));
        if (QMessageBox::question(owner, windowTitle(), text, QMessageBox::Yes | QMessageBox::No) !=
            QMessageBox::Yes)
            return;
    }
    // The card may have started to be destroyed while the question was open; then nothing is
    // changed or sent.
    if (card->GetState() == osDestruction) return;
    try {
        ApplyChange(card);
        // Disabling goes through ccActivate as well, since the card is sent with its new type.
        // Without an activator the committed change stands and no progress window opens.
        if (TfrmCardCommandProgress::Available(ccActivate)) {
            TCardSet* cards = TCardSet::Create(nullptr, false);
            struct TFree {
                TCardSet* Set;
                ~TFree() {
                    Set->Clear();
                    Set->Destroy();
                }
            } free{cards};
            cards->Add(card);
            TfrmCardCommandProgress::Run(ccActivate, cards, owner);
        }
    } catch (const std::exception& e) {
        TraceException(SVisitorCardActivationError);
        ShowErrorBox(e.what(), QApplication::applicationName().toStdString());
    }
}

// Call it only in modes 1 and 2, since any mode but csmEnableForToday takes the disabling branch.
// The scopes unwind in reverse order, so the transaction ends before the client lock and then the
// notifier lock are released.
void TfrmCardSearch::ApplyChange(TCard* card) {
    TWindowNotifierLock notifications;
    TDatabaseClientLock client;
    TOBTransactionScope transaction(DatabaseClient().GetStorage());
    // The rights may have changed since the card was read.
    if (std::string refusal = Refusal(card); !refusal.empty())
        throw Exception(tr(refusal.c_str()).toStdString());
    // Dates count in days, so midnight plus 86399/86400 of a day is 23:59:59 today.
    const double until = Today() + 86399.0 / 86400.0;
    if (FMode == csmEnableForToday) {
        card->SetCardType(ctEnabled);
        // A visitor's period is set on the holder, anyone else's expiry on the card itself. The
        // else branch cannot meet a missing holder, because Refusal has already made the method
        // throw for it.
        if (auto* visitor = dynamic_cast<TVisitor*>(card->GetCardHolder())) {
            visitor->SetValidFrom(NowDateTime());
            visitor->SetExpires(until);
        } else {
            card->SetIsExpiredUsed(true);
            card->SetExpired(until);
        }
    } else {
        // Only the type changes here; the dates on the card and the visitor stay as they were.
        card->SetCardType(ctDisabled);
    }
    transaction.Commit();
}

} // namespace kord
