#pragma once
// The editor of a controller's fuse: its name, and its state to look at.
#include "desk/editors/frmEditModelObject.h"

class QLabel;
class QLineEdit;

namespace kord {

class TfrmEditFuse : public TfrmEditModelObject {
public:
    explicit TfrmEditFuse(QWidget* parent = nullptr);

    QLabel* lblState = nullptr;
    QLineEdit* stState = nullptr;

protected:
    void ReadObject() override;
};

} // namespace kord
