/*
 * Edits an access point together with the physical point behind its door, whose parameters sit in
 * an embedded frame. SetObject resolves the door and hands the frame its physical point,
 * ReadObject loads the frame, and WriteObject writes it back before notifying the access point.
 * For a floor door the frame is neither loaded nor written.
 */
#include "desk/editors/frmEditAccessPoint.h"

#include "core/access/AccessPoint.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/PhysicalDoor.h"
#include "desk/editors/framePhysicalAccessPointParameters.h"

#include <QtWidgets/QGridLayout>

namespace kord {

TfrmEditAccessPoint::TfrmEditAccessPoint(QWidget* parent) : TfrmEditModelObject(parent) {
    setObjectName("frmEditAccessPoint");
    setWindowTitle(tr("Edit Access Point"));
    framePhysicalAccessPointParameters1 = new TframePhysicalAccessPointParameters(tsGeneral);
    framePhysicalAccessPointParameters1->OnChange = [this](QObject* control) { ControlChanged(control); };
    GetGeneralLayout()->addWidget(framePhysicalAccessPointParameters1, 3, 0, 1, 2);
    GetGeneralLayout()->setRowStretch(4, 1);
}

// Also false when there is no access point or its door is not a TPhysicalDoor; ReadObject then
// loads a frame whose object is null.
bool TfrmEditAccessPoint::IsFloorPoint() const {
    const auto* point = dynamic_cast<TAccessPoint*>(GetObject());
    const auto* door = point ? dynamic_cast<TPhysicalDoor*>(point->GetDoor()) : nullptr;
    return door && door->IsFloor();
}

void TfrmEditAccessPoint::SetObject(TOBPersistent* object) {
    // Cleared first, so a point without a controller behind its door does not keep the previous
    // point's parameters. The base class gets the object last, so a read started from there finds
    // the frame ready.
    framePhysicalAccessPointParameters1->SetObject(nullptr);
    if (const auto* point = dynamic_cast<TAccessPoint*>(object))
        if (const auto* door = dynamic_cast<TPhysicalDoor*>(point->GetDoor()); door && door->GetController())
            framePhysicalAccessPointParameters1->SetObject(
                door->GetPhysicalAccessPoint(point->GetDoorIndex()));
    TfrmEditModelObject::SetObject(object);
}

void TfrmEditAccessPoint::ReadObject() {
    TfrmEditModelObject::ReadObject();
    if (IsFloorPoint())
        framePhysicalAccessPointParameters1->setVisible(false);
    else
        framePhysicalAccessPointParameters1->Load();
}

void TfrmEditAccessPoint::WriteObject() {
    TfrmEditModelObject::WriteObject();
    auto* point = dynamic_cast<TAccessPoint*>(GetObject());
    if (!point) return;
    if (!IsFloorPoint()) framePhysicalAccessPointParameters1->Write();
    point->DoChange(nmChanged);
}

} // namespace kord
