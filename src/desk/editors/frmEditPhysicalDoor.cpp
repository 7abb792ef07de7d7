/*
 * Edits a door through two lists that depend on each other: the door types offered follow the
 * chosen controller, and the controllers offered follow the chosen type. ReadObject breaks the
 * circle by starting from the door's own controller and type, then refills both lists from the
 * selections. Afterwards UpdateControls refills the one list when the other changes. The refills
 * block the type and controller lists' signals, so that one refill does not set off the next. An
 * elevator floor has these controls hidden, and WriteObject leaves its door settings alone.
 */
#include "desk/editors/frmEditPhysicalDoor.h"

#include "core/hardware/Controller.h"
#include "core/hardware/HardwareStateTexts.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/model/ModelStrings.h"
#include "desk/common/DisplayStrings.h"
#include "desk/common/MainWindowSite.h"
#include "desk/editors/EditorControls.h"
#include "rtl/DeviceTypes.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSpinBox>

namespace kord {

const char* const SAntipassback = "Antipassback";

// The type and controller lists stay empty here because their entries depend on the door;
// ReadObject fills them.
TfrmEditPhysicalDoor::TfrmEditPhysicalDoor(QWidget* parent) : TfrmEditModelObject(parent) {
    setObjectName("frmEditPhysicalDoor");
    setWindowTitle(tr("Edit physical door"));
    QGridLayout* grid = GetGeneralLayout();
    const auto label = [this](const QString& text, const char* name) {
        auto* made = new QLabel(text, tsGeneral);
        made->setObjectName(name);
        return made;
    };
    const auto list = [this](const char* name) {
        auto* made = new QComboBox(tsGeneral);
        made->setObjectName(name);
        return made;
    };
    lblDoorType = label(tr("Door type"), "lblDoorType");
    cbDoorType = list("cbDoorType");
    lblAntipassback = label(DisplayText(SAntipassback), "lblAntipassback");
    cbAntipassback = list("cbAntipassback");
    // The entries must stand in the order of the TAntipassbackType values: ReadObject uses the
    // value as the list index and WriteObject casts the index back.
    for (const char* text : AntipassbackTypeStrings)
        cbAntipassback->addItem(DisplayText(text));
    lblPinEnterTime = label(tr("Pin entering time, sec"), "lblPinEnterTime");
    sePinEnterTime = new QSpinBox(tsGeneral);
    sePinEnterTime->setObjectName("sePinEnterTime");
    sePinEnterTime->setRange(0, 255);
    lblController = label(tr("Control panel"), "lblController");
    cbController = list("cbController");
    lblQuickPass = label(tr("Quick pass"), "lblQuickPass");
    cbQuickPass = list("cbQuickPass");
    // Index 0 is disabled and 1 enabled, as ReadObject and WriteObject assume.
    for (const char* text : DisabledEnabledStrings)
        cbQuickPass->addItem(DisplayText(text));
    int row = 3;
    for (auto [caption, control] :
         std::initializer_list<std::pair<QLabel*, QWidget*>>{{lblDoorType, cbDoorType},
                                                             {lblAntipassback, cbAntipassback},
                                                             {lblPinEnterTime, sePinEnterTime},
                                                             {lblController, cbController},
                                                             {lblQuickPass, cbQuickPass}}) {
        grid->addWidget(caption, row, 0);
        grid->addWidget(control, row++, 1);
    }
    // After five rows starting at 3, row is 8: an empty row that takes the spare height and keeps
    // the controls together at the top.
    grid->setRowStretch(row, 1);
    for (QComboBox* combo : {cbDoorType, cbAntipassback, cbController, cbQuickPass})
        QObject::connect(combo, &QComboBox::currentIndexChanged, this,
                         [this, combo] { ControlChanged(combo); });
    QObject::connect(sePinEnterTime, &QSpinBox::valueChanged, this,
                     [this] { ControlChanged(sePinEnterTime); });
}

TPhysicalDoor* TfrmEditPhysicalDoor::Door() const {
    return dynamic_cast<TPhysicalDoor*>(GetObject());
}

// The index is tested first because the data of an unselected list converts to 0, which would look
// like a selected value instead of none.
int TfrmEditPhysicalDoor::SelectedDoorType() const {
    return cbDoorType->currentIndex() < 0 ? -1 : cbDoorType->currentData().toInt();
}

// Offers the types the controller can serve and keeps the earlier choice if it is still among
// them. While the controller list is empty, the door's own controller decides; once it is filled,
// the selected entry does. Without a controller both plain types are offered but no turnstile. The
// door must not be null: the callers check it.
void TfrmEditPhysicalDoor::FillDoorTypes() {
    TPhysicalDoor* door = Door();
    TController* controller = cbController->count() > 0
                                  ? dynamic_cast<TController*>(SelectedListObject(cbController))
                                  : door->GetController();
    const int previous = SelectedDoorType();
    // Clearing and refilling the list moves its current index, which would otherwise be reported
    // as a change made by the operator.
    const QSignalBlocker blocker(cbDoorType);
    cbDoorType->clear();
    for (int type : {static_cast<int>(dtOneSided), static_cast<int>(dtTwoSided)})
        if (!controller || door->ValidateController(controller, static_cast<TDoorType>(type)))
            cbDoorType->addItem(DisplayText(DoorTypeStrings[static_cast<size_t>(type)]), type);
    if (controller &&
        IsDeviceTypeSupportImpulseControlledTurnstile(static_cast<uint32_t>(controller->GetTypeCode())))
        cbDoorType->addItem(DisplayText(STurnstileWithImpulseControl), TurnstileItem);
    // A type no longer offered leaves nothing selected. For example, with the turnstile (2) chosen
    // and a new controller that cannot drive one, findData(2) gives -1, and WriteObject then keeps
    // the door's stored type.
    cbDoorType->setCurrentIndex(cbDoorType->findData(previous));
}

// Lists the controllers that accept the door with the chosen type, after an entry for a
// disconnected door. The earlier choice is found again by its object; if it no longer fits the
// type, entry 0, the disconnected one, is selected.
void TfrmEditPhysicalDoor::FillControllers() {
    TPhysicalDoor* door = Door();
    // The turnstile takes two access points; with no type chosen the door's own type is asked for.
    const int selected = SelectedDoorType();
    const auto type = selected < 0                ? door->GetDoorType()
                      : selected == TurnstileItem ? dtTwoSided
                                                  : static_cast<TDoorType>(selected);
    TModelObject* previous = SelectedListObject(cbController);
    std::vector<TModelObject*> controllers;
    for (int32_t i = 0; Devices && i < Devices->GetCount(); ++i)
        if (auto* controller = dynamic_cast<TController*>(Devices->GetDevice(i));
            controller && door->ValidateController(controller, type))
            controllers.push_back(controller);
    FillObjectList(cbController, controllers, GetDisconnectedMark(), true);
    const QSignalBlocker blocker(cbController);
    const int index = cbController->findData(ListData(previous));
    cbController->setCurrentIndex(index < 0 ? 0 : index);
}

void TfrmEditPhysicalDoor::ReadObject() {
    TfrmEditModelObject::ReadObject();
    TPhysicalDoor* door = Door();
    // The fill methods use the door without a check of their own, so they must not be reached
    // without one.
    if (!door) return;
    const bool floor = door->IsFloor();
    for (QWidget* control : std::initializer_list<QWidget*>{
             lblDoorType, cbDoorType, lblAntipassback, cbAntipassback, lblPinEnterTime, sePinEnterTime,
             lblController, cbController, lblQuickPass, cbQuickPass})
        control->setVisible(!floor);
    if (floor) return;
    cbAntipassback->setCurrentIndex(static_cast<int>(door->GetAntipassback()));
    cbQuickPass->setCurrentIndex(door->GetQuickPassEnabled() ? 1 : 0);
    sePinEnterTime->setValue(door->GetPinEnterTime());
    {
        // An empty controller list makes FillDoorTypes ask the door's own controller, not a
        // selection left from an earlier load.
        const QSignalBlocker blocker(cbController);
        cbController->clear();
    }
    FillDoorTypes();
    {
        const QSignalBlocker blocker(cbDoorType);
        // The turnstile is a flag beside the door type, so it is tested first; the type alone
        // would select the two-sided entry.
        cbDoorType->setCurrentIndex(cbDoorType->findData(
            door->GetIsTurnstile() ? TurnstileItem : static_cast<int>(door->GetDoorType())));
    }
    FillControllers();
    SelectListObject(cbController, door->GetController());
    if (!door->GetController()) {
        const QSignalBlocker blocker(cbController);
        cbController->setCurrentIndex(0);
    }
    // The second pass works from the selections just made: the types now follow the selected
    // controller, and the controllers follow the type that remains selected.
    FillDoorTypes();
    FillControllers();
}

void TfrmEditPhysicalDoor::UpdateControls(QObject* changed) {
    TfrmEditModelObject::UpdateControls(changed);
    if (!Door()) return;
    if (changed == cbController) FillDoorTypes();
    if (changed == cbDoorType) FillControllers();
}

void TfrmEditPhysicalDoor::WriteObject() {
    TfrmEditModelObject::WriteObject();
    TPhysicalDoor* door = Door();
    if (!door || door->IsFloor()) return;
    // With no type selected (-1) the door keeps its type and turnstile flag. The turnstile entry
    // is stored as two values: item 2 becomes dtTwoSided with the flag set, while a plain type
    // clears the flag.
    if (const int type = SelectedDoorType(); type >= 0) {
        door->SetDoorType(type == TurnstileItem ? dtTwoSided : static_cast<TDoorType>(type));
        door->SetIsTurnstile(type == TurnstileItem);
    }
    door->SetAntipassback(static_cast<TAntipassbackType>(cbAntipassback->currentIndex()));
    door->SetQuickPassEnabled(cbQuickPass->currentIndex() == 1);
    door->SetPinEnterTime(sePinEnterTime->value());
    // An index of -1 means nothing was chosen and leaves the controller as it is, whereas the
    // disconnected entry yields null and detaches the door.
    if (cbController->currentIndex() >= 0) {
        auto* controller = dynamic_cast<TController*>(SelectedListObject(cbController));
        // The main window is told only of a real change, and only after the door has its new
        // controller.
        if (controller != door->GetController()) {
            door->SetController(controller);
            if (MainWindowSite()) MainWindowSite()->DoorControllerChanged();
        }
    }
}

} // namespace kord
