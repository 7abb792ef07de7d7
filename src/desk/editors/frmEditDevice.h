#pragma once
// The editor of a device that has no editor of its own: its name, which must be given and must be
// unique among all devices.
#include "desk/editors/frmEditModelObject.h"

namespace kord {

extern const char* const SPleaseSetNonEmptyName; // "Please, set non-empty name"

class TfrmEditDevice : public TfrmEditModelObject {
public:
    explicit TfrmEditDevice(QWidget* parent = nullptr);

protected:
    void WriteObject() override;
};

} // namespace kord
