/*
 * Adds a read-only state line to the base editor. ReadObject fills it from the fuse's mode, and
 * WriteObject is not overridden, so the state is not written from here.
 */
#include "desk/editors/frmEditFuse.h"

#include "core/hardware/Fuse.h"
#include "core/hardware/HardwareStateTexts.h"
#include "desk/common/DisplayStrings.h"

#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

namespace kord {

TfrmEditFuse::TfrmEditFuse(QWidget* parent) : TfrmEditModelObject(parent) {
    setObjectName("frmEditFuse");
    setWindowTitle(tr("Edit fuse"));
    lblState = new QLabel(tr("State"), tsGeneral);
    lblState->setObjectName("lblState");
    stState = new QLineEdit(tsGeneral);
    stState->setObjectName("stState");
    stState->setReadOnly(true);
    GetGeneralLayout()->addWidget(lblState, 3, 0);
    GetGeneralLayout()->addWidget(stState, 3, 1);
    GetGeneralLayout()->setRowStretch(4, 1);
}

void TfrmEditFuse::ReadObject() {
    TfrmEditModelObject::ReadObject();
    if (const auto* fuse = dynamic_cast<TFuse*>(GetObject())) {
        // The cast to size_t would turn a negative mode into a huge number, so the single
        // comparison with the table size covers both ends; a mode outside the table shows as empty
        // text.
        const auto mode = static_cast<size_t>(fuse->GetFuseMode());
        stState->setText(mode < FuseModeStrings.size() ? DisplayText(FuseModeStrings[mode]) : QString());
    }
}

} // namespace kord
