/*
 * Runs a card enroller while a dialog is shown and forwards the codes to the descendant's
 * CardRead. The constructor wires the enroller and builds the device box, showEvent selects the
 * stored source and starts reading, SourceChosen switches to another one, and done stops reading
 * and saves the choice. FShown separates the operator's choices from changes made by the code.
 * Failures to start or stop are shown in the red label and do not close the dialog.
 */
#include "desk/editors/frmCardReading.h"

#include "core/hardware/Device.h"
#include "core/hardware/Reader.h"
#include "desk/common/CardEnroller.h"
#include "desk/common/ModelReadLock.h"
#include "desk/controls/CustomModelObjectBox.h"
#include "rtl/Trace.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace kord {

TfrmCardReading::TfrmCardReading(QWidget* parent)
    : QDialog(parent), FEnroller(std::make_unique<TCardEnroller>()) {
    auto* layout = new QVBoxLayout(this);
    {
        TModelReadLock model;
        FReaderTypes = TReader::GetAvailableReaderTypes();
    }
    // CardRead belongs to the descendant, whose constructor has not run yet. The handlers can be
    // set this early because reading is started by showEvent, not here.
    FEnroller->SetOnCardRead(
        [this](const std::string& code, int32_t readerType) { CardRead(code, readerType); });
    FEnroller->SetOnFailure([this](const std::string& message) { ShowFailure(message); });
    FEnroller->LoadDefaults();

    auto* row = new QHBoxLayout();
    auto* label = new QLabel(tr("Enrollment device"), this);
    auto* design = new QComboBox(this);
    design->setObjectName("cbEnrollmentDevice");
    row->addWidget(label);
    row->addWidget(design, 1);
    layout->addLayout(row);
    cbEnrollmentDevice = new TEnrollingDeviceBox(this);
    QComboBox* replaced = design;
    cbEnrollmentDevice->ReplaceComboBox(replaced);
    label->setBuddy(cbEnrollmentDevice);
    lblFailure = new QLabel(this);
    lblFailure->setObjectName("lblFailure");
    lblFailure->setWordWrap(true);
    lblFailure->setStyleSheet("color: red");
    lblFailure->hide();
    layout->addWidget(lblFailure);
    // The signal also comes when code fills the box or selects an entry. Without the FShown test
    // such a change would restart the enroller and save a source the operator did not choose.
    QObject::connect(cbEnrollmentDevice, &QComboBox::currentIndexChanged, this, [this] {
        if (FShown) SourceChosen();
    });
}

TfrmCardReading::~TfrmCardReading() {
    // The box empties itself when Qt deletes it, after the enroller has gone.
    QObject::disconnect(cbEnrollmentDevice, nullptr, this, nullptr);
    // The handlers hold this, and the descendant's part with CardRead is already destroyed at this
    // point, so they are cleared before the enroller goes.
    FEnroller->SetOnCardRead(nullptr);
    FEnroller->SetOnFailure(nullptr);
}

void TfrmCardReading::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The box has just been filled, as it was shown; the operator's choices count from now on.
    FShown = false;
    {
        TModelReadLock model;
        cbEnrollmentDevice->SetDevice(FEnroller->GetDevice());
        cbEnrollmentDevice->SetPort(FEnroller->GetPort());
        // If neither the device nor the port selected an entry, the first one is taken; an empty
        // box stays without a selection.
        if (cbEnrollmentDevice->currentIndex() < 0 && cbEnrollmentDevice->count() > 0)
            cbEnrollmentDevice->setCurrentIndex(0);
    }
    FShown = true;
    FEnroller->SetSource(cbEnrollmentDevice->GetPort(),
                         dynamic_cast<TDevice*>(cbEnrollmentDevice->GetDevice()));
    StartReading();
}

// The old source is stopped before SetSource replaces it, and only then is the new one started. A
// failure to save is just traced, so it does not disturb the reading.
void TfrmCardReading::SourceChosen() {
    StopReading();
    FEnroller->SetSource(cbEnrollmentDevice->GetPort(),
                         dynamic_cast<TDevice*>(cbEnrollmentDevice->GetDevice()));
    StartReading();
    try {
        FEnroller->SaveDefaults();
    } catch (const std::exception&) {
        TraceException("Saving the enrollment device");
    }
}

void TfrmCardReading::StartReading() {
    ShowFailure({});
    try {
        FEnroller->Start();
    } catch (const std::exception& e) {
        // The device could not be switched to enrolment: the dialog says why, another can be chosen.
        ShowFailure(e.what());
    }
}

void TfrmCardReading::StopReading() {
    try {
        FEnroller->Stop();
    } catch (const std::exception& e) {
        ShowFailure(e.what());
    }
}

// Qt brings both accept and reject through here. FShown is cleared first, so that a later change
// of the box cannot start the reading again.
void TfrmCardReading::done(int result) {
    FShown = false;
    StopReading();
    try {
        FEnroller->SaveDefaults();
    } catch (const std::exception&) {
        TraceException("Saving the enrollment device");
    }
    QDialog::done(result);
}

void TfrmCardReading::ShowFailure(const std::string& message) {
    lblFailure->setText(QString::fromStdString(message));
    lblFailure->setVisible(!message.empty());
}

} // namespace kord
