#pragma once
// The editor of a physical access point: its name and its parameters.
#include "desk/editors/frmEditModelObject.h"

namespace kord {

class TframePhysicalAccessPointParameters;

class TfrmEditPhysicalAccessPoint : public TfrmEditModelObject {
public:
    explicit TfrmEditPhysicalAccessPoint(QWidget* parent = nullptr);

    void SetObject(TOBPersistent* object) override;

    TframePhysicalAccessPointParameters* framePhysicalAccessPointParameters1 = nullptr;

protected:
    void ReadObject() override;
    void WriteObject() override;
};

} // namespace kord
