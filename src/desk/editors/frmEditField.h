#pragma once
// The editor of a user-defined field's definition: its name and the value new members start with.
#include "desk/editors/frmEditModelObject.h"

namespace kord {

class TfrmEditField : public TfrmEditModelObject {
public:
    explicit TfrmEditField(QWidget* parent = nullptr);

    QLabel* lblDefaultValue = nullptr;
    QLineEdit* eDefaultValue = nullptr;

protected:
    void ReadObject() override;
    void WriteObject() override;
};

} // namespace kord
