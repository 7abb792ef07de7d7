/*
 * Asks which doors, or what elevator, a controller will serve and creates them. Execute opens the
 * dialog only if IsOffered agrees, and the constructor hides or disables the choices that don't
 * fit the controller's type and reader count. A click passes through Run, which reports failures,
 * to a handler that gives Create the objects to make; Create does this in a transaction and closes
 * the dialog once it is committed.
 */
#include "desk/editors/frmNewDoorsDialog.h"

#include "core/access/Door.h"
#include "core/database/OBClient.h"
#include "core/database/objects/OBTransaction.h"
#include "core/hardware/Controller.h"
#include "core/hardware/Elevator.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/model/ModelSet.h"
#include "desk/common/DisplayStrings.h"
#include "desk/common/GUIUtilities.h"
#include "desk/common/MainWindowSite.h"
#include "desk/editors/EditorControls.h"
#include "rtl/DeviceTypes.h"
#include "rtl/Exception.h"
#include "rtl/Trace.h"
#include "rtl/WindowNotifier.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QVBoxLayout>

#include <exception>

namespace kord {

const char* const SNewElevator = "New elevator";
const char* const SDoorCreationError = "Door creation error";
const char* const SHowManyLevels = "How many levels are served by new elevator?";

namespace {

// Models whose two readers make one door of fixed layout.
constexpr int32_t TwoWayOnlyTypeCode = 586;
constexpr int32_t NoTwoOneWayDoorsTypeCode = 77;
constexpr int DefaultFloorCount = 8;
constexpr int MinimalFloorCount = 2;
constexpr int MaximalFloorCount = 64;

} // namespace

TfrmNewDoorsDialog::TfrmNewDoorsDialog(TController* controller, QWidget* parent)
    : QDialog(parent), FController(controller) {
    setObjectName("frmNewDoorsDialog");
    setWindowTitle(tr("New door"));
    auto* layout = new QVBoxLayout(this);
    Label1 = new QLabel(tr("What door will be connected to the new control panel?"), this);
    Label1->setObjectName("Label1");
    layout->addWidget(Label1);
    seFloorCount = new QSpinBox(this);
    seFloorCount->setObjectName("seFloorCount");
    seFloorCount->setRange(MinimalFloorCount, 32);
    seFloorCount->setValue(DefaultFloorCount);
    seFloorCount->setVisible(false);
    layout->addWidget(seFloorCount);
    auto* buttons = new QHBoxLayout();
    const auto button = [this, buttons](const QString& text, const char* name) {
        auto* made = new QPushButton(text, this);
        made->setObjectName(name);
        // Buttons in a dialog are auto-default unless told otherwise, and Enter in the level box
        // would then press one of them and create something.
        made->setAutoDefault(false);
        buttons->addWidget(made);
        return made;
    };
    btnOneWayDoor = button(tr("One-way door"), "btnOneWayDoor");
    btnTwoWayDoor = button(tr("Two-way door"), "btnTwoWayDoor");
    btnTwoOneWayDoors = button(tr("Two one-way doors"), "btnTwoOneWayDoors");
    btnElevator = button(tr("Add elevator"), "btnElevator");
    btnElevator->setVisible(false);
    btnCancel = button(tr("Don't add door"), "btnCancel");
    layout->addLayout(buttons);

    const auto typeCode = static_cast<int32_t>(controller ? controller->GetTypeCode() : 0);
    // Tested before the reader count, so an elevator master is offered only the elevator, however
    // many readers it has.
    if (controller && IsDeviceTypeElevatorMaster(static_cast<uint32_t>(typeCode))) {
        for (QPushButton* door : {btnOneWayDoor, btnTwoWayDoor, btnTwoOneWayDoors})
            door->setVisible(false);
        Label1->setText(tr(SHowManyLevels));
        btnCancel->setText(tr("Don't add elevator"));
        // The box starts with an upper limit of 32; only here does it go up to 64. The value stays
        // at 8 until the operator changes it.
        seFloorCount->setMaximum(MaximalFloorCount);
        seFloorCount->setVisible(true);
        btnElevator->setVisible(true);
    } else if (controller && controller->GetReadersCount() > 1) {
        // With two or more readers all three door choices stay open, except for the two type codes
        // tested here.
        if (typeCode == TwoWayOnlyTypeCode) {
            btnOneWayDoor->setVisible(false);
            btnTwoOneWayDoors->setVisible(false);
        } else if (typeCode == NoTwoOneWayDoorsTypeCode) {
            btnTwoOneWayDoors->setEnabled(false);
        }
    } else {
        // One reader is enough only for a single one-way door. A null controller also ends here.
        btnTwoWayDoor->setEnabled(false);
        btnTwoOneWayDoors->setEnabled(false);
    }
    // The handlers may throw, and an exception must not leave a Qt slot, so each creating button
    // goes through Run.
    QObject::connect(btnOneWayDoor, &QPushButton::clicked, this,
                     [this] { Run([this] { btnOneWayDoorClick(); }); });
    QObject::connect(btnTwoWayDoor, &QPushButton::clicked, this,
                     [this] { Run([this] { btnTwoWayDoorClick(); }); });
    QObject::connect(btnTwoOneWayDoors, &QPushButton::clicked, this,
                     [this] { Run([this] { btnTwoOneWayDoorsClick(); }); });
    QObject::connect(btnElevator, &QPushButton::clicked, this,
                     [this] { Run([this] { btnElevatorClick(); }); });
    QObject::connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool TfrmNewDoorsDialog::IsOffered(const TController* controller) {
    return controller && (controller->GetReadersCount() > 0 ||
                          IsDeviceTypeElevatorMaster(static_cast<uint32_t>(controller->GetTypeCode())));
}

void TfrmNewDoorsDialog::Execute(TController* controller) {
    // This also turns away a null controller, which matters because Create uses FController
    // without testing it.
    if (!IsOffered(controller)) return;
    TfrmNewDoorsDialog dialog(controller, MainWindowWidget());
    dialog.exec();
}

void TfrmNewDoorsDialog::Run(const std::function<void()>& click) {
    try {
        click();
    } catch (const std::exception& e) {
        ShowErrorBox(e.what());
    }
}

void TfrmNewDoorsDialog::Create(const std::function<void()>& action) {
    TWaitCursor hourglass;
    {
        // Declared before the transaction and so destroyed after it: the commit or rollback is
        // over before the notifier is unlocked.
        TWindowNotifierLock notifications;
        TOBTransactionScope transaction(DatabaseClient().GetStorage());
        try {
            action();
            // Called before the commit, so an exception from the main window also keeps the new
            // objects from being committed.
            if (MainWindowSite()) MainWindowSite()->DoorControllerChanged();
            transaction.Commit();
        } catch (...) {
            TraceException(SDoorCreationError);
            // Passed on to Run, which shows the message; accept is skipped, and the operator can
            // try again or cancel.
            throw;
        }
    }
    // Outside the block above, so the transaction and the notifier lock are both gone when the
    // selection is announced. A controller without a first door announces nothing.
    if (TPhysicalDoor* first = FController->GetFirstDoor())
        WindowNotifier().Notify(nmShowOrSelect, first, this);
    accept();
}

void TfrmNewDoorsDialog::CreateDoor(int32_t doorType) {
    if (!Doors) throw Exception("Cannot create door");
    // The cast is unchecked and relies on the class identifier matching the type. The unique name
    // is asked for at each call, when a door made earlier by the same click is already there.
    auto* door = static_cast<TPhysicalDoor*>(TModelObject::CreateOfClass(
        _PhysicalDoor, Doors, Doors->MakeUniqueName(DisplayText(SNewDoor).toStdString())));
    door->SetDoorType(static_cast<TDoorType>(doorType));
    door->SetController(FController);
}

void TfrmNewDoorsDialog::btnOneWayDoorClick() {
    Create([this] { CreateDoor(dtOneSided); });
}

void TfrmNewDoorsDialog::btnTwoWayDoorClick() {
    Create([this] { CreateDoor(dtTwoSided); });
}

void TfrmNewDoorsDialog::btnTwoOneWayDoorsClick() {
    // Both doors belong to one action, so if the second fails the first is not kept either.
    Create([this] {
        CreateDoor(dtOneSided);
        CreateDoor(dtOneSided);
    });
}

void TfrmNewDoorsDialog::btnElevatorClick() {
    Create([this] {
        // Thrown inside the action, so it takes the same way through Create and Run as a database
        // failure.
        if (!Elevators) throw Exception("Cannot create elevator");
        auto* elevator = static_cast<TElevator*>(TModelObject::CreateOfClass(
            _Elevator, Elevators, Elevators->MakeUniqueName(tr(SNewElevator).toStdString())));
        elevator->SetFloorCount(seFloorCount->value());
        elevator->SetController(FController);
    });
}

} // namespace kord
