/*
 * Edits an elevator on the General page, where this code adds rows for the controller, the number
 * of levels and the selection timeout. ReadObject copies the elevator's values into the controls
 * and WriteObject copies them back; both run the base version first and do nothing more when the
 * edited object is not an elevator. The timeout is split over two controls, a check box for
 * whether there is one and a spin box for its length.
 */
#include "desk/editors/frmEditElevator.h"

#include "core/hardware/Controller.h"
#include "core/hardware/Elevator.h"
#include "desk/common/DisplayStrings.h"
#include "desk/editors/EditorControls.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSpinBox>

#include <algorithm>

namespace kord {

namespace {

constexpr int MinimalTimeout = 1;
constexpr int MaximalTimeout = 254;
// Stored in place of a length when there is no limit. It lies outside 1 to 254, so no spin box
// value can be mistaken for it.
constexpr int32_t NoTimeout = -1;

} // namespace

TfrmEditElevator::TfrmEditElevator(QWidget* parent) : TfrmEditModelObject(parent) {
    setObjectName("frmEditElevator");
    setWindowTitle(tr("Elevator"));
    QGridLayout* grid = GetGeneralLayout();
    lblController = new QLabel(tr("Control panel"), tsGeneral);
    lblController->setObjectName("lblController");
    cbController = new QComboBox(tsGeneral);
    cbController->setObjectName("cbController");
    lblFloorCount = new QLabel(tr("Levels"), tsGeneral);
    lblFloorCount->setObjectName("lblFloorCount");
    seFloorCount = new QSpinBox(tsGeneral);
    seFloorCount->setObjectName("seFloorCount");
    seFloorCount->setRange(MinimalFloorCount, MaximalFloorCount);
    cbFloorSelectionTimeout = new QCheckBox(tr("Level selection timeout, sec"), tsGeneral);
    cbFloorSelectionTimeout->setObjectName("cbFloorSelectionTimeout");
    seFloorSelectionTimeout = new QSpinBox(tsGeneral);
    seFloorSelectionTimeout->setObjectName("seFloorSelectionTimeout");
    seFloorSelectionTimeout->setRange(MinimalTimeout, MaximalTimeout);
    grid->addWidget(lblController, 3, 0);
    grid->addWidget(cbController, 3, 1);
    grid->addWidget(lblFloorCount, 4, 0);
    grid->addWidget(seFloorCount, 4, 1);
    grid->addWidget(cbFloorSelectionTimeout, 5, 0);
    grid->addWidget(seFloorSelectionTimeout, 5, 1);
    grid->setRowStretch(6, 1);
    QObject::connect(cbController, &QComboBox::currentIndexChanged, this,
                     [this] { ControlChanged(cbController); });
    QObject::connect(cbFloorSelectionTimeout, &QCheckBox::toggled, this,
                     [this] { ControlChanged(cbFloorSelectionTimeout); });
    for (QSpinBox* spin : {seFloorCount, seFloorSelectionTimeout})
        QObject::connect(spin, &QSpinBox::valueChanged, this, [this, spin] { ControlChanged(spin); });
}

// Null when there is no object or it is of another type, so callers test the result before use.
TElevator* TfrmEditElevator::Elevator() const {
    return dynamic_cast<TElevator*>(GetObject());
}

void TfrmEditElevator::ReadObject() {
    TfrmEditModelObject::ReadObject();
    TElevator* elevator = Elevator();
    if (!elevator) return;
    // The spin box holds its value within 2 to 64: a stored count of 1 shows as 2, and the next
    // write stores 2.
    seFloorCount->setValue(elevator->GetFloorCount());
    const int32_t timeout = elevator->GetFloorSelectionTimeout();
    cbFloorSelectionTimeout->setChecked(timeout != NoTimeout);
    // Without a limit the stored -1 shows as 1, so ticking the check box starts from 1. A stored
    // 300 would show as 254.
    seFloorSelectionTimeout->setValue(std::clamp(timeout, MinimalTimeout, MaximalTimeout));
    std::vector<TModelObject*> controllers;
    // Offers just the controllers that the elevator itself accepts. Without a device list the loop
    // ends at once and none is offered.
    for (int32_t i = 0; Devices && i < Devices->GetCount(); ++i)
        if (auto* controller = dynamic_cast<TController*>(Devices->GetDevice(i));
            controller && elevator->ValidateController(controller))
            controllers.push_back(controller);
    FillObjectList(cbController, controllers, GetDisconnectedMark(), true);
    SelectListObject(cbController, elevator->GetController());
    if (!elevator->GetController()) {
        // This selection is not the operator's, so the signal is blocked and ControlChanged is not
        // called for it.
        const QSignalBlocker blocker(cbController);
        cbController->setCurrentIndex(0);
    }
}

void TfrmEditElevator::UpdateControls(QObject* changed) {
    TfrmEditModelObject::UpdateControls(changed);
    seFloorSelectionTimeout->setEnabled(cbFloorSelectionTimeout->isChecked());
}

void TfrmEditElevator::WriteObject() {
    TfrmEditModelObject::WriteObject();
    TElevator* elevator = Elevator();
    if (!elevator) return;
    elevator->SetFloorCount(seFloorCount->value());
    elevator->SetFloorSelectionTimeout(cbFloorSelectionTimeout->isChecked() ? seFloorSelectionTimeout->value()
                                                                            : NoTimeout);
    // With no row selected the elevator keeps its controller. A row whose object is not a
    // controller passes null.
    if (cbController->currentIndex() >= 0)
        elevator->SetController(dynamic_cast<TController*>(SelectedListObject(cbController)));
}

} // namespace kord
