/*
 * Edits what an input is used for, which object it is wired to and whether it is shunted by a
 * remote control. The controller decides the choices: ReadObject lists the usages for which it
 * names at least one object, and RefreshConnections lists the objects for the chosen usage.
 * UpdateControls refills the objects after a usage change and decides whether the shunting box
 * applies. WriteObject passes usage and object to the controller together and the shunting flag to
 * the input. An input that serves as the APB master's free-pass input is shown locked.
 */
#include "desk/editors/frmEditInput.h"

#include "core/hardware/Controller.h"
#include "core/hardware/HardwareStateTexts.h"
#include "core/hardware/Input.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/PhysicalDoor.h"
#include "desk/common/DisplayStrings.h"
#include "desk/editors/EditorControls.h"
#include "rtl/DeviceTypes.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

namespace kord {

const char* const SMasked = "Masked";

namespace {

// The usages a remote control may shunt.
bool IsShuntableUsage(int usage) {
    for (TInputUsage shuntable : {iuRTE, iuFire, iuBurglary, iuTurnstileRte, iuTurnstileFreePassBlocking})
        if (usage == static_cast<int>(shuntable)) return true;
    return false;
}

} // namespace

TfrmEditInput::TfrmEditInput(QWidget* parent) : TfrmEditModelObject(parent) {
    setObjectName("frmEditInput");
    setWindowTitle(tr("Edit input"));
    QGridLayout* grid = GetGeneralLayout();
    lblUsage = new QLabel(tr("Functions"), tsGeneral);
    lblUsage->setObjectName("lblUsage");
    cbUsage = new QComboBox(tsGeneral);
    cbUsage->setObjectName("cbUsage");
    cbUsage->setMaxVisibleItems(static_cast<int>(InputUsageStrings.size()));
    lblState = new QLabel(tr("State"), tsGeneral);
    lblState->setObjectName("lblState");
    stState = new QLineEdit(tsGeneral);
    stState->setObjectName("stState");
    stState->setReadOnly(true);
    lblConnectedObject = new QLabel(tr("Connected device"), tsGeneral);
    lblConnectedObject->setObjectName("lblConnectedObject");
    cbConnectedObject = new QComboBox(tsGeneral);
    cbConnectedObject->setObjectName("cbConnectedObject");
    cbConnectedToRemoteControl = new QCheckBox(tr("Connected to remote control"), tsGeneral);
    cbConnectedToRemoteControl->setObjectName("cbConnectedToRemoteControl");
    grid->addWidget(lblUsage, 3, 0);
    grid->addWidget(cbUsage, 3, 1);
    grid->addWidget(lblState, 4, 0);
    grid->addWidget(stState, 4, 1);
    grid->addWidget(lblConnectedObject, 5, 0);
    grid->addWidget(cbConnectedObject, 5, 1);
    grid->addWidget(cbConnectedToRemoteControl, 6, 0, 1, 2);
    grid->setRowStretch(7, 1);
    QObject::connect(cbUsage, &QComboBox::currentIndexChanged, this, [this] { ControlChanged(cbUsage); });
    QObject::connect(cbConnectedObject, &QComboBox::currentIndexChanged, this,
                     [this] { ControlChanged(cbConnectedObject); });
    QObject::connect(cbConnectedToRemoteControl, &QCheckBox::toggled, this,
                     [this] { ControlChanged(cbConnectedToRemoteControl); });
}

TInput* TfrmEditInput::Input() const {
    return dynamic_cast<TInput*>(GetObject());
}

TController* TfrmEditInput::Controller() const {
    const TInput* input = Input();
    return input ? dynamic_cast<TController*>(input->GetDevice()) : nullptr;
}

// -1 stands for no selection, which callers must tell apart from usage 0, a valid table index.
int TfrmEditInput::SelectedUsage() const {
    return cbUsage->currentIndex() < 0 ? -1 : cbUsage->currentData().toInt();
}

// The master is looked up from the input's own controller. With no input there is no controller
// and so no master, and the comparison never matches two null pointers.
bool TfrmEditInput::IsMastersFreePassInput() const {
    const TController* controller = Controller();
    const auto* master = controller ? dynamic_cast<TController*>(controller->GetApbMaster()) : nullptr;
    return master && master->GetFreePassInput() == Input();
}

void TfrmEditInput::ReadObject() {
    TfrmEditModelObject::ReadObject();
    TInput* input = Input();
    TController* controller = Controller();
    if (!input || !controller) return;
    {
        // The blocker keeps the refill from reaching ControlChanged with a half-filled list.
        const QSignalBlocker blocker(cbUsage);
        cbUsage->clear();
        TScratchSet possible;
        for (uint32_t usage = 0; usage < InputUsageStrings.size(); ++usage) {
            controller->GetPossibleConnectedObjectsForInput(input, static_cast<TInputUsage>(usage),
                                                            *possible);
            if ((*possible).GetCount() > 0)
                cbUsage->addItem(DisplayText(InputUsageStrings[usage]), static_cast<int>(usage));
        }
        // A stored usage the controller no longer offers stays unselected, and stays stored.
        cbUsage->setCurrentIndex(cbUsage->count() < 2
                                     ? (cbUsage->count() > 0 ? 0 : -1)
                                     : cbUsage->findData(static_cast<int>(input->GetUsage())));
        // With two or more entries findData selects the stored usage or gives -1; a single entry
        // gets index 0 without a search, and there is then nothing to choose.
        cbUsage->setEnabled(cbUsage->count() > 1);
    }
    {
        const QSignalBlocker blocker(cbConnectedToRemoteControl);
        cbConnectedToRemoteControl->setChecked(input->GetShuntingEnabled());
    }
    {
        // The list must be emptied before RefreshConnections: a selection left from the previous
        // object would be taken as the one to keep, instead of this input's stored connection.
        const QSignalBlocker blocker(cbConnectedObject);
        cbConnectedObject->clear();
    }
    RefreshConnections();
    stState->setText((input->GetStates() & isMasked)
                         ? DisplayText(SMasked)
                         : DisplayText(InputModeStrings.at(static_cast<size_t>(input->GetMode()))));
    const bool state = !IsDeviceTypeArveltSlave(static_cast<uint32_t>(controller->GetTypeCode()));
    lblState->setVisible(state);
    stState->setVisible(state);
}

// Rebuilds the object list for the selected usage while holding on to the current choice, or to
// the stored connection when the list has none.
void TfrmEditInput::RefreshConnections() {
    TInput* input = Input();
    TController* controller = Controller();
    if (!input || !controller) return;
    TModelObject* kept = cbConnectedObject->currentIndex() >= 0 ? SelectedListObject(cbConnectedObject)
                                                                : input->GetConnectedObject();
    std::vector<TModelObject*> objects;
    if (const int usage = SelectedUsage(); usage >= 0) {
        TScratchSet possible;
        controller->GetPossibleConnectedObjectsForInput(input, static_cast<TInputUsage>(usage), *possible);
        objects = SetObjects(*possible);
    } else {
        // Nothing chosen: the stored wiring is kept as it is, and shown.
        objects.push_back(input->GetConnectedObject());
    }
    FillObjectList(cbConnectedObject, objects, QString(), true);
    const QSignalBlocker blocker(cbConnectedObject);
    const int keptIndex = cbConnectedObject->findData(ListData(kept));
    // With entries A, B and C and C kept, index 2 is chosen; if C is no longer offered, index 0. A
    // single entry gives 0 and an empty list -1.
    cbConnectedObject->setCurrentIndex(cbConnectedObject->count() >= 2 && keptIndex >= 0 ? keptIndex
                                       : cbConnectedObject->count() > 0                  ? 0
                                                                                         : -1);
    cbConnectedObject->setEnabled(cbConnectedObject->count() > 1);
}

void TfrmEditInput::UpdateControls(QObject* changed) {
    TfrmEditModelObject::UpdateControls(changed);
    if (!Input()) return;
    // The refill comes first because the shunting test below reads the selected object, and
    // because it sets the enabled state that the free-pass case then overrides.
    if (changed == cbUsage) RefreshConnections();
    const TModelObject* connected = SelectedListObject(cbConnectedObject);
    bool shuntable = IsShuntableUsage(SelectedUsage()) && connected;
    // Doors and access points qualify directly. A connected controller qualifies only when its
    // first door is two-sided; an object of another kind fails the casts and ends as false.
    if (shuntable && !dynamic_cast<const TPhysicalDoor*>(connected) &&
        !dynamic_cast<const TPhysicalAccessPoint*>(connected)) {
        const auto* controller = dynamic_cast<const TController*>(connected);
        const TPhysicalDoor* door = controller ? controller->GetFirstDoor() : nullptr;
        shuntable = door && door->GetDoorType() == dtTwoSided;
    }
    if (IsMastersFreePassInput()) {
        cbUsage->setEnabled(false);
        cbConnectedObject->setEnabled(false);
        shuntable = false;
    }
    cbConnectedToRemoteControl->setEnabled(shuntable);
    // A tick that does not apply is removed, with signals blocked so that this does not call
    // ControlChanged again. For the master's free-pass input the stored tick stays visible.
    if (!shuntable && !IsMastersFreePassInput()) {
        const QSignalBlocker blocker(cbConnectedToRemoteControl);
        cbConnectedToRemoteControl->setChecked(false);
    }
}

void TfrmEditInput::WriteObject() {
    TfrmEditModelObject::WriteObject();
    TInput* input = Input();
    TController* controller = Controller();
    // The free-pass input returns here, so neither its wiring nor its shunting flag is written.
    if (!input || !controller || IsMastersFreePassInput()) return;
    // Without a selection in both boxes the stored wiring is left alone. Otherwise one call sets
    // both values, and only when either differs: the same usage with another door still makes the
    // call.
    if (const int usage = SelectedUsage(); usage >= 0 && cbConnectedObject->currentIndex() >= 0) {
        TModelObject* connected = SelectedListObject(cbConnectedObject);
        if (static_cast<TInputUsage>(usage) != input->GetUsage() || connected != input->GetConnectedObject())
            controller->SetInputUsage(input, static_cast<TInputUsage>(usage), connected);
    }
    input->SetShuntingEnabled(cbConnectedToRemoteControl->isChecked());
}

} // namespace kord
