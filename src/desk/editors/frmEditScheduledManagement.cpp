/*
 * Edits a record that puts one element of a controller into one state within a schedule's
 * intervals and into another outside them. The lists form a chain: the control panel decides which
 * elements are offered, and the class of the element decides which states are offered. Each link
 * is refilled by UpdateControls when the one before it changes, and loading walks the chain in the
 * same order before it selects the stored states. Writing first checks that each required list has
 * a selection and then copies the choices to the record.
 */
#include "desk/editors/frmEditScheduledManagement.h"

#include "core/hardware/Controller.h"
#include "core/hardware/DeviceScheduledManagement.h"
#include "core/hardware/HardwareStateTexts.h"
#include "core/hardware/Input.h"
#include "core/hardware/Output.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/Reader.h"
#include "core/time/Schedule.h"
#include "desk/common/DisplayStrings.h"
#include "desk/common/ObjectImages.h"
#include "desk/editors/EditorControls.h"
#include "rtl/Exception.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QDateEdit>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>

#include <algorithm>

namespace kord {

// These are source texts for translation; Require passes them through tr when it reports a missing
// choice.
const char* const SYouHaveToSpecifyControlPanel = "You have to specify control panel";
const char* const SYouHaveToSpecifyControlPanelElement = "You have to specify control panel element";
const char* const SYouHaveToSpecifySchedule = "You have to specify schedule";
const char* const SYouHaveToSpecifyActionWithin = "You have to specify action within schedule intervals";
const char* const SYouHaveToSpecifyActionOutside = "You have to specify action outside schedule intervals";

// Pairs the source text of each state with the packed value that is stored in the record. The
// packing belongs to the element's class, so a value makes sense only together with the kind of
// element it was made for. A null or a different kind of object gives no choices, and the state
// lists stay empty.
std::vector<std::pair<const char*, int32_t>> ScheduledStateChoices(const TModelObject* element) {
    if (dynamic_cast<const TInput*>(element))
        return {{"Mask", TInput::StateToHardwareState(imNormal, isMasked)},
                {"Normal", TInput::StateToHardwareState(imNormal, 0)}};
    if (dynamic_cast<const TOutput*>(element))
        return {{"Activate", TOutput::StateToHardwareState(omOn, 0)},
                {"Deactivate", TOutput::StateToHardwareState(omOff, 0)}};
    if (dynamic_cast<const TReader*>(element))
        return {{"Mask", TReader::StateToHardwareState(rsMasked)},
                {"Normal", TReader::StateToHardwareState(0)}};
    // All five choices share the closed mode and differ in the status flag alone.
    if (dynamic_cast<const TPhysicalAccessPoint*>(element))
        return {{"Free pass", TPhysicalAccessPoint::StateToHardwareState(apmClosed, apsFire)},
                {"Blocked", TPhysicalAccessPoint::StateToHardwareState(apmClosed, apsBurglary)},
                {"Normal", TPhysicalAccessPoint::StateToHardwareState(apmClosed, 0)},
                {"PIN enabled", TPhysicalAccessPoint::StateToHardwareState(apmClosed, apsPinEnabled)},
                {"PIN disabled", TPhysicalAccessPoint::StateToHardwareState(apmClosed, apsPinDisabled)}};
    return {};
}

namespace {

QLabel* NewLabel(const QString& text, const char* name, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

QComboBox* NewList(const char* name, QWidget* parent) {
    auto* list = new QComboBox(parent);
    list->setObjectName(name);
    return list;
}

// Each entry with the picture of its object's class.
void SetClassImages(QComboBox* list) {
    // Rows without an object are passed over and keep the icon they have.
    for (int i = 0; i < list->count(); ++i)
        if (const TModelObject* object = ListObject(list, i))
            list->setItemIcon(i, ImageIcon(GetClassImageIndex(object->GetClassId())));
}

void EnableWithLabel(QComboBox* list, QLabel* label, bool enabled) {
    list->setEnabled(enabled);
    label->setEnabled(enabled);
}

// Looks a row up by its packed value. A stored state that is not among the choices gives -1, so
// the list shows nothing and WriteObject will ask for a choice. Signals are blocked because this
// is loading, not an edit.
void SelectState(QComboBox* list, int32_t state) {
    const QSignalBlocker blocker(list);
    list->setCurrentIndex(list->findData(state));
}

} // namespace

TfrmEditScheduledManagement::TfrmEditScheduledManagement(QWidget* parent) : TfrmEditModelObject(parent) {
    setObjectName("frmEditScheduledManagement");
    setWindowTitle(tr("Edit Scheduled Management"));
    QGridLayout* grid = GetGeneralLayout();
    lblControlPanel = NewLabel(tr("Control Panel"), "lblControlPanel", tsGeneral);
    cbControlPanel = NewList("cbControlPanel", tsGeneral);
    lblControlPanelElement = NewLabel(tr("Control Panel Element"), "lblControlPanelElement", tsGeneral);
    cbControlPanelElement = NewList("cbControlPanelElement", tsGeneral);
    lblSchedule = NewLabel(tr("Schedule"), "lblSchedule", tsGeneral);
    cbSchedule = NewList("cbSchedule", tsGeneral);
    lblHolidaySchedule = NewLabel(tr("Holiday schedule"), "lblHolidaySchedule", tsGeneral);
    cbHolidaySchedule = NewList("cbHolidaySchedule", tsGeneral);
    lblStartDate = NewLabel(tr("Start Date"), "lblStartDate", tsGeneral);
    dtpStartDate = NewDatePicker(tsGeneral, "dtpStartDate");
    gbState = new QGroupBox(tr("State"), tsGeneral);
    gbState->setObjectName("gbState");
    lblActionWithinInterval = NewLabel(tr("Within Intervals"), "lblActionWithinInterval", gbState);
    cbActionWithinInterval = NewList("cbActionWithinInterval", gbState);
    lblActionOutsideInterval = NewLabel(tr("Outside Intervals"), "lblActionOutsideInterval", gbState);
    cbActionOutsideInterval = NewList("cbActionOutsideInterval", gbState);
    auto* states = new QGridLayout(gbState);
    states->addWidget(lblActionWithinInterval, 0, 0);
    states->addWidget(cbActionWithinInterval, 0, 1);
    states->addWidget(lblActionOutsideInterval, 1, 0);
    states->addWidget(cbActionOutsideInterval, 1, 1);
    states->setColumnStretch(1, 1);

    // The five pairs take rows 3 to 7, which leaves the group of states on row 8 and the stretch
    // on row 9, where it pushes the rest upwards.
    int row = 3;
    for (auto [label, control] :
         std::initializer_list<std::pair<QLabel*, QWidget*>>{{lblControlPanel, cbControlPanel},
                                                             {lblControlPanelElement, cbControlPanelElement},
                                                             {lblSchedule, cbSchedule},
                                                             {lblHolidaySchedule, cbHolidaySchedule},
                                                             {lblStartDate, dtpStartDate}}) {
        grid->addWidget(label, row, 0);
        grid->addWidget(control, row, 1);
        label->setBuddy(control);
        ++row;
    }
    grid->addWidget(gbState, row, 0, 1, 2);
    grid->setRowStretch(row + 1, 1);

    // The list is captured by value, so each connection keeps its own combo box after the loop has
    // ended.
    for (QComboBox* list : {cbControlPanel, cbControlPanelElement, cbSchedule, cbHolidaySchedule,
                            cbActionWithinInterval, cbActionOutsideInterval})
        QObject::connect(list, &QComboBox::currentIndexChanged, this, [this, list] { ControlChanged(list); });
    QObject::connect(dtpStartDate, &QDateEdit::dateChanged, this, [this] { dtpStartDateKeyPress(); });
}

TDeviceScheduledManagement* TfrmEditScheduledManagement::Management() const {
    return dynamic_cast<TDeviceScheduledManagement*>(GetObject());
}

void TfrmEditScheduledManagement::dtpStartDateKeyPress() {
    ControlChanged(dtpStartDate);
}

// Fills and selects from the top of the chain down. The order matters: a new panel refills the
// elements, and a new element clears both state lists, so a state selected earlier would be lost.
void TfrmEditScheduledManagement::ReadObject() {
    TfrmEditModelObject::ReadObject();
    TDeviceScheduledManagement* management = Management();
    if (!management) return;

    std::vector<TModelObject*> controllers;
    // Devices may be absent, which leaves the list of panels empty; devices that are not
    // controllers are skipped.
    for (int32_t i = 0; Devices && i < Devices->GetCount(); ++i)
        if (auto* controller = dynamic_cast<TController*>(Devices->GetDevice(i)))
            controllers.push_back(controller);
    FillObjectList(cbControlPanel, controllers, QString(), true);
    SetClassImages(cbControlPanel);
    EnableWithLabel(cbControlPanel, lblControlPanel, cbControlPanel->count() > 0);

    FillScheduleList(cbSchedule, management->GetSchedule(), false);
    SetClassImages(cbSchedule);
    EnableWithLabel(cbSchedule, lblSchedule, cbSchedule->count() > 0);
    FillScheduleList(cbHolidaySchedule, management->GetHolidaySchedule(), true);
    SetClassImages(cbHolidaySchedule);
    {
        // The row for no holiday schedule is put in after the pictures are set and stands first
        // with a null object. Inserting a row can move the current index, hence the blocker.
        const QSignalBlocker blocker(cbHolidaySchedule);
        cbHolidaySchedule->insertItem(0, "<" + DisplayText(InputUsageStrings[iuUnused]) + ">",
                                      ListData(nullptr));
    }
    EnableWithLabel(cbHolidaySchedule, lblHolidaySchedule, cbHolidaySchedule->count() > 0);

    TDeviceElement* element = management->GetDeviceElement();
    SelectListObject(cbControlPanel, element ? element->GetDevice() : nullptr);
    // Called directly so that the dependent lists are filled at this point, before the stored
    // element is looked for among them.
    UpdateControls(cbControlPanel);
    // A record without an element keeps what FillElements chose, which is the sole element of the
    // panel or nothing.
    if (element) SelectListObject(cbControlPanelElement, element);
    // Fills the states for the element now selected; the calls of SelectState at the end depend on
    // it.
    UpdateControls(cbControlPanelElement);
    SelectListObject(cbSchedule, management->GetSchedule());
    UpdateControls(cbSchedule);

    {
        // A holiday schedule that is not in the list gives -1, which is raised to 0 and shows the
        // unused row.
        const QSignalBlocker blocker(cbHolidaySchedule);
        cbHolidaySchedule->setCurrentIndex(
            std::max(0, cbHolidaySchedule->findData(ListData(management->GetHolidaySchedule()))));
    }
    {
        const QSignalBlocker blocker(dtpStartDate);
        dtpStartDate->setDate(ModelDateToQDate(management->GetStartDate()));
    }
    SelectState(cbActionWithinInterval, management->GetHardwareStateScheduled());
    SelectState(cbActionOutsideInterval, management->GetHardwareStateNormal());
}

// Offers the inputs, outputs, readers and access points of the selected controller, in that order.
// The caller has to fill the states afterwards, because the blocked signals do not announce the
// new selection. Without a controller the list stays empty and is disabled.
void TfrmEditScheduledManagement::FillElements() {
    const QSignalBlocker blocker(cbControlPanelElement);
    cbControlPanelElement->clear();
    if (const auto* controller = dynamic_cast<const TController*>(SelectedListObject(cbControlPanel))) {
        const auto add = [this](TModelObject* element) {
            if (element)
                cbControlPanelElement->addItem(ImageIcon(GetClassImageIndex(element->GetClassId())),
                                               QString::fromStdString(element->GetName()), ListData(element));
        };
        for (int32_t i = 0; i < controller->GetInputsCount(); ++i)
            add(controller->GetInputs(i));
        for (int32_t i = 0; i < controller->GetOutputsCount(); ++i)
            add(controller->GetOutputs(i));
        for (int32_t i = 0; i < controller->GetReadersCount(); ++i)
            add(controller->GetReaders(i));
        // An access point is offered only when it has a physical door.
        for (int32_t i = 0; i < controller->GetAccessPointsCount(); ++i)
            if (TPhysicalAccessPoint* point = controller->GetAccessPoints(i);
                point && point->GetPhysicalDoor())
                add(point);
        // The stored element stays listed although it is no longer offered (a door taken off).
        TDeviceScheduledManagement* management = Management();
        TDeviceElement* stored = management ? management->GetDeviceElement() : nullptr;
        // The stored element is added only while its own controller is selected, and only if the
        // loops above have not listed it already.
        if (stored && stored->GetDevice() == controller &&
            cbControlPanelElement->findData(ListData(stored)) < 0)
            add(stored);
    }
    // A single element is the only choice: it is taken, so that a new record can be saved.
    cbControlPanelElement->setCurrentIndex(cbControlPanelElement->count() == 1 ? 0 : -1);
    EnableWithLabel(cbControlPanelElement, lblControlPanelElement, cbControlPanelElement->count() > 0);
}

// Gives both lists the same choices for the selected element, and leaves them disabled when there
// are none.
void TfrmEditScheduledManagement::FillStates() {
    const auto choices = ScheduledStateChoices(SelectedListObject(cbControlPanelElement));
    for (QComboBox* list : {cbActionWithinInterval, cbActionOutsideInterval}) {
        const QSignalBlocker blocker(list);
        list->clear();
        for (const auto& [text, state] : choices)
            list->addItem(DisplayText(text), state);
        // Adding the first row to an empty combo box selects it. The selection is taken back, so
        // that the operator chooses both states deliberately and Require can notice a missing one.
        list->setCurrentIndex(-1);
        list->setEnabled(list->count() > 1);
    }
    lblActionWithinInterval->setEnabled(cbActionWithinInterval->isEnabled());
    lblActionOutsideInterval->setEnabled(cbActionOutsideInterval->isEnabled());
}

// Passes a change down the chain, from panel to elements and from element to states. The schedule
// stands apart from it and governs only the start date.
void TfrmEditScheduledManagement::UpdateControls(QObject* changed) {
    TfrmEditModelObject::UpdateControls(changed);
    if (changed == cbControlPanel) {
        FillElements();
        // While loading nothing is recorded: the states are filled here.
        if (GetLoading())
            FillStates();
        else
            ControlChanged(cbControlPanelElement);
    } else if (changed == cbControlPanelElement) {
        FillStates();
    } else if (changed == cbSchedule) {
        // The start date is open for a periodic schedule; with a weekly one, or with none
        // selected, it is disabled.
        const auto* schedule = dynamic_cast<const TSchedule*>(SelectedListObject(cbSchedule));
        const bool dated = schedule && !schedule->GetIsWeek();
        dtpStartDate->setEnabled(dated);
        lblStartDate->setEnabled(dated);
    }
}

// Throws when the list has no selection, which ends the writing. The focus goes to the list first,
// unless it is disabled and could not take it.
void TfrmEditScheduledManagement::Require(QComboBox* box, const char* message) {
    if (box->currentIndex() >= 0) return;
    if (box->isEnabled()) box->setFocus();
    throw Exception(tr(message).toStdString());
}

void TfrmEditScheduledManagement::WriteObject() {
    TfrmEditModelObject::WriteObject();
    TDeviceScheduledManagement* management = Management();
    if (!management) return;
    // The five checks come before the first setter below, so a missing choice leaves the element,
    // schedules, date and states of the record as they were. They run from the top of the form
    // down, and the first gap is the one reported.
    Require(cbControlPanel, SYouHaveToSpecifyControlPanel);
    Require(cbControlPanelElement, SYouHaveToSpecifyControlPanelElement);
    Require(cbSchedule, SYouHaveToSpecifySchedule);
    Require(cbActionWithinInterval, SYouHaveToSpecifyActionWithin);
    Require(cbActionOutsideInterval, SYouHaveToSpecifyActionOutside);
    management->SetDeviceElement(dynamic_cast<TDeviceElement*>(SelectedListObject(cbControlPanelElement)));
    management->SetSchedule(dynamic_cast<TSchedule*>(SelectedListObject(cbSchedule)));
    // The date is written even when its control is disabled for a weekly schedule.
    management->SetStartDate(QDateToModelDate(dtpStartDate->date()));
    // The unused row holds a null object, so choosing it removes the holiday schedule from the
    // record.
    management->SetHolidaySchedule(dynamic_cast<TSchedule*>(SelectedListObject(cbHolidaySchedule)));
    // The packed value travels as the row's data, so the translated text plays no part in what is
    // stored.
    management->SetHardwareStateScheduled(cbActionWithinInterval->currentData().toInt());
    management->SetHardwareStateNormal(cbActionOutsideInterval->currentData().toInt());
}

} // namespace kord
