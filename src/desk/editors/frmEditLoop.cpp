/*
 * Binds a loop to an input of a control panel and picks how plans show it. A read fills the
 * controller list, then the inputs of the controller selected there, then the indication types;
 * picking another controller refills the inputs. The loop's present choices are listed even where
 * the filters would drop them, so that an unchanged apply does not lose them. WriteObject takes
 * what the lists have selected at that moment.
 */
#include "desk/editors/frmEditLoop.h"

#include "core/drawings/Loop.h"
#include "core/hardware/Controller.h"
#include "core/hardware/Input.h"
#include "core/model/ModelStrings.h"
#include "desk/common/DisplayStrings.h"
#include "desk/editors/EditorControls.h"
#include "rtl/Exception.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>

#include <algorithm>

namespace kord {

const char* const SNoControllerInputSelected = "No controller input selected";

namespace {

// A soft-monitored input that no loop holds.
bool IsFreeLoopInput(const TInput* input) {
    // Without a loop list nothing can hold the input, so a soft-monitored one counts as free. An
    // input held by the loop being edited fails this test too, which is why the callers compare
    // with the own controller and input separately.
    return input && input->GetUsage() == iuSoftMonitored && !(Loops && Loops->GetLoopByInput(input));
}

bool HasFreeLoopInput(const TController& controller) {
    for (int32_t i = 0; i < controller.GetInputsCount(); ++i)
        if (IsFreeLoopInput(controller.GetInputs(i))) return true;
    return false;
}

QString NoneText() {
    return DisplayText(ModelString(sNone));
}

void EnableWithChoice(QComboBox* list) {
    // A single entry leaves nothing to choose: one row gives a disabled list, two rows an enabled
    // one.
    list->setEnabled(list->count() > 1);
}

} // namespace

TfrmEditLoop::TfrmEditLoop(QWidget* parent) : TfrmEditModelObject(parent) {
    setObjectName("frmEditLoop");
    setWindowTitle(tr("Edit Loop"));
    QGridLayout* grid = GetGeneralLayout();
    lblController = new QLabel(tr("Control panel"), tsGeneral);
    lblController->setObjectName("lblController");
    cbController = new QComboBox(tsGeneral);
    cbController->setObjectName("cbController");
    lblInput = new QLabel(tr("Input"), tsGeneral);
    lblInput->setObjectName("lblInput");
    cbInput = new QComboBox(tsGeneral);
    cbInput->setObjectName("cbInput");
    lblIndicationType = new QLabel(tr("Indication type"), tsGeneral);
    lblIndicationType->setObjectName("lblIndicationType");
    cbIndicationType = new QComboBox(tsGeneral);
    cbIndicationType->setObjectName("cbIndicationType");
    grid->addWidget(lblController, 3, 0);
    grid->addWidget(cbController, 3, 1);
    grid->addWidget(lblInput, 4, 0);
    grid->addWidget(cbInput, 4, 1);
    grid->addWidget(lblIndicationType, 5, 0);
    grid->addWidget(cbIndicationType, 5, 1);
    grid->setRowStretch(6, 1);
    QObject::connect(cbController, &QComboBox::currentIndexChanged, this, [this] { cbControllerChange(); });
    QObject::connect(cbInput, &QComboBox::currentIndexChanged, this, [this] { ControlChanged(cbInput); });
    QObject::connect(cbIndicationType, &QComboBox::currentIndexChanged, this,
                     [this] { ControlChanged(cbIndicationType); });
}

TLoop* TfrmEditLoop::Loop() const {
    return dynamic_cast<TLoop*>(GetObject());
}

void TfrmEditLoop::ReadObject() {
    TfrmEditModelObject::ReadObject();
    TLoop* loop = Loop();
    if (!loop) return;
    auto* own = dynamic_cast<TController*>(loop->GetController());
    std::vector<TModelObject*> controllers;
    // The own controller passes without a free input, since its only suitable one may be the input
    // this loop already holds.
    for (int32_t i = 0; Devices && i < Devices->GetCount(); ++i)
        if (auto* controller = dynamic_cast<TController*>(Devices->GetDevice(i));
            controller && (controller == own || HasFreeLoopInput(*controller)))
            controllers.push_back(controller);
    if (own && std::find(controllers.begin(), controllers.end(), own) == controllers.end())
        controllers.push_back(own);
    FillObjectList(cbController, controllers, NoneText(), true);
    {
        // Without the blocker this selection would run cbControllerChange and report a change that
        // the operator did not make. A row that is not found gives -1, which is raised to 0, the
        // first row.
        const QSignalBlocker blocker(cbController);
        cbController->setCurrentIndex(std::max(0, cbController->findData(ListData(own))));
    }
    EnableWithChoice(cbController);
    // Must follow the selection above: FillInputs takes the controller from the list, not from the
    // loop.
    FillInputs();

    std::vector<TModelObject*> types;
    if (LoopIndicationTypes) types = SetObjects(*LoopIndicationTypes);
    TModelObject* type = loop->GetIndicationType();
    // A type the loop uses but the set lacks is added, or the selection would fall back to the
    // first row and an apply would replace it.
    if (type && std::find(types.begin(), types.end(), type) == types.end()) types.push_back(type);
    FillObjectList(cbIndicationType, types, NoneText(), true);
    {
        const QSignalBlocker blocker(cbIndicationType);
        cbIndicationType->setCurrentIndex(std::max(0, cbIndicationType->findData(ListData(type))));
    }
    EnableWithChoice(cbIndicationType);
}

void TfrmEditLoop::FillInputs() {
    TLoop* loop = Loop();
    auto* controller = dynamic_cast<TController*>(SelectedListObject(cbController));
    if (!loop || !controller) {
        FillObjectList(cbInput, {}, NoneText(), false);
        const QSignalBlocker blocker(cbInput);
        cbInput->setCurrentIndex(0);
        EnableWithChoice(cbInput);
        return;
    }
    // The loop's input matters only while its own controller is selected; under another controller
    // no input is preferred.
    TInput* own = controller == loop->GetController() ? loop->GetInput() : nullptr;
    std::vector<TModelObject*> inputs;
    for (int32_t i = 0; i < controller->GetInputsCount(); ++i)
        if (TInput* input = controller->GetInputs(i); input == own || IsFreeLoopInput(input))
            inputs.push_back(input);
    if (own && std::find(inputs.begin(), inputs.end(), own) == inputs.end()) inputs.push_back(own);
    FillObjectList(cbInput, inputs, QString(), true);
    {
        const QSignalBlocker blocker(cbInput);
        // Under the own controller the present input is selected, otherwise the first one. An
        // empty list gives -1, which WriteObject refuses.
        cbInput->setCurrentIndex(own ? cbInput->findData(ListData(own)) : (cbInput->count() > 0 ? 0 : -1));
    }
    EnableWithChoice(cbInput);
}

void TfrmEditLoop::cbControllerChange() {
    // The inputs are refilled before the change is reported, so that ControlChanged already finds
    // the new controller's inputs in the list.
    FillInputs();
    ControlChanged(cbController);
}

void TfrmEditLoop::WriteObject() {
    TfrmEditModelObject::WriteObject();
    TLoop* loop = Loop();
    if (!loop) return;
    // No row is selected when the chosen controller has no input to offer.
    if (cbInput->currentIndex() < 0) throw Exception(tr(SNoControllerInputSelected).toStdString());
    loop->SetInput(dynamic_cast<TInput*>(SelectedListObject(cbInput)));
    loop->SetIndicationType(dynamic_cast<TLoopIndicationType*>(SelectedListObject(cbIndicationType)));
}

} // namespace kord
