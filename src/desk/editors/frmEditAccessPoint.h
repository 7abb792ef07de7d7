#pragma once
// The editor of a door's access point: its name and, for a door that a controller serves, the
// parameters of the physical access point behind it. Applying announces the access point as changed,
// so that windows showing it refresh even when only the physical point changed.
#include "desk/editors/frmEditModelObject.h"

namespace kord {

class TframePhysicalAccessPointParameters;

class TfrmEditAccessPoint : public TfrmEditModelObject {
public:
    explicit TfrmEditAccessPoint(QWidget* parent = nullptr);

    void SetObject(TOBPersistent* object) override;

    TframePhysicalAccessPointParameters* framePhysicalAccessPointParameters1 = nullptr;

protected:
    void ReadObject() override;
    void WriteObject() override;

private:
    bool IsFloorPoint() const;
};

} // namespace kord
