/*
 * Adds the parameter frame of a physical access point to the general page of the model object
 * editor and passes the editor's steps on to it. SetObject, ReadObject and WriteObject pair the
 * base class's step with the frame's, so the frame loads and saves along with the base editor. The
 * frame's changes come back through its OnChange callback.
 */
#include "desk/editors/frmEditPhysicalAccessPoint.h"

#include "core/hardware/PhysicalAccessPoint.h"
#include "desk/editors/framePhysicalAccessPointParameters.h"

#include <QtWidgets/QGridLayout>

namespace kord {

TfrmEditPhysicalAccessPoint::TfrmEditPhysicalAccessPoint(QWidget* parent) : TfrmEditModelObject(parent) {
    setObjectName("frmEditPhysicalAccessPoint");
    setWindowTitle(tr("Edit physical access point"));
    framePhysicalAccessPointParameters1 = new TframePhysicalAccessPointParameters(tsGeneral);
    framePhysicalAccessPointParameters1->OnChange = [this](QObject* control) { ControlChanged(control); };
    GetGeneralLayout()->addWidget(framePhysicalAccessPointParameters1, 3, 0, 1, 2);
    GetGeneralLayout()->setRowStretch(4, 1);
}

// An object of another class reaches the frame as null.
void TfrmEditPhysicalAccessPoint::SetObject(TOBPersistent* object) {
    // The frame takes the point first, so that the load under the model's lock fills it.
    framePhysicalAccessPointParameters1->SetObject(dynamic_cast<TPhysicalAccessPoint*>(object));
    TfrmEditModelObject::SetObject(object);
}

void TfrmEditPhysicalAccessPoint::ReadObject() {
    TfrmEditModelObject::ReadObject();
    framePhysicalAccessPointParameters1->Load();
}

void TfrmEditPhysicalAccessPoint::WriteObject() {
    TfrmEditModelObject::WriteObject();
    framePhysicalAccessPointParameters1->Write();
}

} // namespace kord
