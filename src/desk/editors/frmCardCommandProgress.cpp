/*
 * Sends a set of cards to the activator or deactivator and follows the request in a modal dialog.
 * Run builds the window on the stack, and Start hands over two callbacks before the modal loop
 * begins. The callbacks touch no widget: they post to FCalls, and the posted calls update the
 * window through Progress and Complete. After a failure Complete reads the failed controllers back
 * from the same activator or deactivator.
 */
#include "desk/editors/frmCardCommandProgress.h"

#include "core/database/OBClient.h"
#include "core/database/objects/OBShortSet.h"
#include "core/events/FailedController.h"
#include "core/hardware/Device.h"
#include "core/hardware/DeviceDriver.h"
#include "core/personnel/Card.h"
#include "desk/common/DisplayStrings.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <mutex>

namespace kord {

const char* const SActivatingCards = "Activating cards...";
const char* const SDeactivatingCards = "Deactivating cards...";
const char* const SCardCommandDone = "Done.";
const char* const SCardCommandFailed = "Failed.";
const char* const SCardCommandFailedOn = "Failed on: %1";
const char* const SCardCommandBusy = "Cards are being activated or deactivated already.";

bool TfrmCardCommandProgress::Available(TCardCommand command) {
    return command == ccActivate ? GetCardActivator() != nullptr : GetCardDeactivator() != nullptr;
}

// The window opens only after Start has succeeded, so a request that was not taken leaves just the
// message box. The result of exec is dropped, since the button accepts in either state.
void TfrmCardCommandProgress::Run(TCardCommand command, TCardSet* cards, QWidget* parent) {
    TfrmCardCommandProgress form(command, parent);
    if (!form.Start(cards)) {
        QMessageBox::information(parent, GetProductName(), tr(SCardCommandBusy));
        return;
    }
    form.exec();
}

TfrmCardCommandProgress::TfrmCardCommandProgress(TCardCommand command, QWidget* parent)
    : QDialog(parent), FCommand(command) {
    setObjectName("frmCardCommandProgress");
    setWindowTitle(GetProductName());
    auto* layout = new QVBoxLayout(this);
    lblStatus = new QLabel(tr(command == ccActivate ? SActivatingCards : SDeactivatingCards), this);
    lblStatus->setObjectName("lblStatus");
    pbProgress = new QProgressBar(this);
    pbProgress->setObjectName("pbProgress");
    // A range of 0 to 0 makes Qt show a busy bar, which stays until Progress or Complete sets a
    // real range.
    pbProgress->setRange(0, 0);
    lblResult = new QLabel(this);
    lblResult->setObjectName("lblResult");
    lblResult->setWordWrap(true);
    btnClose = new QPushButton(tr("Cancel"), this);
    btnClose->setObjectName("btnClose");
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(btnClose);
    layout->addWidget(lblStatus);
    layout->addWidget(pbProgress);
    layout->addWidget(lblResult);
    layout->addLayout(buttons);
    QObject::connect(btnClose, &QPushButton::clicked, this, [this] { accept(); });
    resize(360, 140);
}

TfrmCardCommandProgress::~TfrmCardCommandProgress() {
    if (!FFinished && FCommand == ccActivate)
        if (auto activator = GetCardActivator()) activator->Cancel();
}

// Each callback carries its own sender, so on the calling thread it reads no member of the window;
// the captured this is used only inside the posted call. A missing activator or deactivator gives
// false, just like a request that was not accepted.
bool TfrmCardCommandProgress::Start(TCardSet* cards) {
    auto progress = [this, calls = FCalls.Sender()](void*, int32_t total, int32_t completed) {
        calls.Post([this, total, completed] { Progress(total, completed); });
    };
    auto complete = [this, calls = FCalls.Sender()](void*, bool success) {
        calls.Post([this, success] { Complete(success); });
    };
    if (FCommand == ccActivate) {
        auto activator = GetCardActivator();
        return activator && activator->Activate(cards, progress, complete);
    }
    auto deactivator = GetCardDeactivator();
    return deactivator && deactivator->Deactivate(cards, progress, complete);
}

// The maximum is kept at 1 or more, because 0 would bring the busy bar back, and the value is
// capped to it. Total 0 with completed 0 shows 0 of 1; total 3 with completed 5 shows 3 of 3.
void TfrmCardCommandProgress::Progress(int total, int completed) {
    pbProgress->setRange(0, std::max(total, 1));
    pbProgress->setValue(std::min(completed, std::max(total, 1)));
}

void TfrmCardCommandProgress::Complete(bool success) {
    FFinished = true;
    pbProgress->setRange(0, 1);
    pbProgress->setValue(1);
    btnClose->setText(tr("Close"));
    if (success) {
        lblResult->setText(tr(SCardCommandDone));
        return;
    }
    // The controllers the request failed on, by name.
    QStringList names;
    if (DatabaseClient().GetConnected()) {
        // The storage stays locked while the records and their controllers are read. The names are
        // copied into QStrings, so the label can be set after the lock is released.
        std::lock_guard lock(DatabaseClient().GetStorage());
        TOBShortSet* failed = TOBShortSet::Create(nullptr, _FailedController);
        if (FCommand == ccActivate) {
            if (auto activator = GetCardActivator()) activator->GetFailedControllers(failed);
        } else if (auto deactivator = GetCardDeactivator()) {
            deactivator->GetFailedControllers(failed);
        }
        // Records without a controller are skipped; if no name is collected, the plain failure
        // text is shown.
        for (int32_t i = 0; i < failed->GetCount(); ++i)
            if (auto* record = failed->GetItemsAs<TFailedController>(i); record && record->GetController())
                names << QString::fromStdString(record->GetController()->GetName());
        failed->Clear();
        failed->Destroy();
    }
    lblResult->setText(names.isEmpty() ? tr(SCardCommandFailed)
                                       : tr(SCardCommandFailedOn).arg(names.join(", ")));
}

} // namespace kord
