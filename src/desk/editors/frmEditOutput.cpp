/*
 * Edits the usage, connection and relay timing of one controller output. The selected usage drives
 * the rest: it decides which objects FillConnections offers and whether ForceCardCollector takes
 * over mode and duration, so ReadObject fills the usage list first and cbUsageChange redoes the
 * dependent parts after a new choice. FForced carries that state to UpdateControls, which decides
 * whether the timing fields are enabled. WriteObject then stores the controls, passing usage and
 * connection together through the controller. Usage and mode items carry enumeration codes, and -1
 * stands for no selection.
 */
#include "desk/editors/frmEditOutput.h"

#include "core/hardware/Controller.h"
#include "core/hardware/HardwareStateTexts.h"
#include "core/hardware/Output.h"
#include "desk/common/DisplayStrings.h"
#include "desk/editors/EditorControls.h"
#include "rtl/DeviceTypes.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QSpinBox>

namespace kord {

namespace {

// Relies on the enumeration's order: a usage numbered between the two bounds counts as a card
// collector as well, and its relay is then fixed to impulses.
bool IsCardCollectorUsage(int usage) {
    return usage >= static_cast<int>(ouCardCollectorPass) &&
           usage <= static_cast<int>(ouCardCollectorReturnCard);
}

} // namespace

TfrmEditOutput::TfrmEditOutput(QWidget* parent) : TfrmEditModelObject(parent) {
    setObjectName("frmEditOutput");
    setWindowTitle(tr("Edit output"));
    QGridLayout* grid = GetGeneralLayout();
    const auto label = [this](const char* text, const char* name) {
        auto* made = new QLabel(tr(text), tsGeneral);
        made->setObjectName(name);
        return made;
    };
    lblUsage = label("Functions", "lblUsage");
    cbUsage = new QComboBox(tsGeneral);
    cbUsage->setObjectName("cbUsage");
    cbUsage->setMaxVisibleItems(static_cast<int>(OutputUsageStrings.size()));
    lblWorkingMode = label("Operation mode", "lblWorkingMode");
    cbWorkingMode = new QComboBox(tsGeneral);
    cbWorkingMode->setObjectName("cbWorkingMode");
    lblImpulseDuration = label("Operation time, sec", "lblImpulseDuration");
    seImpulseDuration = new QSpinBox(tsGeneral);
    seImpulseDuration->setObjectName("seImpulseDuration");
    seImpulseDuration->setRange(0, 254);
    lblRelayTimeout = label("Relay timeout, x0.1 sec", "lblRelayTimeout");
    seRelayTimeout = new QSpinBox(tsGeneral);
    seRelayTimeout->setObjectName("seRelayTimeout");
    seRelayTimeout->setRange(0, 255);
    lblRelayTimeout->setVisible(false);
    seRelayTimeout->setVisible(false);
    lblState = label("State", "lblState");
    stState = new QLineEdit(tsGeneral);
    stState->setObjectName("stState");
    stState->setReadOnly(true);
    lblConnectedObject = label("Connected device", "lblConnectedObject");
    cbConnectedObject = new QComboBox(tsGeneral);
    cbConnectedObject->setObjectName("cbConnectedObject");
    // Six pairs take rows 3 to 8, caption and control sharing a row. The loop ends with 9, the
    // empty row that takes the spare height.
    int row = 3;
    for (auto [caption, control] :
         std::initializer_list<std::pair<QLabel*, QWidget*>>{{lblUsage, cbUsage},
                                                             {lblWorkingMode, cbWorkingMode},
                                                             {lblImpulseDuration, seImpulseDuration},
                                                             {lblRelayTimeout, seRelayTimeout},
                                                             {lblState, stState},
                                                             {lblConnectedObject, cbConnectedObject}}) {
        grid->addWidget(caption, row, 0);
        grid->addWidget(control, row++, 1);
    }
    grid->setRowStretch(row, 1);
    // cbUsageChange rebuilds the dependent lists first and records the change itself, so this
    // signal does not go straight to ControlChanged.
    QObject::connect(cbUsage, &QComboBox::currentIndexChanged, this, [this] { cbUsageChange(); });
    QObject::connect(cbWorkingMode, &QComboBox::currentIndexChanged, this,
                     [this] { ControlChanged(cbWorkingMode); });
    QObject::connect(cbConnectedObject, &QComboBox::currentIndexChanged, this,
                     [this] { ControlChanged(cbConnectedObject); });
    for (QSpinBox* spin : {seImpulseDuration, seRelayTimeout})
        QObject::connect(spin, &QSpinBox::valueChanged, this, [this, spin] { ControlChanged(spin); });
}

TOutput* TfrmEditOutput::Output() const {
    return dynamic_cast<TOutput*>(GetObject());
}

// Null when the form is idle, edits something other than an output, or the output's device is no
// controller; ReadObject and WriteObject then leave the output's own fields alone.
TController* TfrmEditOutput::Controller() const {
    const TOutput* output = Output();
    return output ? dynamic_cast<TController*>(output->GetDevice()) : nullptr;
}

bool TfrmEditOutput::IsArveltSlave() const {
    const TController* controller = Controller();
    return controller && IsDeviceTypeArveltSlave(static_cast<uint32_t>(controller->GetTypeCode()));
}

// The code comes from the item's data because the list can skip usages: with just codes 0 and 3
// offered, the second entry has index 1 but answers 3.
int TfrmEditOutput::SelectedUsage() const {
    return cbUsage->currentIndex() < 0 ? -1 : cbUsage->currentData().toInt();
}

int TfrmEditOutput::SelectedWorkingMode() const {
    return cbWorkingMode->currentIndex() < 0 ? -1 : cbWorkingMode->currentData().toInt();
}

void TfrmEditOutput::SetObject(TOBPersistent* object) {
    if (const auto* output = dynamic_cast<TOutput*>(object)) {
        const auto* controller = dynamic_cast<TController*>(output->GetDevice());
        const bool arvelt =
            controller && IsDeviceTypeArveltSlave(static_cast<uint32_t>(controller->GetTypeCode()));
        lblImpulseDuration->setText(arvelt ? tr("Relay time, x0.1 sec") : tr("Operation time, sec"));
        // The range has to fit before the base loads the value: a stored 255 on an Arvelt
        // subordinate would be cut to 254 by the range set in the constructor. The type is read
        // from the argument, as GetObject still answers the previous object.
        seImpulseDuration->setRange(0, arvelt ? 255 : 254);
        lblRelayTimeout->setVisible(arvelt);
        seRelayTimeout->setVisible(arvelt);
        lblWorkingMode->setVisible(!arvelt);
        cbWorkingMode->setVisible(!arvelt);
    }
    TfrmEditModelObject::SetObject(object);
}

void TfrmEditOutput::ReadObject() {
    TfrmEditModelObject::ReadObject();
    TOutput* output = Output();
    TController* controller = Controller();
    if (!output || !controller) return;
    FForced = false;
    {
        const QSignalBlocker blocker(cbUsage);
        cbUsage->clear();
        TScratchSet possible;
        // Asks the controller about every usage and lists those with at least one object to
        // connect. The selection is restored silently, since the dependent lists are filled below.
        for (uint32_t usage = 0; usage < OutputUsageStrings.size(); ++usage) {
            controller->GetPossibleConnectedObjectsForOutput(output, static_cast<TOutputUsage>(usage),
                                                             *possible);
            if ((*possible).GetCount() > 0)
                cbUsage->addItem(DisplayText(OutputUsageStrings[usage]), static_cast<int>(usage));
        }
        // A stored usage the controller no longer offers stays unselected, and stays stored.
        cbUsage->setCurrentIndex(cbUsage->findData(static_cast<int>(output->GetUsage())));
        cbUsage->setEnabled(cbUsage->count() > 1);
    }
    FillConnections(output->GetConnectedObject());
    FillWorkingModes();
    {
        const QSignalBlocker duration(seImpulseDuration);
        const QSignalBlocker timeout(seRelayTimeout);
        seImpulseDuration->setValue(output->GetImpulseDuration());
        seRelayTimeout->setValue(output->GetRelayTimeout());
    }
    // Comes after the stored values because it overwrites them: a stored duration of 5 is shown as
    // 1. Loading records no change, so the output itself gets the 1 when an apply writes the form.
    if (IsCardCollectorUsage(SelectedUsage())) ForceCardCollector();
    stState->setText(QString::fromStdString(
        ConvertOutputStateToString(output->GetMode(), (output->GetStates() & osTrouble) != 0)));
}

void TfrmEditOutput::FillConnections(TModelObject* kept) {
    TOutput* output = Output();
    TController* controller = Controller();
    std::vector<TModelObject*> objects;
    if (const int usage = SelectedUsage(); usage >= 0) {
        TScratchSet possible;
        controller->GetPossibleConnectedObjectsForOutput(output, static_cast<TOutputUsage>(usage), *possible);
        objects = SetObjects(*possible);
    } else {
        objects.push_back(output->GetConnectedObject());
    }
    FillObjectList(cbConnectedObject, objects, QString(), true);
    const QSignalBlocker blocker(cbConnectedObject);
    // Three choices in turn: the object asked for, the stored connection, the first entry. An
    // operator's connection thus survives a change of usage when the new usage allows it too. An
    // empty list ends with -1, and WriteObject then leaves usage and connection alone.
    int index = cbConnectedObject->findData(ListData(kept));
    if (index < 0) index = cbConnectedObject->findData(ListData(output->GetConnectedObject()));
    if (index < 0 && cbConnectedObject->count() > 0) index = 0;
    cbConnectedObject->setCurrentIndex(index);
    cbConnectedObject->setEnabled(cbConnectedObject->count() > 1);
}

void TfrmEditOutput::FillWorkingModes() {
    const TOutput* output = Output();
    const QSignalBlocker blocker(cbWorkingMode);
    cbWorkingMode->clear();
    for (uint32_t mode = 0; mode < OutputWorkingModeStrings.size(); ++mode)
        cbWorkingMode->addItem(DisplayText(OutputWorkingModeStrings[mode]), static_cast<int>(mode));
    const int own = cbWorkingMode->findData(static_cast<int>(output->GetWorkingMode()));
    cbWorkingMode->setCurrentIndex(own < 0 ? 0 : own);
    cbWorkingMode->setEnabled(!IsArveltSlave());
}

void TfrmEditOutput::ForceCardCollector() {
    {
        const QSignalBlocker mode(cbWorkingMode);
        const QSignalBlocker duration(seImpulseDuration);
        cbWorkingMode->setCurrentIndex(cbWorkingMode->findData(static_cast<int>(owmImpulse)));
        seImpulseDuration->setValue(1);
    }
    cbWorkingMode->setEnabled(false);
    seImpulseDuration->setEnabled(false);
    FForced = true;
}

void TfrmEditOutput::cbUsageChange() {
    const TOutput* output = Output();
    if (!output || GetLoading()) return;
    FillConnections(SelectedListObject(cbConnectedObject));
    if (IsCardCollectorUsage(SelectedUsage())) {
        ForceCardCollector();
    } else {
        FillWorkingModes();
        // The forced second goes again with the forcing.
        if (FForced) {
            // With 5 stored, a card-collector usage shows 1 and another usage shows 5 again.
            // Without forcing the field is left alone, so a duration the operator typed stays.
            const QSignalBlocker duration(seImpulseDuration);
            seImpulseDuration->setValue(output->GetImpulseDuration());
        }
        FForced = false;
    }
    // Comes last, since UpdateControls runs from here and reads FForced and the mode list as they
    // now stand.
    ControlChanged(cbUsage);
}

void TfrmEditOutput::UpdateControls(QObject* changed) {
    TfrmEditModelObject::UpdateControls(changed);
    if (!Output()) return;
    const int mode = SelectedWorkingMode();
    // An Arvelt subordinate has no working mode to choose, but its relay time is its own.
    const bool timed = FForced ? false
                       : IsArveltSlave()
                           ? true
                           : cbWorkingMode->isEnabled() && (mode == static_cast<int>(owmStartStop) ||
                                                            mode == static_cast<int>(owmImpulse));
    // With the mode list enabled, owmImpulse or owmStartStop opens the duration and another mode
    // closes it. Setting the state here also undoes the lock of ForceCardCollector once FForced is
    // false.
    seImpulseDuration->setEnabled(timed);
    lblImpulseDuration->setEnabled(timed);
    // A duration of 0 closes the timeout field; raising it to 1 brings control here again through
    // the value's signal and opens the field.
    seRelayTimeout->setEnabled(seImpulseDuration->value() > 0);
}

void TfrmEditOutput::WriteObject() {
    TfrmEditModelObject::WriteObject();
    TOutput* output = Output();
    TController* controller = Controller();
    if (!output || !controller) return;
    // The mode list is hidden for Arvelt subordinates, so their stored mode is not touched.
    if (const int mode = SelectedWorkingMode(); mode >= 0 && !IsArveltSlave())
        output->SetWorkingMode(static_cast<TOutputWorkingMode>(mode));
    output->SetImpulseDuration(seImpulseDuration->value());
    if (IsArveltSlave()) output->SetRelayTimeout(seRelayTimeout->value());
    // With usage -1 the stored usage and connection stay. Otherwise the controller is called when
    // either differs: the same usage with another connection is enough.
    if (const int usage = SelectedUsage(); usage >= 0 && cbConnectedObject->currentIndex() >= 0) {
        TModelObject* connected = SelectedListObject(cbConnectedObject);
        if (static_cast<TOutputUsage>(usage) != output->GetUsage() ||
            connected != output->GetConnectedObject())
            controller->SetOutputUsage(output, static_cast<TOutputUsage>(usage), connected);
    }
}

} // namespace kord
