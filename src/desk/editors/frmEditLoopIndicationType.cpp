/*
 * Shows the three state looks of a loop indication type side by side, each in a box with a preview
 * and a button. A read fetches the looks into FStates, and the previews, the enabling of the
 * buttons and the click handler all work from that array. The looks are not written here, so this
 * class has no WriteObject of its own and an apply goes through the inherited one.
 */
#include "desk/editors/frmEditLoopIndicationType.h"

#include "core/drawings/Loop.h"
#include "core/hardware/HardwareStateTexts.h"
#include "core/hardware/Input.h"
#include "desk/editors/EditorDispatcher.h"
#include "desk/views/ViewFrameTexts.h"
#include "desk/views/frameViewLoop.h"

#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace kord {

TfrmEditLoopIndicationType::TfrmEditLoopIndicationType(QWidget* parent) : TfrmEditModelObject(parent) {
    setObjectName("frmEditLoopIndicationType");
    setWindowTitle(tr("Edit Loop Indication Type"));
    auto* row = new QHBoxLayout;
    // Builds the box of one state. The last three parameters are references to the form's members,
    // so the widgets made here are stored straight into them.
    const auto addState = [&](TInputMode mode, const char* boxName, const char* buttonName, QGroupBox*& box,
                              TframePreviewLoopStateIndication*& preview, QPushButton*& button) {
        box = new QGroupBox(EnumerationText(InputModeStrings, mode), tsGeneral);
        box->setObjectName(boxName);
        auto* layout = new QVBoxLayout(box);
        preview = new TframePreviewLoopStateIndication(box);
        preview->setMinimumSize(64, 64);
        button = new QPushButton(tr("Change"), box);
        button->setObjectName(buttonName);
        // No look is known until ReadObject has run, so the button starts disabled.
        button->setEnabled(false);
        layout->addWidget(preview, 1);
        layout->addWidget(button, 0, Qt::AlignHCenter);
        row->addWidget(box);
        // The handler outlives this call, so it captures a copy of the pointer and not the
        // reference parameter.
        QPushButton* clicked = button;
        QObject::connect(button, &QPushButton::clicked, this,
                         [this, clicked] { btnChangeNormalClick(clicked); });
    };
    addState(imNormal, "gbNormal", "btnChangeNormal", gbNormal, framePreviewNormal, btnChangeNormal);
    addState(imShorten, "gbShorten", "btnChangeShorten", gbShorten, framePreviewShorten, btnChangeShorten);
    addState(imBroken, "gbBroken", "btnChangeBroken", gbBroken, framePreviewBroken, btnChangeBroken);
    framePreviewNormal->setObjectName("framePreviewNormal");
    framePreviewShorten->setObjectName("framePreviewShorten");
    framePreviewBroken->setObjectName("framePreviewBroken");
    // Row 3 is the first below the title and name rows of the base form; the boxes span both of
    // its columns.
    GetGeneralLayout()->addLayout(row, 3, 0, 1, 2);
    resize(460, 320);
}

TLoopStateIndicationType* TfrmEditLoopIndicationType::ButtonState(const QPushButton* button) const {
    // The modes serve as indexes into FStates, which has three elements, so the values of these
    // three must stay within 0 to 2.
    if (button == btnChangeNormal) return FStates[imNormal];
    if (button == btnChangeShorten) return FStates[imShorten];
    if (button == btnChangeBroken) return FStates[imBroken];
    return nullptr;
}

void TfrmEditLoopIndicationType::ReadObject() {
    TfrmEditModelObject::ReadObject();
    auto* type = dynamic_cast<TLoopIndicationType*>(GetObject());
    // With an object of another type, or none, all three entries become null. The previews are
    // then cleared and the buttons disabled, so no look of an earlier object remains reachable.
    for (TInputMode mode : {imNormal, imShorten, imBroken})
        FStates[mode] = type ? type->GetStateIndicationType(mode) : nullptr;
    framePreviewNormal->SetPreviewObject(FStates[imNormal]);
    framePreviewShorten->SetPreviewObject(FStates[imShorten]);
    framePreviewBroken->SetPreviewObject(FStates[imBroken]);
    btnChangeNormal->setEnabled(FStates[imNormal] != nullptr);
    btnChangeShorten->setEnabled(FStates[imShorten] != nullptr);
    btnChangeBroken->setEnabled(FStates[imBroken] != nullptr);
}

// One handler serves all three buttons; the pressed button tells which look to open, and a button
// without a look does nothing.
void TfrmEditLoopIndicationType::btnChangeNormalClick(QPushButton* button) {
    // The look's editor applies in a transaction of its own; this editor's changes are not involved.
    if (TLoopStateIndicationType* state = ButtonState(button)) OpenObjectEditor(state, false);
}

} // namespace kord
